// The reader core's stream filters: each decoder on its fixtures, Flate and LZW against encoders
// written here, the PNG and TIFF predictors against a reference model, the compression codes of
// DCT and CCITT images, and the errors of each.
#include <map>
#include <random>
#include <string>

#include "pdf_support.h"

using namespace pdftest;

namespace {

struct Decoded {
  int code = 0;
  std::string bytes;
  int compression = 0;
};

// Decodes data as the stream of a dictionary with the given entries (Length added).
Decoded decode(const std::string& entries, const std::string& data) {
  // The object stands alone at offset 0, with no header or table, because the callback parses it
  // straight from the source.
  std::string file =
      "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\n";
  OpenFile f(file);
  Decoded d;
  // An error ends the callback at once, but d is captured by reference: the bytes decoded before
  // it stay in the result, and compression stays 0.
  d.code = run_on_file([&](PdfSource* s) {
    PdfObject* o = tavpdf_parse_object(s);
    ASSERT_EQ(o->type, kPdfStream);
    unsigned char block[1000];
    for (;;) {
      std::size_t n = tavpdf_source_read(o->stream, block, sizeof block);
      if (n == 0) break;
      d.bytes.append(reinterpret_cast<char*>(block), n);
    }
    tavpdf_source_release(o->stream);
    d.compression = tavpdf_state().compression;
  });
  return d;
}

// PDF's LZW with the early width change, for reference: the k-th code after a clear is written
// in the width the decoder has after k - 1 codes (its next free code is 257 + k - 1 + 1).
std::string lzw_encode(const std::string& data, int clear_every = 0) {
  std::string out;
  std::uint64_t bits = 0;
  int count = 0;
  int k = 0;  // codes since the last clear
  auto emit = [&](int code) {
    // With k = 253 next_free is 510 and the code takes 9 bits; with k = 254 it is 511 and the code
    // takes 10. The cap at 4096 goes with the full table, where the width stays at 12.
    int next_free = std::min(257 + k, 4096);
    int width = k == 0 ? 9 : next_free < 511 ? 9 : next_free < 1023 ? 10 : next_free < 2047 ? 11 : 12;
    bits = (bits << width) | static_cast<std::uint32_t>(code);
    count += width;
    // Whole bytes leave from the top and fewer than 8 bits stay pending. Bits already written are
    // not cleared; the mask keeps them out of later bytes.
    while (count >= 8) {
      out += static_cast<char>((bits >> (count - 8)) & 0xFF);
      count -= 8;
    }
    ++k;
  };
  std::map<std::string, int> table;
  int next = 258;
  // A one-byte string is its own code, and the cast keeps bytes from 0x80 up from turning
  // negative. A longer w has been found in the table before it gets here.
  auto code_of = [&](const std::string& w) { return w.size() == 1 ? static_cast<unsigned char>(w[0]) : table[w]; };
  auto clear = [&] {
    // The clear code itself still goes out in the current width. k is reset only after it, so that
    // the next code starts again at 9 bits.
    emit(256);
    k = 0;
    table.clear();
    next = 258;
  };
  clear();
  std::string w;
  int since_clear = 0;
  for (char c : data) {
    std::string wc = w + c;
    if (w.empty() || table.count(wc)) {
      w = wc;
      continue;
    }
    emit(code_of(w));
    // Once code 4095 is given out no more strings are added, and the existing ones stay in use
    // until a clear.
    if (next < 4096) table[wc] = next++;
    w = std::string(1, c);
    if (clear_every && ++since_clear == clear_every) {
      // The pending string has to go out before the table is dropped, and w is emptied so that the
      // next byte starts afresh.
      emit(code_of(w));
      w.clear();
      clear();
      since_clear = 0;
    }
  }
  if (!w.empty()) emit(code_of(w));
  emit(257);
  if (count) out += static_cast<char>((bits << (8 - count)) & 0xFF);
  return out;
}

// Packs every code in 9 bits, so it suits only lists too short for a width change. {256, 65} is
// 100000000 followed by 001000001, so the output starts with the bytes 80 10.
std::string nine_bit_codes(std::initializer_list<int> codes) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (int c : codes) {
    bits = (bits << 9) | static_cast<std::uint32_t>(c);
    count += 9;
    while (count >= 8) {
      out += static_cast<char>((bits >> (count - 8)) & 0xFF);
      count -= 8;
    }
  }
  if (count) out += static_cast<char>((bits << (8 - count)) & 0xFF);
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed, int alphabet = 256) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % static_cast<unsigned>(alphabet));
  return s;
}

int paeth(int a, int b, int c) {
  int p = a + b - c;
  // Ties go to the left byte a, then to b above, then to c; PNG fixes this order, and another one
  // would restore wrong bytes. With a = 3, b = 5 and c = 4, p is 4, the distances are 1, 1 and 0,
  // and c is chosen.
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// PNG-filters rows of row_bytes with the given bytes per pixel, cycling through the types.
std::string png_encode(const std::string& raw, std::size_t row_bytes, std::size_t bpp) {
  std::string out;
  std::string above(row_bytes, '\0');
  for (std::size_t r = 0; r * row_bytes < raw.size(); ++r) {
    std::string row = raw.substr(r * row_bytes, row_bytes);
    int type = static_cast<int>(r % 5);
    out += static_cast<char>(type);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      int x = static_cast<unsigned char>(row[i]);
      int a = i >= bpp ? static_cast<unsigned char>(row[i - bpp]) : 0;
      int b = static_cast<unsigned char>(above[i]);
      int c = i >= bpp ? static_cast<unsigned char>(above[i - bpp]) : 0;
      int p = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
      out += static_cast<char>((x - p) & 0xFF);
    }
    above = row;
  }
  return out;
}

TEST(PdfFilter, FixturesOfTheAsciiAndRunLengthDecoders) {
  struct Case {
    std::string filter;
    std::string data;
    std::string expected;
  };
  // In hex a lone last digit is the high half, so 6 gives 60, and the closing > may be missing. In
  // base 85, z is four zero bytes, and n characters left at the end give n - 1 bytes: "9jqo" gives
  // "Man" and "9" nothing. In run lengths 2 copies three bytes, FE repeats the next byte 257 - 254
  // = 3 times, and 80 ends the data, so ZZZ is ignored. An unknown filter name passes the bytes
  // through.
  const Case cases[] = {
      {"/ASCIIHexDecode", "6 1 6 2 6>", "\x61\x62\x60"},
      {"/ASCIIHexDecode", "4a4B\r\n\t20", "JK "},
      {"/ASCII85Decode", "z9jqo~>", std::string("\0\0\0\0Man", 7)},
      {"/ASCII85Decode", "9jqo^~>", "Man "},
      {"/ASCII85Decode", "9jqo^@/~>", "Man a"},
      {"/ASCII85Decode", "9~>", ""},
      {"/RunLengthDecode",
       "\x02"
       "ABC\xFE"
       "D\x80"
       "ZZZ",
       "ABCDDD"},
      {"[/RunLengthDecode]", std::string("\x00Q", 2), "Q"},
      {"/SomethingElse", "as is", "as is"},
  };
  for (const Case& c : cases) {
    Decoded d = decode("/Filter " + c.filter, c.data);
    EXPECT_EQ(d.code, 0) << c.filter << " " << c.data;
    EXPECT_EQ(d.bytes, c.expected) << c.filter << " " << c.data;
  }
}

TEST(PdfFilter, BadInputAndUnsupportedFiltersGiveTheirCodes) {
  // In base 85 { lies past the last digit u, z may not stand inside a group, and five u make
  // 4437053124, more than 32 bits hold. The LZW code 300 comes before the table has grown that
  // far.
  const std::pair<std::string, std::string> inputs[] = {
      {"/Filter /ASCIIHexDecode", "6x"},
      {"/Filter /ASCII85Decode", "9jqo{"},
      {"/Filter /ASCII85Decode", "9jzqo"},
      {"/Filter /ASCII85Decode", "uuuuu"},
      {"/Filter /LZWDecode", nine_bit_codes({256, 65, 300, 257})},
      {"/Filter /LZWDecode", nine_bit_codes({256, 300, 257})},
  };
  for (const auto& [entries, data] : inputs) EXPECT_EQ(decode(entries, data).code, kTavPdfSyntax) << data;
  // The data "xyzxyz" have no valid zlib header: 78 79 is 30841, which 31 does not divide. Plain
  // Flate therefore ends in kTavPdfDamaged, and the other codes for Flate show that the parameters
  // are judged before the data.
  const std::pair<std::string, int> cases[] = {
      {"/Filter [/ASCIIHexDecode /FlateDecode]", kTavPdfUnsupported},
      {"/Filter 5", kTavPdfUnsupported},
      {"/Filter /FlateDecode", kTavPdfDamaged},
      {"/Filter /FlateDecode /DecodeParms 5", kTavPdfType},
      {"/Filter /FlateDecode /DecodeParms << /Predictor /Up >>", kTavPdfType},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 4 >>", kTavPdfUnsupported},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 7 >>", kTavPdfUnsupported},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >>", kTavPdfValue},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns (5) >>", kTavPdfType},
      {"/Filter /DCTDecode", kTavPdfKeyMissing},
      {"/Filter /DCTDecode /Width 2.5", kTavPdfType},
      {"/Filter /CCITTFaxDecode /Width 8", kTavPdfKeyMissing},
      {"/Filter /CCITTFaxDecode /Width 8 /Height 8 /DecodeParms << /K 1 >>", kTavPdfUnsupported},
      {"/Filter /CCITTFaxDecode /Width 8 /Height 8 /DecodeParms << /K -1 /EncodedByteAlign true >>",
       kTavPdfUnsupported},
      {"/Filter /JBIG2Decode /Width 8 /Height 8", kTavPdfUnsupported},
      {"/Filter /JPXDecode /Width 8", kTavPdfKeyMissing},
  };
  for (const auto& [entries, expected] : cases) EXPECT_EQ(decode(entries, "xyzxyz").code, expected) << entries;
}

TEST(PdfFilter, ImageFiltersRecordTheirCompressionCodes) {
  // A negative K gives the 2D code; 0, an absent K or one that is not a number gives 1D.
  // DecodeParms may also be an array around the dictionary.
  const std::pair<std::string, int> cases[] = {
      {"/Filter /DCTDecode /Width 8", kPdfCompressionDCT},
      {"/Filter /CCITTFaxDecode /Width 8 /Height 8", kPdfCompressionCCITT1D},
      {"/Filter /CCITTFaxDecode /Width 8 /Height 8 /DecodeParms << /K 0 >>", kPdfCompressionCCITT1D},
      {"/Filter /CCITTFaxDecode /Width 8 /Height 8 /DecodeParms [<< /K -1 >>]", kPdfCompressionCCITT2D},
      {"/Filter /CCITTFaxDecode /Width 8 /Height 8 /DecodeParms << /K /x >>", kPdfCompressionCCITT1D},
  };
  for (const auto& [entries, expected] : cases) {
    Decoded d = decode(entries, "coded");
    EXPECT_EQ(d.code, 0) << entries;
    EXPECT_EQ(d.compression, expected) << entries;
    EXPECT_EQ(d.bytes, "coded") << entries;  // the data stay coded
  }
}

TEST(PdfFilter, LzwFixtureAndEncodedStreams) {
  // 258 is the first string added after a clear, here A followed by B, so the codes 65, 66, 258
  // give "ABAB".
  EXPECT_EQ(decode("/Filter /LZWDecode", nine_bit_codes({256, 65, 66, 258, 257})).bytes, "ABAB");
  // Repeated data runs the table full (12-bit codes); random data too; both with and without clears.
  std::string repetitive;
  for (int i = 0; i < 30000; ++i) repetitive += static_cast<char>('a' + (i * i) % 7);
  for (const std::string& data : {repetitive, random_bytes(20000, 3), random_bytes(50000, 4, 3)}) {
    for (int clear : {0, 1000}) {
      Decoded d = decode("/Filter /LZWDecode", lzw_encode(data, clear));
      EXPECT_EQ(d.code, 0);
      EXPECT_EQ(d.bytes, data) << data.size() << " " << clear;
    }
  }
}

TEST(PdfFilter, FlateStreamsWholeTruncatedAndPredicted) {
  std::string data = random_bytes(30000, 7, 16);
  std::string z = deflate(data);
  Decoded whole = decode("/Filter /FlateDecode", z);
  EXPECT_EQ(whole.code, 0);
  EXPECT_EQ(whole.bytes, data);
  // A truncated stream ends without its last, unfinished buffer.
  Decoded cut = decode("/Filter /FlateDecode", z.substr(0, z.size() / 2));
  EXPECT_EQ(cut.code, 0);
  EXPECT_EQ(cut.bytes.size() % 4096, 0u);
  EXPECT_EQ(cut.bytes, data.substr(0, cut.bytes.size()));
  EXPECT_EQ(decode("/Filter /FlateDecode /DecodeParms << /Colors 3 >>", z).bytes, data);
  // A stream needing a preset dictionary cannot go on.
  EXPECT_EQ(decode("/Filter /FlateDecode", std::string("\x78\xBB\x00\x00\x00\x01", 6)).code, kTavPdfDamaged);
}

TEST(PdfFilter, PngPredictorsMatchTheReferenceModel) {
  struct Case {
    int colors, bpc, columns;
    std::size_t bpp;
  };
  // bpp is colors times bpc in whole bytes but at least 1, so 1-bit pixels also use 1. Twenty
  // 1-bit columns make rows of (20 + 7) / 8 = 3 bytes.
  const Case cases[] = {{1, 8, 5, 1}, {3, 8, 7, 3}, {1, 16, 6, 2}, {4, 8, 3, 4}, {1, 1, 20, 1}, {2, 4, 9, 1}};
  for (const Case& c : cases) {
    std::size_t row_bytes = (static_cast<std::size_t>(c.colors * c.bpc * c.columns) + 7) / 8;
    std::string raw = random_bytes(row_bytes * 23, static_cast<unsigned>(c.columns));
    std::string parms = " /DecodeParms << /Predictor 12 /Colors " + std::to_string(c.colors) + " /BitsPerComponent " +
                        std::to_string(c.bpc) + " /Columns " + std::to_string(c.columns) + " >>";
    // The parameters name predictor 12, but the rows cycle through all five types, so the tag byte
    // of each row has to decide how it is restored.
    std::string coded = png_encode(raw, row_bytes, c.bpp);
    Decoded d = decode("/Filter /FlateDecode" + parms, deflate(coded));
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.bytes, raw) << c.colors << "x" << c.bpc;
    // A row begun when the data end is not handed out.
    Decoded cut = decode("/Filter /FlateDecode" + parms, deflate(coded.substr(0, coded.size() - 2)));
    EXPECT_EQ(cut.bytes, raw.substr(0, raw.size() - row_bytes));
  }
  // Up-predicted cross-reference rows of five bytes.
  std::string rows = std::string("\x02\x01\x00\x00\x00\x10", 6) + std::string("\x02\x00\x00\x00\x00\x05", 6);
  EXPECT_EQ(decode("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>", deflate(rows)).bytes,
            std::string("\x01\x00\x00\x00\x10\x01\x00\x00\x00\x15", 10));
  // The row tag 5 is no PNG filter type; those run from 0 to 4.
  EXPECT_EQ(decode("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1 >>", deflate("\x05\x01")).code,
            kTavPdfDamaged);
}

TEST(PdfFilter, TiffPredictorAddsTheLeftPixel) {
  // Two rows of two 3-byte pixels. The second row's first pixel stays 10 20 30, because nothing is
  // carried over from the row before; in its second pixel 10 + FF wraps to 0F.
  std::string coded = std::string("\x01\x02\x03\x01\x01\x01\x10\x20\x30\xFF\x00\x01", 12);
  Decoded d = decode("/Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >>", lzw_encode(coded));
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.bytes, std::string("\x01\x02\x03\x02\x03\x04\x10\x20\x30\x0F\x20\x31", 12));
}

TEST(PdfFilter, DecodedBytesPerStreamAreCapped) {
  // About 300 MB of zeros in a few hundred kilobytes.
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  std::string zeros(1 << 20, '\0'), out;
  std::string buffer(1 << 16, '\0');
  for (int i = 0; i < 300; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    int flush = i == 299 ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that more is waiting, so zlib is called again with the same
    // flush value until it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string file = "<< /Filter /FlateDecode /Length " + std::to_string(out.size()) + " >>\nstream\n" + out;
  OpenFile f(file);
  std::uint64_t total = 0;
  int code = run_on_file([&](PdfSource* s) {
    PdfObject* o = tavpdf_parse_object(s);
    static unsigned char block[1 << 16];
    for (;;) {
      std::size_t n = tavpdf_source_read(o->stream, block, sizeof block);
      if (n == 0) break;
      total += n;
    }
  });
  // Reaching the cap is an error and not a quiet end, so shortened data cannot pass for the whole
  // stream.
  EXPECT_EQ(code, kTavPdfDamaged);
  EXPECT_LE(total, kPdfMaxDecodedBytes);
  EXPECT_EQ(tavpdf_pool_free_count(), kPdfBlockCount);  // the inflater's memory went with its arena
}

}  // namespace
