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
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/reinterpret.h"
#include "tav/geometry/resolution.h"
#include "tav/geometry/scale_rle.h"
#include "tav/pixel/colorize.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_command.h"
#include "tav/pixel/pixel_op_frame.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"
#include "viewer/core/tav_interface.h"

namespace {

constexpr int kPackBits = 10;

// Ends a chain unless it was handed on.
struct Owned {
  TavRoot* link = nullptr;
  ~Owned() {
    if (!link) return;
    try {
      link->end();
    } catch (...) {
    }
  }
  TavRoot* take() { return std::exchange(link, nullptr); }
};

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
  Owned chain{page};
  if (!page || !m_pManager) return FALSE;
  const TavWriteTIFFOption option(m_nResolution, m_nResolution, kPackBits, 0, nullptr);
  TavRoot* made = tav_create_write_tiff_page(tav_as_read(page), m_pManager.get(), &option);
  if (!made) return FALSE;
  chain.take();
  // The planes are decoded while the page is written: a failure there ends the writer, and the
  // page it began is cut off when the manager ends.
  Owned writer{made};
  TavWrite* w = dynamic_cast<TavWrite*>(made);
  while (w && w->write()) {
  }
  const bool complete = w && w->status() > 0;
  writer.take()->end();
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
  Owned code{TavReadCode::create(storage, h, 0)};
  if (!code.link) return nullptr;
  TavRoot* runs = TavDecodeMMR::create(code.link, nullptr);
  if (runs) code.take();
  return runs;
}

TavRoot* CTavInterface::ConvertBlackPlane(InputStorage* code, int width, int height) {
  Owned chain{DecodePlane(code, width, height)};
  if (!chain.link) return nullptr;
  int w = 0, h = 0;
  ScaledSize(width, height, w, h);
  TavRoot* next = nullptr;
  if (m_nScale == kMethodResolution) {
    if (!(next = TavDecodeRLE::create(chain.link))) return nullptr;
    chain.link = next;
    if (!(next = TavConvertBits1To8::create(chain.link, 0, 255))) return nullptr;
    chain.link = next;
    if (!(next = TavScaleRescon::create(chain.link, w, h))) return nullptr;
    chain.link = next;
  } else {
    if (!(next = TavScaleRLEOR::create(chain.link, w, h))) return nullptr;
    chain.link = next;
    if (!(next = TavDecodeRLE::create(chain.link))) return nullptr;
    chain.link = next;
  }
  return chain.take();
}

TavRoot* CTavInterface::ConvertRedPlaneRLE(TavRoot* mmr, int method, int width, int height) {
  if (method == kMethodResolution) return nullptr;
  Owned chain{mmr};
  TavRoot* next = TavScaleRLEOR::create(chain.link, width, height);
  if (!next) return nullptr;
  chain.link = next;
  if (!(next = TavDecodeRLE::create(chain.link))) return nullptr;
  chain.link = next;
  const std::vector<std::uint8_t> paper = {255, 255, 255}, ink = {255, 0, 0};
  if (!(next = TavColorizeTo8C::create(chain.link, TavColorType::default_rgb(), &paper, &ink))) return nullptr;
  chain.link = next;
  return chain.take();
}

TavRoot* CTavInterface::ConvertRedPlane(InputStorage* code, int width, int height) {
  Owned chain{DecodePlane(code, width, height)};
  if (!chain.link) return nullptr;
  int w = 0, h = 0;
  ScaledSize(width, height, w, h);
  if (m_nScale != kMethodResolution) {
    return ConvertRedPlaneRLE(chain.take(), m_nScale, w, h);
  }
  TavRoot* next = nullptr;
  if (!(next = TavDecodeRLE::create(chain.link))) return nullptr;
  chain.link = next;
  if (!(next = TavConvertBits1To8::create(chain.link, 0, 255))) return nullptr;
  chain.link = next;
  if (!(next = TavScaleRescon::create(chain.link, w, h))) return nullptr;
  chain.link = next;
  // Ink amounts become indices into white-to-red.
  TavHeader indexed;
  chain.link->header(indexed);
  auto* map = new (std::nothrow) TavColormapUInt8x3(256);
  if (!map || !map->data()) {
    delete map;
    return nullptr;
  }
  for (int k = 0; k < 256; ++k) {
    map->set(k, 0, 255);
    map->set(k, 1, 255 - k);
    map->set(k, 2, 255 - k);
  }
  indexed.colormap = TavCountedPtr<TavColormap>(map);
  indexed.color_type = TavColorType::default_rgb();
  if (!(next = TavReinterpret::create(chain.link, indexed))) return nullptr;
  chain.link = next;
  return chain.take();
}

TavRoot* CTavInterface::CombinePlanes(TavRoot* black, TavRoot* red) {
  Owned b{black}, r{red};
  if (!black) return r.take();
  if (!red) return b.take();
  TavPixelAndCommand and_command;
  TavRoot* joined = TavPixelBinaryOperation::create(black, red, and_command, 0, 0);
  if (!joined) return nullptr;
  b.take();
  r.take();
  return joined;
}
