// The PDF reader core's stream filters on arbitrary data: the first byte picks the filter and
// the predictor. Every run answers a known code and frees everything; Flate without a predictor
// gives exactly what zlib gives; predicted output comes in whole rows.
#include <zlib.h>

#include <string>

#include "fuzz/pdf_fuzz.h"
#include "tav/formats/pdf/detail/pdf_internal.h"

using namespace tav::detail;

namespace {

const char* const kFilters[] = {"/ASCIIHexDecode", "/ASCII85Decode", "/RunLengthDecode", "/FlateDecode", "/LZWDecode"};

// zlib's own output for the data, and whether the stream ended properly.
bool zlib_reference(const std::uint8_t* data, std::size_t size, std::string* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  unsigned char buffer[4096];
  int r = Z_OK;
  while (r == Z_OK && out->size() < (std::size_t{64} << 20)) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    r = inflate(&z, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    if (r == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  int filter = data[0] % 5;
  int predictor = (data[0] >> 3) % 4;  // 0 none, 1 TIFF, 2 PNG, 3 PNG of 16-bit samples
  int columns = 1 + data[1] % 16;
  int colors = 1 + (data[1] >> 4) % 4;
  const std::uint8_t* body = data + 2;
  std::size_t length = size - 2;
  std::string parms;
  std::size_t row_bytes = 0;
  if (predictor && filter >= 3) {
    int bpc = predictor == 3 ? 16 : 8;
    parms = " /DecodeParms << /Predictor " + std::string(predictor == 1 ? "2" : "13") + " /Colors " +
            std::to_string(colors) + " /BitsPerComponent " + std::to_string(bpc) + " /Columns " +
            std::to_string(columns) + " >>";
    row_bytes = static_cast<std::size_t>(colors * columns * bpc / 8);
  }
  std::string file = "<< /Filter " + std::string(kFilters[filter]) + parms + " /Length " + std::to_string(length) +
                     " >>\nstream\n" + std::string(reinterpret_cast<const char*>(body), length) + "\nendstream\n";
  fuzz_write_file(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  FUZZ_CHECK(tavpdf_open(fuzz_pdf_path().c_str()) == 0);
  std::string out;
  int code = tavpdf_protect([&] {
    PdfState& st = tavpdf_state();
    st.file_source = tavpdf_file_source(0, -1);
    PdfObject* o = tavpdf_parse_object(st.file_source);
    FUZZ_CHECK(o->type == kPdfStream);
    unsigned char block[4096];
    while (std::size_t n = tavpdf_source_read(o->stream, block, sizeof block)) {
      out.append(reinterpret_cast<char*>(block), n);
      FUZZ_CHECK(out.size() <= kPdfMaxDecodedBytes);
    }
    tavpdf_source_release(o->stream);
  });
  FUZZ_CHECK(fuzz_pdf_known_code(code));
  if (code != 0) FUZZ_CHECK(tavpdf_pool_free_count() == kPdfBlockCount);
  if (code == 0 && filter == 0) FUZZ_CHECK(out.size() <= length / 2 + 1);
  if (code == 0 && filter == 1) FUZZ_CHECK(out.size() <= length / 5 * 4 + 4 * length);
  if (code == 0 && row_bytes) FUZZ_CHECK(out.size() % row_bytes == 0);
  if (code == 0 && filter == 3 && !row_bytes) {
    std::string reference;
    if (zlib_reference(body, length, &reference)) FUZZ_CHECK(out == reference);
  }
  FUZZ_CHECK(tavpdf_close() == 0);
  return 0;
}
