#include "tav/mrc/make_mrc.h"

#include <new>

#include "tav/color/channel_ops.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/back_layer.h"
#include "tav/mrc/fore_layer.h"
#include "tav/mrc/kesto.h"
#include "tav/mrc/lab_threshold.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/pixel_not.h"

namespace {

// The shared input check: -1 for no link, -3 unless a raw 8-bit x 3 ITU Lab page with lines.
bool check_page(TavRoot* link, const char* text) {
  if (!link) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  const TavHeader h(link);
  // An empty page has no strips or blocks to cut.
  if (!tav_as_read(link) || h.bits_per_sample != 8 || h.samples_per_pixel != 3 || h.sample_format != 0 ||
      h.encode_type != kTavRaw || h.color_type != TavColorType::itu_lab() || h.colormap || h.width <= 0 ||
      h.height <= 0) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  return true;
}

TavRoot* reader(TavDivide* d) { return d ? TavDivideReader::create(d) : nullptr; }

// Masks leave the makers with set bit = foreground, which is what the writer's mask layer means.
TavRoot* as_mask(TavRoot* link) {
  if (!link) return nullptr;
  TavHeader h(link);
  h.color_type = TavColorType::default_gray_reverse();
  return tav_stage_over(link, [&h](TavRoot* l) { return TavReinterpret::create(l, h); });
}

std::vector<TavRoot*> no_layers(int code, const char* text) {
  tav_report(code, text);
  return {};
}

// The whole page buffered, read inside the divide's factory. code: the failure reported while
// it was made; without one, the page ended early (the divide reports every failure but a short
// line, which is the source's to report), -11.
TavDivide* whole_page(TavRoot* link, int& code) {
  TavStatusCenter* centre = TavStatusCenter::instance();
  const std::int32_t previous = centre ? centre->set_status(tav::kOk) : tav::kOk;
  TavDivide* d = TavDivide::create(link, 4, 8);
  const std::int32_t left = centre ? centre->status() : tav::kOk;
  code = left < 1 ? left : tav::kIOFailure;
  if (centre && left >= 1) centre->set_status(previous);
  return d;
}

}  // namespace

std::vector<TavRoot*> TavMakeMRC3Layers::create(TavRoot* link, unsigned strip_lines) {
  return create(link, TavMRCParamWhiteBG(strip_lines, 4, 1));
}

std::vector<TavRoot*> TavMakeMRC3Layers::create(TavRoot* link, const TavMRCParam& param) try {
  constexpr const char* text = "TavMakeMRC3Layers::create()";
  TavCreateGuard guard(link);
  if (!check_page(link, text)) return {};
  int failure = tav::kNoMemory;
  TavDivide* d = whole_page(link, failure);
  if (!d) return no_layers(failure, text);
  // Made first and held, so that the page stays buffered while the layers take their readers.
  // Every link made is held until it is handed out, so that a refusal or a raised status ends it.
  TavHolder<TavRoot> k(reader(d));
  if (!k) {
    d->end();
    return no_layers(tav::kNoMemory, text);
  }
  TavHolder<TavRoot> m0(tav_stage_over(reader(d), [&param](TavRoot* p) { return TavKESTO::create(p, param, 0); }));
  // Each strip's mask is held once decided, so the three mask readers re-read it, no copy kept.
  TavDivide* dm = m0 ? TavDivide::create(m0.get(), 0, 8) : nullptr;
  if (!dm) return no_layers(tav::kNoMemory, text);
  m0.release();
  TavHolder<TavRoot> mask(reader(dm));
  TavRoot* back_mask = reader(dm);
  TavRoot* page = reader(d);
  TavHolder<TavRoot> back(
      tav_stage_over({page, back_mask}, [&] { return TavMakeBack::create(page, back_mask, param.back_param); }));
  // A refused layer has reported; the layers made so far end with the holders.
  if (!mask || !back) return {};
  TavRoot* fore_mask = reader(dm);
  page = reader(d);
  TavHolder<TavRoot> fore(
      tav_stage_over({page, fore_mask}, [&] { return TavMakeFore::create(page, fore_mask, param.fore_param); }));
  if (!fore) return {};
  k.reset();
  return tav_create_end_links({mask.release(), back.release(), fore.release()}, guard);
} catch (const std::bad_alloc&) {
  // Any allocation of the chain that throws ends here, as the failure it is.
  tav_report(tav::kNoMemory, "TavMakeMRC3Layers::create()");
  return {};
}

std::vector<TavRoot*> TavMakeMRC2LayersFore::create(TavRoot* link) try {
  constexpr const char* text = "TavMakeMRC2LayersFore::create()";
  TavCreateGuard guard(link);
  if (!check_page(link, text)) return {};
  TavDivide* d = TavDivide::create(link, 2, 8);
  if (!d) return no_layers(tav::kNoMemory, text);
  TavRoot* page = reader(d);
  TavRoot* l = tav_stage_over(
      page, [](TavRoot* p) { return TavSelectChannel::create(p, 0, TavColorType::default_gray_reverse()); });
  TavRoot* light = tav_stage_over(l, [](TavRoot* g) { return TavConvertBits8To1Threshold::create(g, 180); });
  TavHolder<TavRoot> m(as_mask(tav_stage_over(light, [](TavRoot* b) { return TavPixelNot::create(b); })));
  TavDivide* dm = m ? TavDivide::create(m.get(), 0, 8) : nullptr;
  if (!dm) return no_layers(tav::kNoMemory, text);
  m.release();
  TavHolder<TavRoot> mask(reader(dm));
  TavRoot* fore_mask = reader(dm);
  page = reader(d);
  TavRoot* fore = tav_stage_over({page, fore_mask}, [&] { return TavMakeFore::create(page, fore_mask, 4); });
  // A refused layer has reported; the mask ends with its holder.
  if (!mask || !fore) {
    if (fore) fore->end();
    return {};
  }
  return tav_create_end_links({mask.release(), fore}, guard);
} catch (const std::bad_alloc&) {
  // Any allocation of the chain that throws ends here, as the failure it is.
  tav_report(tav::kNoMemory, "TavMakeMRC2LayersFore::create()");
  return {};
}

std::vector<TavRoot*> TavMakeMRC2LayersBack::create(TavRoot* link) try {
  constexpr const char* text = "TavMakeMRC2LayersBack::create()";
  TavCreateGuard guard(link);
  if (!check_page(link, text)) return {};
  TavDivide* d = TavDivide::create(link, 2, 27);
  if (!d) return no_layers(tav::kNoMemory, text);
  TavRoot* page = reader(d);
  TavRoot* near = tav_stage_over(page, [](TavRoot* p) { return TavConvertBits24To8::create(p, 155, 25, 0, 255); });
  TavHolder<TavRoot> m(
      as_mask(tav_stage_over(near, [](TavRoot* g) { return TavConvertBits8To1Threshold::create(g, 128); })));
  TavDivide* dm = m ? TavDivide::create(m.get(), 2, 16) : nullptr;
  if (!dm) return no_layers(tav::kNoMemory, text);
  m.release();
  TavHolder<TavRoot> mask(reader(dm));
  TavRoot* back_mask = reader(dm);
  page = reader(d);
  TavRoot* back = tav_stage_over({page, back_mask}, [&] { return TavMakeBack::create(page, back_mask, 0); });
  // A refused layer has reported; the mask ends with its holder.
  if (!mask || !back) {
    if (back) back->end();
    return {};
  }
  return tav_create_end_links({mask.release(), back}, guard);
} catch (const std::bad_alloc&) {
  // Any allocation of the chain that throws ends here, as the failure it is.
  tav_report(tav::kNoMemory, "TavMakeMRC2LayersBack::create()");
  return {};
}
