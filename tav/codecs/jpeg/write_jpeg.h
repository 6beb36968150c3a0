// Writing lines as a baseline JPEG stream: the push writer over the encoder node, and the chain
// that pulls a link's lines into it, with an optional chroma low-pass stage.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/write_jpeg_header.h"
#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/link.h"

class TavPushWriteJPEG : public TavPushWriteTessaly {
 public:
  // Null option: 200 x 200 dpi, quality 75, 4:4:4. The option is copied.
  static TavPushWriteJPEG* create(OutputStorage* output, const TavHeader& header, const TavWriteJPEGOption* option,
                                  bool bit_reverse);

  const TavWriteJPEGOption& option() const { return option_; }
  const TavWriteJPEGTessalyHeader& codec_record() const { return record_; }

 protected:
  TavPushWriteJPEG(OutputStorage* output, const TavHeader& header, const TavWriteJPEGOption& option, bool bit_reverse);
  ~TavPushWriteJPEG() override;
  TessalyNode* create_instance() override;
  std::int32_t start_instance(TessalyNode* node) override;

 private:
  TavWriteJPEGOption option_;
  TavWriteJPEGTessalyHeader record_;
};

class TavWriteJPEG {
 public:
  // The writer link over the link's lines; bit_reverse asks for every output byte bit-reversed.
  static TavWrite* create(TavRoot* link, OutputStorage* output, const TavWriteJPEGOption* option, bool bit_reverse);
};

// The result of the codec's start-up step (the process-wide tables), made under its mutex.
std::int32_t tav_jpeg_codec_init_result();
