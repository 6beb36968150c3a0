#include "tav/mrc/make_mrc.h"

#include <initializer_list>
#include <new>

#include "tav/color/channel_ops.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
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

// A factory that fails leaves its inputs with the caller, who ends them here.
TavRoot* made_or_ended(TavRoot* made, std::initializer_list<TavRoot*> inputs) {
  if (!made)
    for (TavRoot* input : inputs)
      if (input) input->end();
  return made;
}

// Masks leave the makers with set bit = foreground, which is what the writer's mask layer means.
TavRoot* as_mask(TavRoot* link) {
  if (!link) return nullptr;
  TavHeader h(link);
  h.color_type = TavColorType::default_gray_reverse();
  return made_or_ended(TavReinterpret::create(link, h), {link});
}

std::vector<TavRoot*> no_layers(int code, const char* text) {
  tav_report(code, text);
  return {};
}

}  // namespace

std::vector<TavRoot*> TavMakeMRC3Layers::create(TavRoot* link, unsigned strip_lines) {
  return create(link, TavMRCParamWhiteBG(strip_lines, 4, 1));
}

std::vector<TavRoot*> TavMakeMRC3Layers::create(TavRoot* link, const TavMRCParam& param) try {
  constexpr const char* text = "TavMakeMRC3Layers::create()";
  TavCreateGuard guard(link);
  if (!check_page(link, text)) return {};
  TavDivide* d = TavDivide::create(link, 4, 8);
  if (!d) return no_layers(tav::kNoMemory, text);
  // Made first and held, so that the page stays buffered while the layers take their readers.
  TavRoot* k = reader(d);
  if (!k) {
    d->end();
    return no_layers(tav::kNoMemory, text);
  }
  TavRoot* page = reader(d);
  TavRoot* m0 = made_or_ended(TavKESTO::create(page, param, 0), {page});
  // Each strip's mask is held once decided, so the three mask readers re-read it, no copy kept.
  TavDivide* dm = m0 ? TavDivide::create(m0, 0, 8) : nullptr;
  if (!dm) {
    if (m0) m0->end();
    k->end();
    return no_layers(tav::kNoMemory, text);
  }
  TavRoot* mask = reader(dm);
  TavRoot* back_mask = reader(dm);
  page = reader(d);
  TavRoot* back = made_or_ended(TavMakeBack::create(page, back_mask, param.back_param), {page, back_mask});
  TavRoot* fore_mask = reader(dm);
  page = reader(d);
  TavRoot* fore = made_or_ended(TavMakeFore::create(page, fore_mask, param.fore_param), {page, fore_mask});
  k->end();
  return tav_create_end_links({mask, back, fore}, guard);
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
  TavRoot* l = made_or_ended(TavSelectChannel::create(page, 0, TavColorType::default_gray_reverse()), {page});
  TavRoot* light = l ? made_or_ended(TavConvertBits8To1Threshold::create(l, 180), {l}) : nullptr;
  TavRoot* m = light ? as_mask(made_or_ended(TavPixelNot::create(light), {light})) : nullptr;
  TavDivide* dm = m ? TavDivide::create(m, 0, 8) : nullptr;
  if (!dm) {
    if (m) m->end();
    return no_layers(tav::kNoMemory, text);
  }
  TavRoot* mask = reader(dm);
  TavRoot* fore_mask = reader(dm);
  page = reader(d);
  TavRoot* fore = made_or_ended(TavMakeFore::create(page, fore_mask, 4), {page, fore_mask});
  return tav_create_end_links({mask, fore}, guard);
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
  TavRoot* near = made_or_ended(TavConvertBits24To8::create(page, 155, 25, 0, 255), {page});
  TavRoot* m = near ? as_mask(made_or_ended(TavConvertBits8To1Threshold::create(near, 128), {near})) : nullptr;
  TavDivide* dm = m ? TavDivide::create(m, 2, 16) : nullptr;
  if (!dm) {
    if (m) m->end();
    return no_layers(tav::kNoMemory, text);
  }
  TavRoot* mask = reader(dm);
  TavRoot* back_mask = reader(dm);
  page = reader(d);
  TavRoot* back = made_or_ended(TavMakeBack::create(page, back_mask, 0), {page, back_mask});
  return tav_create_end_links({mask, back}, guard);
} catch (const std::bad_alloc&) {
  // Any allocation of the chain that throws ends here, as the failure it is.
  tav_report(tav::kNoMemory, "TavMakeMRC2LayersBack::create()");
  return {};
}
