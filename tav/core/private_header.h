// The base of the format-specific file headers that readers parse and keep, released through one
// interface; each format's own lives in its folder (tav/codecs/jbig/jbig_header.h,
// tav/formats/bmp/bmp_header.h).
#pragma once

class TavPrivateHeader {
 public:
  TavPrivateHeader() = default;
  TavPrivateHeader(const TavPrivateHeader&) = default;
  TavPrivateHeader& operator=(const TavPrivateHeader&) = default;

  // Deletes the object; a header whose deletion needs a lock overrides this.
  virtual void release();
  virtual ~TavPrivateHeader() = default;

  // Releases the header; null does nothing.
  static void release(TavPrivateHeader* header) {
    if (header) header->release();
  }
};
