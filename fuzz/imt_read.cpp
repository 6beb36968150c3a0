// IMS/IMT lists from any bytes: the list and the objects' data share one buffer (data offsets
// count from its start). The parsed list is checked against its words; small pages are
// composed twice, from the canvas and from its clone, and must give the same whole lines of the
// page's width, never more than its height.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/formats/canvas/compose_mrc_canvas.h"
#include "tav/formats/imt/read_imt.h"
#include "tav/geometry/scale_nn.h"

namespace {

TavRoot* scale_nn(TavRoot* link, int width, int height) {
  TavRoot* w = TavScaleWidthNN::create(link, width);
  return w ? TavScaleHeight0D::create(w, static_cast<unsigned>(height), false) : nullptr;
}

// Every line of a composition; empty when it could not be made.
std::vector<std::uint8_t> compose(TavMRCCanvas* canvas, bool& raised) {
  std::vector<std::uint8_t> out;
  TavHolder<TavRoot> link;
  try {
    link = TavHolder<TavRoot>(TavComposeMRCCanvas::create(canvas, 1.0, scale_nn));
  } catch (const TavStatus&) {
    delete canvas;  // a failed composition leaves the canvas to its caller
    raised = true;
    return out;
  }
  if (!link) return out;
  const TavHeader h(link.get());
  FUZZ_CHECK(h.width == static_cast<std::int32_t>(canvas->width()));
  FUZZ_CHECK(h.height == static_cast<std::int32_t>(canvas->height()));
  TavRead* r = tav_as_read(link.get());
  const int size = r->line_size();
  FUZZ_CHECK(size > 0);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size));
  // Object data that end early (a decoder's warning) end the page there: whole lines, then none.
  try {
    int y = 0;
    for (; y < h.height; ++y) {
      const int n = r->read(line.data());
      FUZZ_CHECK(n == size || n == 0);
      if (n == 0) break;
      out.insert(out.end(), line.begin(), line.end());
    }
    if (y < h.height) FUZZ_CHECK(r->read(line.data()) == 0);
  } catch (const TavStatus&) {
    // A failure raised inside a read leaves the shared sources where it stopped them, so a
    // second composition is not bound to repeat this one.
    out.clear();
    raised = true;
  }
  return out;
}

// Pages and objects small enough to compose in a fuzz run.
bool small(const TavReadIMTHeader& h) {
  if (h.page_width == 0 || h.page_height == 0 || h.page_width > 512 || h.page_height > 512) return false;
  for (const TavIMSObjectRecord& r : h.objects) {
    if (r.kind == kTavIMSTerminator) continue;
    TavMRCCanvas::MRCObject::Rect rect;
    if (!TavReadIMSToMRCCanvasCore::rectangle(h.tag, r, rect)) continue;
    if (std::int64_t{rect.right} - rect.left > 1024 || std::int64_t{rect.bottom} - rect.top > 1024) return false;
    if (r.data_width > 1024 || r.data_height > 1024) return false;
  }
  return true;
}

void run(const std::uint8_t* data, std::size_t size) {
  ByteArrayInputStorage list(data, static_cast<std::int32_t>(size));
  ByteArrayInputStorage objects(data, static_cast<std::int32_t>(size));
  TavHolder<TavReadIMTHeader> header;
  try {
    header = TavHolder<TavReadIMTHeader>(TavReadIMTToMRCCanvas::private_header(&list));
  } catch (const TavStatus&) {
    return;
  }
  if (!header) return;
  // A list given out ends with its terminator, and every record's description is its words'.
  FUZZ_CHECK(header->status >= 1);
  FUZZ_CHECK(header->objects.size() >= 2);
  FUZZ_CHECK(header->objects.back().kind == kTavIMSTerminator);
  for (std::size_t i = 0; i + 1 < header->objects.size(); ++i) {
    const TavIMSObjectRecord& r = header->objects[i];
    FUZZ_CHECK(r.header.width == static_cast<std::int32_t>(r.data_width));
    FUZZ_CHECK(r.header.height == static_cast<std::int32_t>(r.data_height));
    FUZZ_CHECK(r.header.bits_per_sample == 1 || r.header.bits_per_sample == 8);
  }
  FUZZ_CHECK(static_cast<std::int64_t>(header->objects.size()) * kTavIMSRecordBytes <=
             static_cast<std::int64_t>(size) + kTavIMSRecordBytes);
  TavMRCCanvas* canvas = nullptr;
  try {
    canvas = TavReadIMTToMRCCanvas::create(&list, &objects, header.get());
  } catch (const TavStatus&) {
    return;
  }
  if (!canvas) return;
  FUZZ_CHECK(canvas->width() == header->page_width && canvas->height() == header->page_height);
  if (!small(*header)) {
    delete canvas;
    return;
  }
  TavMRCCanvas* copy = nullptr;
  try {
    copy = canvas->clone();
  } catch (const TavStatus&) {
  }
  bool raised = false;
  const std::vector<std::uint8_t> first = compose(canvas, raised);
  if (copy) {
    bool again = false;
    const std::vector<std::uint8_t> second = compose(copy, again);
    if (!raised && !again) FUZZ_CHECK(second == first);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  run(data, size);
  // Whatever failed on the way, no link outlives the run.
  FUZZ_CHECK(TavRoot::live_count() == 0);
  return 0;
}
