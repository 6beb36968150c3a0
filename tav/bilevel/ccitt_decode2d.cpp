#include "tav/bilevel/ccitt_decode2d.h"

TavDecodeCCITT2DLine::TavDecodeCCITT2DLine(std::int32_t line_width)
    : width(line_width),
      mode(TavDecodeCCITTBWTables::mode_huffman_table(kTavCCITTFillValue), -9998, -9999),
      black(TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), -1, -1),
      white(TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), -1, -1) {}
