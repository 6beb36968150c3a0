#include "tav/color/colormap_to.h"

#include <new>

#include "tav/color/colormap_image.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kInitiate = "TavTransformColormapTo::initiate()";

// Ends the last link of a chain on every way out, also when a report throws.
class Ending {
 public:
  explicit Ending(TavRoot* link) : link_(link) {}
  ~Ending() {
    try {
      link_->end();
    } catch (const TavStatus&) {
      // the report that caused the failure has been made already
    }
  }
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  void reset(TavRoot* link) { link_ = link; }

 private:
  TavRoot* link_;
};

}  // namespace

TavTransformColormapTo::~TavTransformColormapTo() = default;

TavRoot* TavTransformColormapTo::create(TavRoot* link, TavColorType* target, const TavLabRange& range) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input || !TavHeader(input).colormap) {
    tav_report(tav::kBadArgument, "TavTransformColormapTo::create()");
    return nullptr;
  }
  // A conversion that fails to initiate is ended there and leaves nothing on the caller's link.
  return tav_create_end(new (std::nothrow) TavTransformColormapTo(input, target, range), guard);
}

void TavTransformColormapTo::header(TavHeader& out) const {
  source()->header(out);
  out.colormap = colormap_;
  out.color_type = target_;
}

bool TavTransformColormapTo::initiate() {
  // The reader reads this header's colormap in place: it lives until the chain is ended.
  const TavHeader h(source());
  if (!h.colormap) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  TavRoot* reader = TavReadColormap::create(h);
  if (!reader) return false;
  Ending chain(reader);
  TavRoot* converted = TavTransformColorTo::create(reader, target_, *range_);
  if (!converted) return false;
  chain.reset(converted);
  auto* writer = dynamic_cast<TavWrite*>(TavWriteColormap::create(converted, colormap_));
  if (!writer) {
    colormap_.release();
    return false;
  }
  chain.reset(writer);
  if (!colormap_) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  while (writer->write() > 0) {
  }
  return true;
}
