/*
 * Brings a set of links to one common layout so that they can be used together. conform_all
 * derives a target header from all the links, and conform then replaces each link by a chain of
 * conversions ending in that layout. The chain is chosen by convert from the link's encoding, the
 * target's depth and the policy. Links are replaced in place, and one that cannot be converted
 * becomes null, so callers must check each entry afterwards.
 */
#include "tav/color/conform.h"

#include "tav/bilevel/rle_link.h"
#include "tav/color/reduce_colors.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_not.h"

namespace {

int channels_of(const TavColorType* t) { return t ? t->channels() : 0; }

bool is_gray_pair(const TavColorType* a, const TavColorType* b) {
  return a && b && ((a->is_gray() && b->is_gray_reverse()) || (a->is_gray_reverse() && b->is_gray()));
}

}  // namespace

TavConformAttribute::TavConformAttribute(TavBinarize::BinarizeCommand* command) : command_(command) {
  // A null command is reported, but the object can still exist; binarize then returns null, which
  // ends the chain being built.
  if (!command) tav_report(tav::kBadArgument, "TavConformAttribute::TavConformAttribute()");
}

TavRoot* TavConformAttribute::binarize(TavRoot* link) { return command_ ? command_->binarize(link) : nullptr; }

bool TavConformAttribute::is_conformed(const TavHeader& target, const TavHeader& header) {
  // Two links without colormaps are never conformed here, even with equal layouts; they go through
  // the conversion steps.
  if (target.colormap.empty() || header.colormap.empty()) return false;
  if (target.bits_per_sample != header.bits_per_sample) return false;
  return target.colormap.get() == header.colormap.get() || *target.colormap == *header.colormap;
}

void TavConformAttribute::merge_attribute(TavHeader& target, const TavHeader& header) {
  // Raw wins over any other encoding, and nothing here turns the target back to run lists.
  if (header.encode_type == kTavRaw) target.encode_type = kTavRaw;
  // A target that has just lost its colormap still has the one sample of an index; with an RGB
  // colour type this makes it 3.
  if (target.color_type) target.samples_per_pixel = target.color_type->channels();
  const int have = channels_of(target.color_type);
  const int offered = channels_of(header.color_type);
  if (header.bits_per_sample > target.bits_per_sample) {
    target.bits_per_sample = header.bits_per_sample;
    // The deeper header's colour type is taken only if it loses no channels. An 8-bit RGB target
    // merged with 16-bit gray becomes 16-bit RGB, while 1-bit gray merged with 8-bit RGB becomes
    // 8-bit RGB.
    if (offered >= have) {
      target.color_type = header.color_type;
      target.samples_per_pixel = offered;
    }
  } else if (offered > have) {
    target.color_type = header.color_type;
    target.samples_per_pixel = offered;
  }
}

void TavConformAttribute::conform_all(std::vector<TavRoot*>& links, int mode, int policy) {
  if (links.size() < 2) return;
  std::size_t first = 0;
  while (first < links.size() && !links[first]) ++first;
  if (first == links.size()) return;
  TavHeader target(links[first]);
  const TavHeader first_header(target);
  for (std::size_t i = first + 1; i < links.size(); ++i) {
    if (!links[i]) continue;
    const TavHeader h(links[i]);
    if (!target.colormap.empty()) {
      // Links passed over here share the target's map and depth, so dropping the map later needs
      // no second look at them.
      if (is_conformed(target, h)) continue;
      target.colormap.release();
      merge_attribute(target, h);
    } else if (mode != 1) {
      // In mode 1 the first link's layout stands as the target, except that a colormap not shared
      // by all is dropped and that link merged above.
      merge_attribute(target, h);
    }
  }
  // All links share one colormap at one depth: nothing to do.
  if (!target.colormap.empty()) return;
  // Policy 2 gives a bi-level target the first link's encoding again, for instance run lists when
  // a later raw link had made it raw.
  if (policy == 2 && target.bits_per_sample == 1 && target.samples_per_pixel == 1)
    target.encode_type = first_header.encode_type;
  for (TavRoot*& link : links)
    if (link) conform(link, target, policy);
}

void TavConformAttribute::conform(TavRoot*& link, const TavHeader& target, int policy) {
  if (!link) return;
  // A refused conversion leaves the input to the caller, as a refused factory does.
  TavCreateGuard guard(link);
  TavRoot* const input = link;
  convert(link, target, policy);
  // A conversion that reported (a target it cannot reach) leaves no link, not the input as it was.
  if (link && guard.error_reported()) {
    // Only links made by the conversion are ended; the input still belongs to the caller, who
    // needs a pointer of their own to it because link turns null.
    if (link != input) tav_holder_end(link);
    link = nullptr;
  }
  if (link) guard.disarm();
}

void TavConformAttribute::convert(TavRoot*& link, const TavHeader& target, int policy) {
  TavHeader h(link);
  if (is_conformed(target, h)) return;
  TavRoot* const input = link;
  // One stage on the chain so far; when it is refused, every link made here is ended (the input
  // stays the caller's) and the chain is null from then on.
  const auto step = [&](auto&& make) {
    if (!link) return;
    TavRoot* next = make(link);
    if (!next && link != input) link->end();
    link = next;
  };
  if (h.encode_type == kTavRLE) {
    if (target.encode_type == kTavRaw) {
      // Policies 1 to 3 let run lists of the right colour type through undecoded although the
      // target says raw; policy 0 always decodes them.
      if (policy >= 1 && policy <= 3 && target.bits_per_sample == 1 && target.color_type == h.color_type) return;
      step([](TavRoot* l) { return TavDecodeRLE::create(l); });
      if (!link) return;
      // The decoded link's header replaces the old one, because the colormap test for 8-bit
      // targets reads h.
      h = TavHeader(link);
    } else if (target.encode_type == kTavRLE) {
      // Run lists of another bi-level colour type are brought to the target's, never left as they are.
      if (h.color_type != target.color_type && h.bits_per_sample == 1) {
        // Gray and gray-reverse give opposite meanings to a bit, so the pixels are inverted before
        // the new label is put on. Any other pair is only relabelled.
        if (is_gray_pair(h.color_type, target.color_type)) step([](TavRoot* l) { return TavPixelNot::create(l); });
        step([&](TavRoot* l) {
          TavHeader relabel(l);
          relabel.color_type = target.color_type;
          return TavReinterpret::create(l, relabel);
        });
      }
      if (policy == 0) step([](TavRoot* l) { return TavDecodeRLE::create(l); });
      return;
    }
  }
  if (target.bits_per_sample == 1) {
    if (!target.colormap.empty()) {
      tav_report(tav::kBadArgument, "TavConformAttribute::conform()");
      return;
    }
    step([&](TavRoot* l) { return TavTransformColorTo::create(l, target.color_type); });
    step([](TavRoot* l) { return TavApplyColormap::create(l); });
    step([this](TavRoot* l) { return binarize(l); });
    // Policy 1 always ends in run lists, policy 2 only when the target itself is run-length
    // encoded.
    if (policy == 1 || (policy == 2 && target.encode_type == kTavRLE))
      step([](TavRoot* l) { return TavEncodeRLE::create(l); });
    return;
  }
  if (target.bits_per_sample == 8) {
    // A colormapped bi-level link keeps its indices 0 and 1, so its colormap still applies.
    const bool indexed = !h.colormap.empty();
    // Without a colormap a set bit becomes 255, the full 8-bit value.
    step([indexed](TavRoot* l) { return TavConvertBits1To8::create(l, 0, indexed ? 1 : 255); });
    step([&](TavRoot* l) { return TavTransformColorTo::create(l, target.color_type); });
    step([](TavRoot* l) { return TavApplyColormap::create(l); });
    if (!target.colormap.empty())
      step([&](TavRoot* l) { return TavReduceColor8xNTo8CCmap::create(l, target.colormap.get()); });
    return;
  }
  // Only depths 1 and 8 can be reached. With a 16-bit target the report made here leads conform to
  // set the link to null.
  tav_report(tav::kUnsupported, "TavConformAttribute::conform()");
}
