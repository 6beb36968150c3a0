// Run lists from outside through the MH, MR and MMR encoders: lines out of order, past the
// width or cut short are refused, and no read passes the line size the encoder gave. A page
// coded to its end decodes, with the same options, to the pixels of the lines given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/memory_storage.h"
#include "tav/core/color_type.h"
#include "tav/core/status.h"

namespace {

// Delivers the fuzz bytes as run-list lines: a length byte (in pairs), then that many bytes.
class BytesLines : public TavRead {
 public:
  BytesLines(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height)
      : data_(data), size_(size) {
    header_.width = width;
    header_.height = height;
    header_.bits_per_sample = 1;
    header_.samples_per_pixel = 1;
    header_.encode_type = kTavRLE;
    header_.color_type = TavColorType::s_gray_reverse();
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (at_ >= size_) return 0;
    std::size_t n = std::size_t{data_[at_++]} * 8;
    if (n > size_ - at_) n = size_ - at_;
    if (n > static_cast<std::size_t>(line_size())) n = static_cast<std::size_t>(line_size());
    std::memcpy(line, data_ + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  void reset() override { at_ = 0; }
  int line_size() const override { return 2048; }

 private:
  TavHeader header_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The pixels of a run list, one packed row.
std::vector<std::uint8_t> row_of(const std::uint8_t* runs, int bytes, std::int32_t width) {
  std::vector<std::int32_t> list(static_cast<std::size_t>(bytes) / 4 + 2, -1);
  if (bytes > 0) std::memcpy(list.data(), runs, static_cast<std::size_t>(bytes));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(*tav_rle_row_bytes(width)));
  tav_rle_decode_line(list.data(), bytes, row.data(), width);
  return row;
}

// Decodes a whole coded page with the decoder of the coder and its options.
std::vector<std::vector<std::uint8_t>> decode(const std::vector<std::uint8_t>& coded, int coder, std::int32_t width,
                                              std::int32_t height, const TavMHOption& mh, const TavMROption& mr,
                                              const TavMMROption& mmr) {
  ByteArrayInputStorage storage(coded.data(), static_cast<std::int32_t>(coded.size()));
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = coder == 0 ? kTavMH : coder == 1 ? kTavMR : kTavMMR;
  TavReadCode* code = TavReadCode::create(&storage, h, 0);
  TavRoot* dec = coder == 0   ? static_cast<TavRoot*>(TavDecodeMH::create(code, &mh))
                 : coder == 1 ? static_cast<TavRoot*>(TavDecodeMR::create(code, &mr))
                              : static_cast<TavRoot*>(TavDecodeMMR::create(code, &mmr));
  FUZZ_CHECK(dec != nullptr);
  TavRead* r = tav_as_read(dec);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  std::vector<std::vector<std::uint8_t>> rows;
  for (int n; (n = r->read(line.data())) != 0;) rows.push_back(row_of(line.data(), n, width));
  dec->end();
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::int32_t width = 1 + ((data[0] | (data[1] << 8)) & 0x1FFF);
  const std::int32_t height = data[2] & 0x3F;
  const std::uint8_t flags = data[3];
  data += 4;
  size -= 4;
  const TavMHOption mh(flags & 1, 0, flags >> 1 & 1, 0, flags >> 2 & 1);
  const TavMROption mr(flags & 1, 0, 0, flags >> 2 & 1, static_cast<std::int8_t>(flags) >> 4);
  const TavMMROption mmr(flags & 1, 0);
  for (int coder = 0; coder < 3; ++coder) {
    auto* src = new BytesLines(data, size, width, height);
    TavRoot* enc = nullptr;
    try {
      enc = coder == 0   ? TavEncodeMH::create(src, &mh)
            : coder == 1 ? TavEncodeMR::create(src, &mr)
                         : TavEncodeMMR::create(src, &mmr);
      if (!enc) {
        src->end();
        continue;
      }
      TavRead* r = tav_as_read(enc);
      const int line_size = r->line_size();
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(line_size) + 16, 0xEE);
      std::vector<std::uint8_t> coded;
      for (int n; (n = r->read(buffer.data())) != 0;) {
        if (n < 0 || n > line_size || buffer[static_cast<std::size_t>(line_size)] != 0xEE) std::abort();
        coded.insert(coded.end(), buffer.begin(), buffer.begin() + n);
      }
      enc->end();
      enc = nullptr;
      // The lines the encoder took, as pixels.
      std::vector<std::vector<std::uint8_t>> given;
      BytesLines lines(data, size, width, height);
      std::vector<std::uint8_t> runs(static_cast<std::size_t>(lines.line_size()));
      for (int y = 0; y < height; ++y) {
        const int n = lines.read(runs.data());
        given.push_back(row_of(runs.data(), n, width));
      }
      FUZZ_CHECK(decode(coded, coder, width, height, mh, mr, mmr) == given);
    } catch (const TavStatus&) {
      // a refused line: the stream ends with the error
    }
    if (enc) enc->end();
  }
  return 0;
}
