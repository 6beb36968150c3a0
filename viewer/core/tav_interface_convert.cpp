// The conversion side of the bridge: each spool plane decoded from MMR and scaled to the display
// resolution, two planes combined, and the page written as the next PackBits page of the
// multi-page file. The page is pulled line by line straight from the planes' code: no plane or
// page is held whole, in memory or in an intermediate file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/packbits.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/color/colorize.h"
#include "tav/color/pixel_command.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/file_storage.h"
#include "tav/core/holder.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/resolution.h"
#include "tav/geometry/scale_rle.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_op_frame.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"
#include "viewer/core/tav_interface.h"
#include "viewer/platform/kernel/termination.h"

namespace {

constexpr int kPackBits = 10;

// The run lists as pixel lines, each a byte of ink amount, scaled by resolution conversion.
bool ScaleByResolution(TavChain& chain, int w, int h) {
  return chain.over([](TavRoot* l) { return TavDecodeRLE::create(l); }) &&
         chain.over([](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }) &&
         chain.over([&](TavRoot* l) { return TavScaleRescon::create(l, w, h); });
}

// The run lists scaled by OR-ing runs, then as pixel lines.
bool ScaleByRunOr(TavChain& chain, int w, int h) {
  return chain.over([&](TavRoot* l) { return TavScaleRLEOR::create(l, w, h); }) &&
         chain.over([](TavRoot* l) { return TavDecodeRLE::create(l); });
}

// Ink amounts become indices into a white-to-red colour map.
bool InkAsRed(TavChain& chain) {
  TavHeader indexed;
  chain.head()->header(indexed);
  auto* map = new (std::nothrow) TavColormapUInt8x3(256);
  if (!map || !map->data()) {
    delete map;
    return false;
  }
  for (int k = 0; k < 256; ++k) {
    map->set(k, 0, 255);
    map->set(k, 1, 255 - k);
    map->set(k, 2, 255 - k);
  }
  indexed.colormap = TavCountedPtr<TavColormap>(map);
  indexed.color_type = TavColorType::default_rgb();
  return chain.over([&](TavRoot* l) { return TavReinterpret::create(l, indexed); });
}

// The two-plane page of the run-list method as the AND of black over the red-coloured red plane
// gives it (black ink black, red ink red, paper white, 8-bit RGB), painted straight from the two
// planes' 1-bit lines: the AND's way colours both planes into RGB and combines every sample. The
// lines leave PackBits-coded, as the page is written: a line of paper alone, most of a page's
// lines, is coded once and its code used again.
class InkPlanes final : public TavCompose {
 public:
  // Both inputs 1-bit raw lines of one size, a set bit ink; else null without a report (the
  // caller takes the AND's way).
  static TavRoot* create(TavRoot* black, TavRoot* red) {
    TavCreateGuard guard(black, red);
    if (!tav_as_read(black) || !tav_as_read(red)) return nullptr;
    const TavHeader b(black), r(red);
    const auto ink = [](const TavHeader& h) {
      return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw &&
             !h.colormap && h.color_type == TavColorType::default_gray_reverse() && h.width > 0 && h.height > 0;
    };
    if (!ink(b) || !ink(r) || b.width != r.width || b.height != r.height) return nullptr;
    if (tav_as_read(black)->line_size() < (b.width + 7) / 8 || tav_as_read(red)->line_size() < (b.width + 7) / 8)
      return nullptr;
    return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) InkPlanes(black, red)), guard);
  }

  void header(TavHeader& out) const override {
    input(0)->header(out);
    out.bits_per_sample = 8;
    out.samples_per_pixel = 3;
    out.color_type = TavColorType::default_rgb();
    out.encode_type = kTavPackBits;
  }
  bool initiate() override {
    constexpr const char* text = "InkPlanes::initiate()";
    const TavHeader h(input(0));
    width_ = h.width;
    const std::int64_t rgb = std::int64_t{width_} * 3;
    const std::int64_t bound = TavPackBits::output_bound(rgb);
    if (rgb > INT32_MAX || bound < 0) {
      tav_report(tav::kNoMemory, text);
      return false;
    }
    rgb_size_ = static_cast<std::int32_t>(rgb);
    line_size_ = static_cast<std::int32_t>(bound);
    return black_.allocate(static_cast<std::size_t>(input(0)->line_size()), text) &&
           red_.allocate(static_cast<std::size_t>(input(1)->line_size()), text) &&
           rgb_.allocate(static_cast<std::size_t>(rgb_size_), text) &&
           paper_.allocate(static_cast<std::size_t>(line_size_), text) &&
           last_.allocate(static_cast<std::size_t>(line_size_), text) &&
           last_black_.allocate(static_cast<std::size_t>(input(0)->line_size()), text) &&
           last_red_.allocate(static_cast<std::size_t>(input(1)->line_size()), text);
  }
  int read(std::uint8_t* line) override {
    if (input(0)->read(black_.data()) != input(0)->line_size() || input(1)->read(red_.data()) != input(1)->line_size())
      return 0;
    const auto bytes = static_cast<std::size_t>((width_ + 7) / 8);
    // A line like the one before (most lines of ink that a letter's strokes cross, and paper
    // after paper) has its code again.
    if (last_size_ > 0 && std::memcmp(black_.data(), last_black_.data(), bytes) == 0 &&
        std::memcmp(red_.data(), last_red_.data(), bytes) == 0) {
      std::memcpy(line, last_.data(), static_cast<std::size_t>(last_size_));
      return last_size_;
    }
    const bool paper = !any_ink(black_.data(), red_.data(), static_cast<std::int32_t>(bytes));
    std::int32_t n = 0;
    if (paper && paper_size_ > 0) {
      std::memcpy(line, paper_.data(), static_cast<std::size_t>(paper_size_));
      n = paper_size_;
    } else {
      paint(rgb_.data());
      n = TavPackBits::encode_line(rgb_.data(), rgb_size_, line, line_size_);
      if (paper && n > 0) {
        std::memcpy(paper_.data(), line, static_cast<std::size_t>(n));
        paper_size_ = n;
      }
    }
    if (n > 0) {
      std::memcpy(last_black_.data(), black_.data(), bytes);
      std::memcpy(last_red_.data(), red_.data(), bytes);
      std::memcpy(last_.data(), line, static_cast<std::size_t>(n));
    }
    last_size_ = n;
    return n;
  }
  int skip(int n) override {
    const int b = input(0)->skip(n);
    return std::min(b, input(1)->skip(n));
  }
  void reset() override {
    input(0)->reset();
    input(1)->reset();
  }
  int line_size() const override { return line_size_; }

 private:
  InkPlanes(TavRoot* black, TavRoot* red) {
    add_input(tav_as_read(black));
    add_input(tav_as_read(red));
  }

  // Whether either plane has a set bit in its first bytes, eight bytes at a time.
  static bool any_ink(const std::uint8_t* b, const std::uint8_t* r, std::int32_t bytes) {
    std::uint64_t ink = 0;
    std::int32_t j = 0;
    for (; j + 8 <= bytes; j += 8) {
      std::uint64_t wb = 0, wr = 0;
      std::memcpy(&wb, b + j, 8);
      std::memcpy(&wr, r + j, 8);
      ink |= wb | wr;
    }
    for (; j < bytes; ++j) ink |= b[j] | r[j];
    return ink != 0;
  }

  static void pixel(std::uint8_t* o, bool black, bool red) {
    o[0] = black ? 0 : 255;
    o[1] = o[2] = black || red ? 0 : 255;
  }

  // The four pixels of each pair of half bytes, the black one's bits high in the index.
  struct Quads {
    std::uint8_t rgb[256][12];
    Quads() {
      for (int k = 0; k < 256; ++k)
        for (int bit = 0; bit < 4; ++bit) pixel(rgb[k] + bit * 3, (k >> (7 - bit)) & 1, (k >> (3 - bit)) & 1);
    }
  };
  static const Quads& quads() {
    static const Quads table;
    return table;
  }

  void paint(std::uint8_t* out) const {
    const std::uint8_t* b = black_.data();
    const std::uint8_t* r = red_.data();
    const std::int32_t whole = width_ / 8;
    std::int32_t j = 0;
    while (j < whole) {
      if ((b[j] | r[j]) == 0) {
        // Paper: the bytes without ink, eight at a time where they can.
        std::int32_t k = j + 1;
        while (k + 8 <= whole) {
          std::uint64_t wb = 0, wr = 0;
          std::memcpy(&wb, b + k, 8);
          std::memcpy(&wr, r + k, 8);
          if (wb | wr) break;
          k += 8;
        }
        while (k < whole && (b[k] | r[k]) == 0) ++k;
        std::memset(out + std::size_t{static_cast<std::uint32_t>(j)} * 24, 255,
                    std::size_t{static_cast<std::uint32_t>(k - j)} * 24);
        j = k;
        continue;
      }
      std::uint8_t* o = out + std::size_t{static_cast<std::uint32_t>(j)} * 24;
      if (b[j] == 0xFF) {
        std::memset(o, 0, 24);
      } else {
        // Four pixels at a time from the planes' half bytes.
        const Quads& q = quads();
        std::memcpy(o, q.rgb[(b[j] & 0xF0) | (r[j] >> 4)], 12);
        std::memcpy(o + 12, q.rgb[(b[j] & 0x0F) << 4 | (r[j] & 0x0F)], 12);
      }
      ++j;
    }
    for (std::int32_t x = whole * 8; x < width_; ++x) {
      const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x % 8));
      pixel(out + std::size_t{static_cast<std::uint32_t>(x)} * 3, (b[x / 8] & m) != 0, (r[x / 8] & m) != 0);
    }
  }

  std::int32_t width_ = 0;
  std::int32_t rgb_size_ = 0;
  std::int32_t line_size_ = 0;   // the most one coded line takes
  std::int32_t paper_size_ = 0;  // the code of a line of paper, once one was coded
  std::int32_t last_size_ = 0;   // the code of the line read last, with its planes' bytes
  TavBuffer<std::uint8_t> black_, red_, rgb_, paper_, last_, last_black_, last_red_;
};

}  // namespace

void CTavInterface::ScaledSize(int width, int height, int& w, int& h) const {
  w = static_cast<int>(width / m_dRatio);
  h = static_cast<int>(height / m_dRatio);
  // A plane of a few pixels keeps at least one line and column: a page, not a refused job.
  if (width > 0 && w < 1) w = 1;
  if (height > 0 && h < 1) h = 1;
}

BOOL CTavInterface::OpenMultiTiff(const std::string& path) {
  auto storage = std::make_unique<FileOutputStorage>();
  if (!storage->open_private(path)) return FALSE;
  std::unique_ptr<TavWriteTIFFMultiPageManager> manager(TavWriteTIFFMultiPageManager::create(storage.get(), 0, 0x4949));
  if (!manager) return FALSE;
  m_pOutStorage = std::move(storage);
  m_pManager = std::move(manager);
  return TRUE;
}

void CTavInterface::CloseMultiTiff() {
  // finish ends the chain and deletes the manager.
  if (TavWriteTIFFMultiPageManager* manager = m_pManager.release()) {
    try {
      manager->finish();
    } catch (...) {
    }
  }
  if (m_pOutStorage) {
    m_pOutStorage->close();
    m_pOutStorage.reset();
  }
}

BOOL CTavInterface::AppendMultiTiff(TavRoot* page) {
  TavChain chain(page);
  if (!page || !m_pManager) return FALSE;
  const TavWriteTIFFOption option(m_nResolution, m_nResolution, kPackBits, 0, nullptr);
  if (!chain.over([&](TavRoot* l) { return tav_create_write_tiff_page(tav_as_read(l), m_pManager.get(), &option); }))
    return FALSE;
  // The planes are decoded while the page is written: a failure there ends the writer, and the
  // page it began is cut off when the manager ends.
  TavWrite* w = dynamic_cast<TavWrite*>(chain.head());
  // An ending signal stops a long page too, every 64 lines; the page is then cut off.
  bool stopped = false;
  for (unsigned lines = 1; w && w->write(); ++lines)
    if (lines % 64 == 0 && quillon::TerminationRequested()) {
      stopped = true;
      break;
    }
  const bool complete = w && !stopped && w->status() > 0;
  chain.release()->end();
  return complete ? TRUE : FALSE;
}

TavRoot* CTavInterface::DecodePlane(InputStorage* storage, int width, int height) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = kTavMMR;
  h.color_type = TavColorType::default_gray_reverse();  // a set bit is ink
  TavChain chain(TavReadCode::create(storage, h, 0));
  if (!chain.over([](TavRoot* l) { return TavDecodeMMR::create(l, nullptr); })) return nullptr;
  return chain.release();
}

TavRoot* CTavInterface::ConvertBlackPlane(InputStorage* code, int width, int height) {
  TavChain chain(DecodePlane(code, width, height));
  if (!chain) return nullptr;
  int w = 0, h = 0;
  ScaledSize(width, height, w, h);
  const bool scaled = m_nScale == kMethodResolution ? ScaleByResolution(chain, w, h) : ScaleByRunOr(chain, w, h);
  return scaled ? chain.release() : nullptr;
}

TavRoot* CTavInterface::ConvertRedPlaneRLE(TavRoot* mmr, int method, int width, int height) {
  if (method == kMethodResolution) return nullptr;
  TavChain chain(mmr);
  const std::vector<std::uint8_t> paper = {255, 255, 255}, ink = {255, 0, 0};
  if (!ScaleByRunOr(chain, width, height) ||
      !chain.over([&](TavRoot* l) { return TavColorizeTo8C::create(l, TavColorType::default_rgb(), &paper, &ink); }))
    return nullptr;
  return chain.release();
}

TavRoot* CTavInterface::ConvertRedPlane(InputStorage* code, int width, int height) {
  TavChain chain(DecodePlane(code, width, height));
  if (!chain) return nullptr;
  int w = 0, h = 0;
  ScaledSize(width, height, w, h);
  if (m_nScale != kMethodResolution) return ConvertRedPlaneRLE(chain.release(), m_nScale, w, h);
  if (!ScaleByResolution(chain, w, h) || !InkAsRed(chain)) return nullptr;
  return chain.release();
}

TavRoot* CTavInterface::ConvertTwoPlanes(InputStorage* black_code, int black_width, int black_height,
                                         InputStorage* red_code, int red_width, int red_height) {
  if (m_nScale != kMethodResolution) {
    int bw = 0, bh = 0, rw = 0, rh = 0;
    ScaledSize(black_width, black_height, bw, bh);
    ScaledSize(red_width, red_height, rw, rh);
    if (bw == rw && bh == rh) {
      TavChain black(ConvertBlackPlane(black_code, black_width, black_height));
      TavChain red(DecodePlane(red_code, red_width, red_height));
      if (!black || !red || !ScaleByRunOr(red, rw, rh)) return nullptr;
      TavRoot* b = black.head();
      TavRoot* r = red.head();
      TavRoot* page = InkPlanes::create(b, r);
      if (!page) return nullptr;
      black.release();
      red.release();
      return page;
    }
  }
  TavHolder<TavRoot> black(ConvertBlackPlane(black_code, black_width, black_height));
  if (!black) return nullptr;
  TavRoot* red = ConvertRedPlane(red_code, red_width, red_height);
  if (!red) return nullptr;
  return CombinePlanes(black.release(), red);
}

TavRoot* CTavInterface::CombinePlanes(TavRoot* black, TavRoot* red) {
  if (!black || !red) return black ? black : red;
  TavPixelAndCommand and_command;
  return tav_stage_over({black, red}, [&] { return TavPixelBinaryOperation::create(black, red, and_command, 0, 0); });
}
