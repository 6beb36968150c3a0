// The export side of the bridge: every page of the open file written as TIFF-FX Profile M.
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "tav/color/transform_color_to.h"
#include "tav/core/coding_option.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/holder.h"
#include "tav/formats/image_info.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/convert_bits.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "viewer/core/tav_interface.h"
#include "viewer/core/tav_interface_steps.h"
#include "viewer/platform/kernel/termination.h"

using quillon::detail::guarded;
using quillon::detail::OpenFile;

int CTavInterface::ExportLayerMode(int document_type) {
  if (document_type == 0) return 1;
  if (document_type == 1) return 2;
  return 0;
}

std::int32_t CTavInterface::ExportSamplingCode(int choice) {
  switch (choice) {
    case 0: return 0x11101110;
    case 1: return 0x12201110;
    case 3: return 0x14401110;
    default: return 0x12201220;
  }
}

std::unique_ptr<TavCodingOption> CTavInterface::ExportMaskOption(int choice, UINT y_dpi) {
  switch (choice) {
    case 1: return std::make_unique<TavMHOption>(TavCCITTFlags{.end_code = 1, .eol = 1});
    case 2: return std::make_unique<TavMROption>(TavCCITTFlags{.end_code = 1, .k = y_dpi > 100 ? 4 : 2});
    case 3: return std::make_unique<TavMMROption>(TavCCITTFlags{.end_code = 1});
    case 4: return std::make_unique<TavEncodeJBIGT85Option>(128, 0, 0);
    default: return nullptr;
  }
}

std::unique_ptr<TavCodingOption> CTavInterface::ExportLayerOption(int coding, int sampling, int quality) {
  // "JBIG(T.43)" has no coder here: like "なし" the layer is written uncompressed.
  if (coding != 1) return nullptr;
  return std::make_unique<TavEncodeJPEGOption>(quality, ExportSamplingCode(sampling));
}

BOOL CTavInterface::ExportPage(const std::string& source, int page, TavWriteTIFFMultiPageManager& manager,
                               int layer_mode, const TavCodingOption* mask, const TavCodingOption* background,
                               const TavCodingOption* foreground, int bg_reduction, int fg_reduction) {
  OpenFile file;
  if (!file.open(source)) return FALSE;
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&file.storage(), page));
  if (!info) return FALSE;
  const auto x_dpi = static_cast<std::uint32_t>(info->x_resolution() > 0 ? info->x_resolution() : 72);
  const auto y_dpi = static_cast<std::uint32_t>(info->y_resolution() > 0 ? info->y_resolution() : 72);
  file.storage().to_begin();
  TavHolder<TavRoot> link(TavReadRaster::create(&file.storage(), page));
  if (!link) return FALSE;
  const auto stage = [&link](TavRoot* next) {
    if (!next) return false;
    link.release();  // next holds it
    link = TavHolder<TavRoot>(next);
    return true;
  };
  TavHeader h(link.get());
  if (h.bits_per_sample == 4 && info->format().is_tiff() &&
      !stage(TavConvertBits4To8NoRangeConversion::create(link.get())))
    return FALSE;
  // A palette page is given its colours first: the writer takes three samples.
  if (TavHeader(link.get()).colormap && !stage(TavApplyColormap::create(link.get()))) return FALSE;
  h = TavHeader(link.get());
  if (h.bits_per_sample == 1 && h.samples_per_pixel == 1) {
    if (!stage(TavConvertBits1To8::create(link.get(), 0, 255))) return FALSE;
    if (!stage(TavTransformColorTo::create(link.get(), TavColorType::itu_lab()))) return FALSE;
  } else if (h.bits_per_sample == 8 && (h.samples_per_pixel == 1 || h.samples_per_pixel == 4)) {
    if (!stage(TavTransformColorTo::create(link.get(), TavColorType::itu_lab()))) return FALSE;
  }
  TavWriteTIFFMRCOption option(layer_mode, x_dpi, y_dpi, 0, mask, background, foreground,
                               static_cast<std::uint32_t>(bg_reduction + 1),
                               static_cast<std::uint32_t>(fg_reduction + 1));
  // A refused choice (the reduction "1/3") leaves an option that is no Profile M page.
  if (!option.is_mrc_primary()) return FALSE;
  const std::uint32_t link_field = manager.link_field();
  TavHolder<TavRoot> writer(tav_create_write_tiff_mrc(tav_as_read(link.get()), &manager, &option));
  if (!writer) return FALSE;
  link.release();  // the writer holds it
  auto* w = dynamic_cast<TavWrite*>(writer.get());
  bool complete = false;
  try {
    // An ending signal stops a long page every 64 lines, as it stops the conversion; the page is
    // then cut off.
    bool stopped = false;
    for (unsigned lines = 1; w && w->write() != 0; ++lines)
      if (lines % 64 == 0 && quillon::TerminationRequested()) {
        stopped = true;
        break;
      }
    complete = w && !stopped && w->status() > 0;
  } catch (...) {
    writer.reset();
    manager.cut_at(link_field);
    throw;
  }
  TavRoot* done = writer.release();
  done->end();
  if (!complete) {
    manager.cut_at(link_field);
    return FALSE;
  }
  return TRUE;
}

BOOL CTavInterface::ExportTiffFxProfileM(const std::string& source, const std::string& output, int document_type,
                                         int mask, int fg_coding, int bg_coding, int fg_reduction, int bg_reduction,
                                         int fg_sampling, int bg_sampling, int fg_quality, int bg_quality, int pages) {
  FileOutputStorage out;
  if (!out.open(output)) return FALSE;
  TavWriteTIFFMultiPageManager* manager = nullptr;
  const BOOL ok = guarded(m_log, [&]() -> BOOL {
    manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    if (!manager) return FALSE;
    const int layer_mode = ExportLayerMode(document_type);
    const std::unique_ptr<TavCodingOption> mask_option = ExportMaskOption(mask, m_nYRes);
    const std::unique_ptr<TavCodingOption> foreground = ExportLayerOption(fg_coding, fg_sampling, fg_quality);
    const std::unique_ptr<TavCodingOption> background = ExportLayerOption(bg_coding, bg_sampling, bg_quality);
    for (int p = 1; p <= pages; ++p)
      if (quillon::TerminationRequested() ||
          !ExportPage(source, p, *manager, layer_mode, mask_option.get(), background.get(), foreground.get(),
                      bg_reduction, fg_reduction))
        return FALSE;
    return TRUE;
  });
  // Ending the manager ends the IFD chain before the file is closed.
  const bool no_page = !manager || manager->pages_written() == 0;
  if (manager) {
    try {
      manager->finish();
    } catch (...) {
      // reported through the status centre
    }
  }
  out.close();
  // A failed export keeps the pages it completed; one that completed none, or one an ending
  // signal stopped, leaves no file that looks like an export (only a plain file is removed; a
  // device or a link named as the output stays).
  std::error_code error;
  if (!ok && (no_page || quillon::TerminationRequested()) &&
      std::filesystem::is_regular_file(std::filesystem::symlink_status(output, error)))
    std::filesystem::remove(output, error);
  return ok;
}
