// JBIG streams of the T.43 kind: colour, grey and palette images cut into bit-planes (grey and
// Lab components Gray-coded), coded together as one multi-plane JBIG image and wrapped in marker
// segments that carry the image type, resolution, gamut, illuminant and palette.
#pragma once

#include <cstdint>

#include "tav/codecs/jbig/jbig_t85.h"

// A writing node: pixel lines in, the whole stream out (FF A8, segments, BIH, stripes, FF A9).
// An error node with -1 when memory runs out (the stream back at its position). Option bits:
// 0x80 writes "G4FAX" for "G3FAX"; 0x01 codes plane by plane (the whole image is buffered);
// LRLTWO, VLENGTH and TPBON pass to the coder. L0 and MX of 0 keep the coder's defaults.
TessalyNode* tavjbig_t43_writer_new(LorvenaStream* stream, std::int32_t l0, std::int32_t mx, std::int32_t options);

// A reading node delivering at most count lines of the stream at the storage's position. Null
// when memory runs out; a refused stream gives an error node with its status (-12: no FF A8 start).
// Either way the storage is back where it was.
TessalyNode* tavjbig_t43_reader_new(InputStorage* storage, std::uint32_t count);

// The parsed header of a T.43 stream, holding the reader node that parsed it until a link takes it.
class TavReadJBIGT43Header : public TavReadJBIGHeaderOf<TavJBIGT43Header> {
 public:
  explicit TavReadJBIGT43Header(InputStorage* storage);
};

class TavReadJBIGT43 : public TavReadJBIG {
 public:
  // Over a parsed header (its node is taken over), or over the storage's stream when header is
  // null. Reports with "TavReadJBIGT43::create()".
  static TavReadJBIGT43* create(InputStorage* storage, TavReadJBIGT43Header* header = nullptr);
  // Parses the header at the storage's position. Reports with "TavReadJBIGT43"; a stream whose
  // pixels no link header describes is refused with -50.
  static TavReadJBIGT43Header* private_header(InputStorage* storage);

 protected:
  TavReadJBIGT43(InputStorage* storage, TavReadJBIGT43Header& header);
  ~TavReadJBIGT43() override = default;
};

// The push writer of T.43 streams: RGB, CMY(K), ITU Lab (24-bit, or 8-bit with a colormap), grey
// and L* lines in.
class TavPushWriteT43 : public TavPushWriteTessaly {
 public:
  // Reports with "TavPushWriteT43::create()": -2 for a null or closed storage, -3 for coded lines
  // or a pixel form the stream cannot carry. Without an option: L0 128, MX 0, 200 dpi, options 0.
  static TavPushWriteT43* create(OutputStorage* output, const TavHeader& header, const TavEncodeJBIGT43Option* option,
                                 bool bit_reverse);
  // The input's description, coded as colour JBIG.
  void header(TavHeader& out) const override;
  const TavEncodeJBIGT43Option& option() const { return option_; }

 protected:
  TavPushWriteT43(OutputStorage* output, const TavHeader& header, const TavEncodeJBIGT43Option& option,
                  bool bit_reverse);
  ~TavPushWriteT43() override = default;
  TessalyNode* create_instance() override;
  std::int32_t start_instance(TessalyNode* node) override;

 private:
  TavEncodeJBIGT43Option option_;
  TavWriteTessalyHeader tessaly_header_;
};

// The writing chain: pulls the link's lines into a T.43 stream on the storage.
class TavWriteJBIGT43 {
 public:
  // Reports with "TavWriteJBIGT43::create()": -5 for a link of coded data, -2 for a null link or
  // a null or closed storage.
  static TavPushPullWriteBridge* create(TavRoot* link, OutputStorage* output, const TavEncodeJBIGT43Option* option,
                                        bool bit_reverse);
};
