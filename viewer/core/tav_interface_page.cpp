// The page side of the bridge: describing a page and rendering it into the bitmap.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <new>

#include "tav/color/matrix_link.h"
#include "tav/color/reverse_channel.h"
#include "tav/color/transform_color.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/reinterpret.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/status.h"
#include "tav/core/write_data.h"
#include "tav/formats/image_info.h"
#include "tav/geometry/align.h"
#include "tav/pixel/clip.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/rotate.h"
#include "tav/geometry/scale.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/convert_bits.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_header.h"
#include "tav/tiff/write_multi_page.h"
#include "viewer/core/tav_interface.h"
#include "viewer/core/tav_interface_steps.h"
#include "viewer/core/view_modes.h"

// How the page is scaled to the bitmap: the command for each part (null: the page is not shown),
// the size the parts reach together, whether a linear pass to the bitmap's size follows, and
// whether the page is split in two.
struct CTavInterface::ScalePlan {
  const TavScale::ScaleCommand* command = nullptr;
  int width = 0;
  int height = 0;
  bool then_linear = false;
  bool split_height = false;
  bool split_width = false;
  bool in_halves = false;
};

using quillon::detail::guarded;
using quillon::detail::OpenFile;

CTavInterface::CTavInterface() = default;
CTavInterface::~CTavInterface() = default;

unsigned CTavInterface::MillimetresOf(unsigned pixels, unsigned dpi) {
  if (dpi == 0) return 0;
  return (static_cast<unsigned>(static_cast<std::uint64_t>(pixels) * 254 / dpi) + 5) / 10;
}

int CTavInterface::TurnOf(int orientation, int rotation) {
  std::int64_t angle = rotation;
  if (orientation == 3) angle += 180;
  if (orientation == 5 || orientation == 8) angle -= 90;
  if (orientation == 6 || orientation == 7) angle += 90;
  return static_cast<int>(angle % 360);
}

BOOL CTavInterface::OpenPage(const std::string& path, int page) {
  return guarded(m_log, [&]() -> BOOL {
    OpenFile file;
    if (!file.open(path)) return FALSE;
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&file.storage(), page));
    if (!info) return FALSE;
    const int pages = info->page_count();
    if (info->format().is_tiff()) {
      file.storage().to_begin();
      ReadTiffTags(&file.storage());
    }
    m_nXRes = info->x_resolution() > 0 ? static_cast<UINT>(info->x_resolution()) : 72;
    m_nYRes = info->y_resolution() > 0 ? static_cast<UINT>(info->y_resolution()) : 72;
    m_nWidth = static_cast<UINT>(info->width);
    m_nHeight = static_cast<UINT>(info->height);
    m_nPages = pages;
    m_pInfo = std::move(info);
    return TRUE;
  });
}

BOOL CTavInterface::IsTiffFile(const std::string& path) {
  return guarded(m_log, [&]() -> BOOL {
    OpenFile file;
    if (!file.open(path) || file.storage().size() <= 0) return FALSE;
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&file.storage(), 1));
    return info && info->format().is_tiff();
  });
}

BOOL CTavInterface::IsPdfFile(const std::string& path) {
  return guarded(m_log, [&]() -> BOOL {
    OpenFile file;
    if (!file.open(path) || file.storage().size() <= 0) return FALSE;
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&file.storage(), 1));
    return info && info->format().code() == TavImageFormat::kPDF;
  });
}

void CTavInterface::ReadTiffTags(InputStorage* storage) {
  TavReadTIFFHeader* h = TavReadTIFF::private_header(storage, 3);
  if (!h) return;
  m_nOrientation = h->orientation;
  m_strInfoText = h->software;
  h->release();
}

void CTavInterface::FreeHalves() {
  m_pHalf[0].reset();
  m_pHalf[1].reset();
}

void CTavInterface::FreeDib() {
  m_pDib.reset();
  m_nDibWidth = m_nDibHeight = 0;
  m_bQuarterTurned = false;
}

BITMAPINFOHEADER CTavInterface::MakeBitmapInfo() const {
  BITMAPINFOHEADER h;
  h.biSize = 40;
  h.biWidth = static_cast<std::int32_t>(m_nDibWidth);
  h.biHeight = static_cast<std::int32_t>(m_nDibHeight);
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  h.biXPelsPerMeter = 3780;
  h.biYPelsPerMeter = 3780;
  return h;
}

TavRoot* CTavInterface::JoinHalves(TavRoot* halves[2], TavChain& chain) {
  TavChain copies[2];  // the re-readers, separate roots until they are joined
  for (int i = 0; i < 2; ++i) {
    TavRead* half = tav_as_read(halves[i]);
    if (!half) return nullptr;
    if (i == 1) half->reset();  // the second clip reads the shared reader from its top again
    TavHeader h;
    half->header(h);
    const auto row = tav::packed_line_bytes(h.width, h.samples_per_pixel, h.bits_per_sample);
    const auto size = row ? tav::checked_mul(*row, h.height) : std::nullopt;
    if (!size || *row > INT32_MAX || *size > INT32_MAX) return nullptr;
    if (!m_pHalf[i].allocate(size, "CTavInterface::JoinHalves()")) return nullptr;
    TavRoot* writer =
        TavWriteMemory::create(halves[i], m_pHalf[i].data(), static_cast<int>(*row), static_cast<int>(*size));
    TavWrite* w = dynamic_cast<TavWrite*>(writer);
    if (!w) return nullptr;
    while (w->write()) {
    }
    // Ending the second half's writer lets the shared reader go as well.
    if (i == 1) chain.release();
    writer->end();
    halves[i] =
        copies[i].advance(TavReadRawFromByteArray::create(m_pHalf[i].data(), h, static_cast<int>(*row), false, false));
    if (!halves[i]) return nullptr;
  }
  TavRoot* joined = chain.advance(TavAlignX::create({halves[0], halves[1]}));
  if (joined) {
    copies[0].release();
    copies[1].release();
  }
  return joined;
}

BOOL CTavInterface::RenderPage(const std::string& path, int zoom, int mode, int rotation, int page) {
  m_bFormUnshown = false;
  m_bPageUnread = false;
  const BOOL ok = guarded(m_log, [&]() -> BOOL {
    try {
      return Render(path, zoom, mode, rotation, page);
    } catch (const TavStatus& s) {
      // Memory the bitmap or a link could not have is the size's failure, not the page's.
      if (s.code == tav::kNoMemory) m_bPageUnread = false;
      throw;
    } catch (...) {
      m_bPageUnread = false;
      throw;
    }
  });
  FreeHalves();
  if (!ok) FreeDib();
  return ok;
}

BOOL CTavInterface::Render(const std::string& path, int zoom, int mode, int rotation, int page) {
  OpenFile file;
  if (!file.open(path)) return FALSE;
  // The TIFF reader describes every sample as an unsigned integer: a page of signed or
  // floating-point samples (SampleFormat 2 or 3) would be shown as a picture of their bits.
  if (m_pInfo && m_pInfo->format().is_tiff() && !UnsignedTiffSamples(&file.storage(), page)) {
    m_bFormUnshown = true;
    return FALSE;
  }
  file.storage().to_begin();
  m_bPageUnread = true;
  TavChain chain(TavReadRaster::create(&file.storage(), page));
  if (!chain) return FALSE;
  m_bPageUnread = false;
  if (!ToShownSamples(chain)) return FALSE;
  if (!SizeBitmap(zoom, mode)) return FALSE;
  const ScalePlan plan = PlanScale();
  if (!plan.command) return FALSE;
  if (!ScalePage(chain, plan) || !OrientPage(chain, rotation) || !ToBitmapColour(chain)) return FALSE;
  return ReadIntoDib(chain);
}

bool CTavInterface::UnsignedTiffSamples(InputStorage* storage, int page) {
  std::vector<std::uint16_t> formats;
  try {
    formats = TavReadTIFFHeader(storage, static_cast<std::uint32_t>(page), false, 3).sample_format;
  } catch (const TavStatus&) {
    return true;  // the reader decides about a page whose directory this look cannot take
  }
  return std::all_of(formats.begin(), formats.end(), [](std::uint16_t f) { return f == 1; });
}

BOOL CTavInterface::ToShownSamples(TavChain& chain) {
  TavHeader h;
  chain.head()->header(h);
  if (h.bits_per_sample == 4 && m_pInfo && m_pInfo->format().is_tiff()) {
    // Palette indices stay indices.
    if (!chain.over([](TavRoot* l) { return TavConvertBits4To8NoRangeConversion::create(l); })) return FALSE;
    chain.head()->header(h);
  }
  // A palette of other than 8-bit indices takes its colours first: widening 1-bit indices to
  // bytes would make levels of them.
  if (h.colormap && h.bits_per_sample != 8) {
    if (!chain.over([](TavRoot* l) { return TavApplyColormap::create(l); })) return FALSE;
    chain.head()->header(h);
  }
  const int channels = h.color_type ? h.color_type->channels() : 0;
  const int samples = h.samples_per_pixel;
  const bool plain = h.sample_format == 0 && h.encode_type == kTavRaw && !h.colormap && channels > 0 &&
                     channels <= samples && samples <= 8;
  // Samples the matrix below cannot read are first seen as ones it can, unchanged in memory:
  // 2-bit samples as pairs of bits widened to bytes, 32-bit words as pairs of 16-bit ones.
  int parts = 1;  // samples of the matrix's input a sample of the page is
  if (plain && (h.bits_per_sample == 2 || h.bits_per_sample == 32)) {
    parts = 2;
    const bool bits = h.bits_per_sample == 2;
    TavHeader as = h;
    if (bits) {
      as.width = h.width * samples * 2;
      as.samples_per_pixel = 1;
      as.bits_per_sample = 1;
    } else {
      as.samples_per_pixel = samples * 2;
      as.bits_per_sample = 16;
    }
    if (!chain.over([&](TavRoot* l) { return TavReinterpret::create(l, as); })) return FALSE;
    if (bits) {
      as.width = h.width;
      as.samples_per_pixel = samples * 2;
      as.bits_per_sample = 8;
      if (!chain.over([](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }) ||
          !chain.over([&](TavRoot* l) { return TavReinterpret::create(l, as); }))
        return FALSE;
    }
    chain.head()->header(h);
  }
  // 16-bit samples, and samples beyond the colour type's channels (alpha), by a matrix that
  // keeps the channels and writes bytes.
  if (plain && (parts == 2 || h.bits_per_sample == 16 || (h.bits_per_sample == 8 && channels < samples))) {
    TavMatrix<double> keep(channels, samples * parts, false);
    for (int i = 0; i < channels; ++i)
      for (int j = 0; j < samples * parts; ++j) keep.set(i, j, 0.0);
    const bool pair_of_bits = parts == 2 && h.bits_per_sample == 8;
    // A word's high half: the second 16-bit word in memory on a little-endian machine.
    const int high = std::endian::native == std::endian::little ? 1 : 0;
    for (int i = 0; i < channels; ++i) {
      if (parts == 1) {
        keep.set(i, i, 1.0);
      } else if (pair_of_bits) {
        keep.set(i, 2 * i, 2.0 / 3.0);
        keep.set(i, 2 * i + 1, 1.0 / 3.0);
      } else {
        keep.set(i, 2 * i + high, 1.0);
      }
    }
    TavColorType* type = h.color_type;
    if (!chain.over([&](TavRoot* l) {
          return TavTransformColor::create(
              l, TavTransformColorMatrix::create_color_transformer_to_8bit(TavColorAttributes(l), keep), type);
        }))
      return FALSE;
    chain.head()->header(h);
  }
  const bool shown = h.sample_format == 0 && (h.bits_per_sample == 1 || h.bits_per_sample == 8) &&
                     (h.colormap || (channels > 0 && channels == h.samples_per_pixel));
  if (!shown) m_bFormUnshown = true;
  return shown;
}

BOOL CTavInterface::SizeBitmap(int zoom, int mode) {
  const std::uint64_t w = m_nWidth, h = m_nHeight, xres = m_nXRes, yres = m_nYRes;
  const std::uint64_t z = zoom > 0 ? static_cast<std::uint64_t>(zoom) : 0;
  // Sizes that do not fit 32 bits fail before anything more is built.
  std::uint64_t dw = 0, dh = 0;
  if (mode == quillon::kSizePixels) {
    const std::uint64_t nw = w * z + 50, nh = h * z + 50;
    if (nw > UINT32_MAX || nh > UINT32_MAX) return FALSE;
    dw = nw / 100;
    dh = nh / 100;
  } else {
    const std::uint64_t nw = w * z * 72 + xres * 50, nh = h * z * 72 + yres * 50;
    if (nw > UINT32_MAX || nh > UINT32_MAX) return FALSE;
    dw = nw / (xres * 100);
    dh = nh / (yres * 100);
  }
  // A page of a few pixels that rounds to nothing is shown at its least size, one pixel.
  if (w == 0 || h == 0 || dw > INT32_MAX || dh > INT32_MAX) return FALSE;
  dw = std::max<std::uint64_t>(dw, 1);
  dh = std::max<std::uint64_t>(dh, 1);
  m_nDibWidth = static_cast<UINT>(dw);
  m_nDibHeight = static_cast<UINT>(dh);
  return TRUE;
}

CTavInterface::ScalePlan CTavInterface::PlanScale() const {
  static const TavScale::Projection projection;
  static const TavScale::BinaryOr binary_or;
  static const TavScale::MinLightness min_lightness;
  static const TavScale::NearestNeighbor nearest;
  ScalePlan plan;
  const int tw = static_cast<int>(m_nDibWidth), th = static_cast<int>(m_nDibHeight);
  const int pw = static_cast<int>(m_nWidth), ph = static_cast<int>(m_nHeight);
  plan.split_height = MillimetresOf(m_nHeight, m_nYRes) > kSplitMillimetres;
  plan.split_width = MillimetresOf(m_nWidth, m_nXRes) > kSplitMillimetres;
  if (plan.split_height && plan.split_width) return plan;  // one split at a time; such a page is not shown
  const bool small = tw < pw / 2 || th < ph / 2;
  const int blk = m_nScaleBlk;
  plan.in_halves = (plan.split_height || plan.split_width) &&
                   !((blk < kScaleBlkProjection || blk > kScaleBlkMinLightness) && !small);
  plan.width = tw;
  plan.height = th;
  switch (blk) {
    case kScaleBlkProjection: plan.command = &projection; break;
    case kScaleBlkBinaryOr: plan.command = &binary_or; break;
    case kScaleBlkMinLightness:
      plan.command = &min_lightness;
      plan.then_linear = true;
      break;
    default:
      if (small) {
        plan.command = &min_lightness;
        plan.width = pw / 2;
        plan.height = ph / 2;
        plan.then_linear = true;
      } else {
        plan.command = &nearest;
      }
      break;
  }
  return plan;
}

BOOL CTavInterface::ScalePage(TavChain& chain, const ScalePlan& plan) {
  const TavScale::ScaleCommand& command = *plan.command;
  const int sw = plan.width, sh = plan.height;
  if (!plan.in_halves) {
    if (!chain.over([&](TavRoot* l) { return TavScale::create(l, sw, sh, command); })) return FALSE;
  } else if (plan.split_height) {
    // Every part hangs from the reader, which the chain ends if a step fails.
    TavRoot* reader = chain.head();
    TavRoot* top = TavClipHeight::create(reader, 0, m_nHeight / 2);
    TavRoot* bottom = top ? TavClipHeight::create(reader, 0, m_nHeight - m_nHeight / 2) : nullptr;
    TavRoot* a = bottom ? TavScale::create(top, sw, sh / 2, command) : nullptr;
    TavRoot* b = a ? TavScale::create(bottom, sw, sh - sh / 2, command) : nullptr;
    if (!b || !chain.advance(TavAlignY::create({a, b}))) return FALSE;
  } else {
    TavRoot* reader = chain.head();
    TavRead* r = tav_as_read(reader);
    TavRoot* left = TavClip::create(reader, 0, 0, m_nWidth / 2, m_nHeight);
    if (!left || !r) return FALSE;
    r->reset();
    TavRoot* right = TavClip::create(reader, m_nWidth / 2, 0, m_nWidth - m_nWidth / 2, m_nHeight);
    if (!right) return FALSE;
    r->reset();
    TavRoot* halves[2] = {TavScale::create(left, sw / 2, sh, command), nullptr};
    if (halves[0]) halves[1] = TavScale::create(right, sw - sw / 2, sh, command);
    if (!halves[1] || !JoinHalves(halves, chain)) return FALSE;
  }
  if (!plan.then_linear) return TRUE;
  static const TavScale::Linear linear;
  const int tw = static_cast<int>(m_nDibWidth), th = static_cast<int>(m_nDibHeight);
  return chain.over([&](TavRoot* l) { return TavScale::create(l, tw, th, linear); });
}

BOOL CTavInterface::OrientPage(TavChain& chain, int rotation) {
  // The file's orientation first, then the user's rotation.
  const int o = m_nOrientation;
  if ((o == 2 || o == 5 || o == 7) && !chain.over([](TavRoot* l) { return TavMirrorX::create(l); })) return FALSE;
  if (o == 4 && !chain.over([](TavRoot* l) { return TavMirrorY::create(l); })) return FALSE;
  const int angle = TurnOf(o, rotation);
  m_bQuarterTurned = angle % 180 != 0;
  if (angle == 0) return TRUE;
  if (!chain.over([&](TavRoot* l) { return TavRotate90::create(l, angle, true); })) return FALSE;
  TavHeader rotated;
  chain.head()->header(rotated);
  m_nDibWidth = static_cast<UINT>(rotated.width);
  m_nDibHeight = static_cast<UINT>(rotated.height);
  return TRUE;
}

BOOL CTavInterface::ToBitmapColour(TavChain& chain) {
  // 8-bit, direct colour, RGB, then blue-green-red.
  return chain.over([](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }) &&
         chain.over([](TavRoot* l) { return TavApplyColormap::create(l); }) &&
         chain.over([](TavRoot* l) { return TavTransformColorTo::create(l, TavColorType::s_rgb()); }) &&
         chain.over([](TavRoot* l) { return TavReverseChannel::create(l); });
}

BOOL CTavInterface::ReadIntoDib(TavChain& chain) {
  TavRead* rows = tav_as_read(chain.head());
  TavHeader out;
  chain.head()->header(out);
  if (!rows || out.width != static_cast<std::int32_t>(m_nDibWidth) ||
      out.height != static_cast<std::int32_t>(m_nDibHeight) || out.samples_per_pixel != 3 || out.bits_per_sample != 8)
    return FALSE;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(m_nDibWidth) * 24 + 31) / 32) * 4;
  const std::uint64_t bytes = stride * m_nDibHeight;
  if (stride > INT32_MAX || bytes > INT32_MAX) return FALSE;
  m_nStride = static_cast<UINT>(stride);
  m_pDib.reset();
  if (!m_pDib.allocate(static_cast<tav::i64>(bytes), "CTavInterface::RenderPage()")) return FALSE;
  if (!rows->initiate_once()) return FALSE;
  const int line = rows->line_size();
  if (line < 0 || static_cast<std::uint64_t>(line) > stride) return FALSE;
  // With the bitmap and the links made, what fails now is the reading of the page's data.
  m_bPageUnread = true;
  // The bitmap is bottom-up.
  for (UINT y = m_nDibHeight; y-- > 0;) {
    if (rows->read(m_pDib.data() + static_cast<std::uint64_t>(y) * stride) != line) return FALSE;
  }
  m_bPageUnread = false;
  return TRUE;
}
