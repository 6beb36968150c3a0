// The conversion side of the bridge: each spool plane decoded from MMR and scaled to the display
// resolution, two planes combined, and the page written as the next PackBits page of the
// multi-page file. The page is pulled line by line straight from the planes' code: no plane or
// page is held whole, in memory or in an intermediate file.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/color/colorize.h"
#include "tav/color/pixel_command.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/reinterpret.h"
#include "tav/geometry/resolution.h"
#include "tav/geometry/scale_rle.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_op_frame.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"
#include "viewer/core/tav_interface.h"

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

}  // namespace

void CTavInterface::ScaledSize(int width, int height, int& w, int& h) const {
  w = static_cast<int>(width / m_dRatio);
  h = static_cast<int>(height / m_dRatio);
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
  while (w && w->write()) {
  }
  const bool complete = w && w->status() > 0;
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

TavRoot* CTavInterface::CombinePlanes(TavRoot* black, TavRoot* red) {
  if (!black || !red) return black ? black : red;
  TavPixelAndCommand and_command;
  return tav_stage_over({black, red}, [&] { return TavPixelBinaryOperation::create(black, red, and_command, 0, 0); });
}
