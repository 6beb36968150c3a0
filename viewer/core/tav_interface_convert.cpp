// The conversion side of the bridge: each spool plane decoded from MMR, scaled to the display
// resolution and written as a one-page PackBits TIFF; two planes combined; pages appended.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/reinterpret.h"
#include "tav/formats/image_info.h"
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

// Steps a writer to its end and ends it; a status raised by the end goes on to the caller.
void run_writer(TavRoot* writer) {
  TavWrite* w = dynamic_cast<TavWrite*>(writer);
  while (w && w->write()) {
  }
  writer->end();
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

BOOL CTavInterface::AppendMultiTiff(const std::string& page_path) {
  if (!m_pManager) return FALSE;
  FileInputStorage storage;
  if (!storage.open(page_path)) return FALSE;
  Owned page{TavReadRaster::create(&storage, 1)};
  if (!page.link) return FALSE;
  const TavWriteTIFFOption option(m_nResolution, m_nResolution, kPackBits, 0, nullptr);
  TavRoot* writer = tav_create_write_tiff_page(tav_as_read(page.link), m_pManager.get(), &option);
  if (!writer) return FALSE;
  page.take();
  run_writer(writer);
  return TRUE;
}

BOOL CTavInterface::WriteTiffPage(TavRoot* link, const std::string& path) {
  Owned chain{link};
  if (!link) return FALSE;
  FileOutputStorage out;
  if (!out.open_private(path)) return FALSE;
  const TavWriteTIFFOption option(m_nResolution, m_nResolution, kPackBits, 0, nullptr);
  TavRoot* writer = tav_create_write_tiff(tav_as_read(link), &out, &option);
  if (!writer) return FALSE;
  chain.take();
  run_writer(writer);
  out.close();
  return TRUE;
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

BOOL CTavInterface::ConvertBlackPlane(const std::uint8_t* data, int width, int height, int size,
                                      const std::string& path) {
  ByteArrayInputStorage storage(data, size);
  Owned chain{DecodePlane(&storage, width, height)};
  if (!chain.link) return FALSE;
  int w = 0, h = 0;
  ScaledSize(width, height, w, h);
  TavRoot* next = nullptr;
  if (m_nScale == kMethodResolution) {
    if (!(next = TavDecodeRLE::create(chain.link))) return FALSE;
    chain.link = next;
    if (!(next = TavConvertBits1To8::create(chain.link, 0, 255))) return FALSE;
    chain.link = next;
    if (!(next = TavScaleRescon::create(chain.link, w, h))) return FALSE;
    chain.link = next;
  } else {
    if (!(next = TavScaleRLEOR::create(chain.link, w, h))) return FALSE;
    chain.link = next;
    if (!(next = TavDecodeRLE::create(chain.link))) return FALSE;
    chain.link = next;
  }
  return WriteTiffPage(chain.take(), path);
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

BOOL CTavInterface::ConvertRedPlane(const std::uint8_t* data, int width, int height, int size,
                                    const std::string& path) {
  ByteArrayInputStorage storage(data, size);
  Owned chain{DecodePlane(&storage, width, height)};
  if (!chain.link) return FALSE;
  int w = 0, h = 0;
  ScaledSize(width, height, w, h);
  if (m_nScale != kMethodResolution) {
    TavRoot* red = ConvertRedPlaneRLE(chain.link, m_nScale, w, h);
    chain.take();
    return red ? WriteTiffPage(red, path) : FALSE;
  }
  TavRoot* next = nullptr;
  if (!(next = TavDecodeRLE::create(chain.link))) return FALSE;
  chain.link = next;
  if (!(next = TavConvertBits1To8::create(chain.link, 0, 255))) return FALSE;
  chain.link = next;
  if (!(next = TavScaleRescon::create(chain.link, w, h))) return FALSE;
  chain.link = next;
  // Ink amounts become indices into white-to-red.
  TavHeader indexed;
  chain.link->header(indexed);
  auto* map = new (std::nothrow) TavColormapUInt8x3(256);
  if (!map || !map->data()) {
    delete map;
    return FALSE;
  }
  for (int k = 0; k < 256; ++k) {
    map->set(k, 0, 255);
    map->set(k, 1, 255 - k);
    map->set(k, 2, 255 - k);
  }
  indexed.colormap = TavCountedPtr<TavColormap>(map);
  indexed.color_type = TavColorType::default_rgb();
  if (!(next = TavReinterpret::create(chain.link, indexed))) return FALSE;
  chain.link = next;
  return WriteTiffPage(chain.take(), path);
}

BOOL CTavInterface::CombinePlanes(const std::string& black, const std::string& red, std::string& combined) {
  FileInputStorage black_file, red_file;
  if (black.empty() || !black_file.open(black)) {
    combined = red;
    return TRUE;
  }
  if (red.empty() || !red_file.open(red)) {
    combined = black;
    return TRUE;
  }
  Owned b{TavReadRaster::create(&black_file, 1)};
  Owned r{TavReadRaster::create(&red_file, 1)};
  if (!b.link || !r.link) return FALSE;
  TavPixelAndCommand and_command;
  TavRoot* joined = TavPixelBinaryOperation::create(b.link, r.link, and_command, 0, 0);
  if (!joined) return FALSE;
  b.take();
  r.take();
  return WriteTiffPage(joined, combined);
}
