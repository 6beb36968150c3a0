// One page of an image-only PDF file as an MRC canvas: the reader core builds the page's object
// chain, which is rewritten so that the page is cut to its images and measured in their pixels,
// and kept as an IMT list whose objects read their data straight from the PDF file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/canvas/mrc_canvas.h"
#include "tav/formats/pdf/detail/object_maker.h"
#include "tav/formats/pdf/detail/pdf_core.h"

class InputStorage;

// The reader core's codes as library codes: 0 good (1), 1 syntax (-13), 20 unsupported (-50),
// anything else 0.
std::int32_t tav_pdf_map_status(int code);

class TavReadPDFToMRCCanvasImpl : public TavObjectMaker<TavMRCCanvas*> {
 public:
  // Storage null or page 0: -2 and null. A storage without a path: null, no report. The list is
  // made before the link is returned.
  static TavReadPDFToMRCCanvasImpl* create(InputStorage* storage, std::int32_t page);

  bool initiate() override;
  // The first call makes the canvas (the caller's; it reads the PDF storage, which must outlive
  // it); any later call reports 0 and answers null.
  TavMRCCanvas* make() override;

  // Appends a storage over bytes that stay the caller's.
  void add_strg(const void* bytes, std::int32_t length);
  // Rewrites the chain in place so that the reference image is drawn one data pixel to one page
  // pixel; 1, or the failure code (-105 no object, -3 refused geometry, -50 raw data of the
  // wrong length), which the caller reports once the PDF mutex is released.
  std::int32_t mod_imt(TavPdfChainNode* head);

  std::int32_t page() const { return page_; }
  std::int32_t rotation() const { return rotation_; }
  std::uint32_t page_width() const { return page_width_; }
  std::uint32_t page_height() const { return page_height_; }
  std::int32_t area_x() const { return area_x_; }
  std::int32_t area_y() const { return area_y_; }
  // The serialised IMT list.
  InputStorage* list_storage() const { return list_.get(); }
  const std::uint8_t* imt_bytes() const { return imt_.data(); }
  std::int32_t imt_size() const { return static_cast<std::int32_t>(imt_.size()); }

 protected:
  ~TavReadPDFToMRCCanvasImpl() override;

 private:
  TavReadPDFToMRCCanvasImpl(InputStorage* storage, std::int32_t page) : page_(page), pdf_(storage) {}
  // Opens, reads and closes the document under the PDF mutex; (code, text) of what to report.
  bool read_page(std::string path, std::int32_t& code, const char*& text);
  void close_document();

  std::int32_t page_;
  std::int32_t rotation_ = 0;
  std::vector<std::unique_ptr<ByteArrayInputStorage>> parts_;
  std::int32_t made_ = 0;
  TavBuffer<std::uint8_t> imt_;
  std::uint32_t page_width_ = 0;
  std::uint32_t page_height_ = 0;
  std::int32_t area_x_ = 0;
  std::int32_t area_y_ = 0;
  InputStorage* pdf_;
  std::unique_ptr<ByteArrayInputStorage> list_;
  bool open_ = false;
  // Per canvas object (thumbnails are not objects): its stencil mask must be inverted.
  std::vector<bool> invert_;
};
