// Rows of the core and the bi-level coding.
#include <limits>
#include <memory>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

// Moves the bytes into over_storage and wraps make in a lambda that is declared to return
// TavRoot*, so a caller's lambda may return a pointer to a derived reader and still fit. make is
// held by reference, so it has to be called before this function returns.
template <class Make>
Product over_bytes(std::vector<std::uint8_t> bytes, Make make) {
  return over_storage(std::move(bytes), [&make](InputStorage* s) -> TavRoot* { return make(s); });
}

// Takes 64-bit sizes so that a row can pass its value straight in. The casts keep the low 32 bits,
// so 4294967341 (2^32 + 45) arrives as a width of 45. The fields not set here, the encode type
// among them, stay as TavHeader's default constructor leaves them.
TavHeader gray_header(std::int64_t width, std::int64_t height) {
  TavHeader h;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.color_type = TavColorType::s_gray();
  return h;
}

// A header of each kind of line, for the readers of storages.
std::vector<TavHeader> reader_headers() {
  // The order matters, because callers pick a header by index: 0 to 3 are 1, 8, 16 and 32 bits, 4
  // to 7 are MMR, RLE, PackBits and JPEG, and 8 is RGB. That makes nine headers, and a new one
  // changes the variant count of the rows that use them.
  std::vector<TavHeader> v;
  for (int bits : {1, 8, 16, 32}) {
    TavHeader h = gray_header(45, 17);
    h.bits_per_sample = bits;
    v.push_back(h);
  }
  for (std::int32_t encode : {kTavMMR, kTavRLE, kTavPackBits, kTavJPEG}) {
    TavHeader h = gray_header(45, 17);
    // JPEG codes samples of 8 bits here, while the other three encodings describe 1-bit lines.
    h.bits_per_sample = encode == kTavJPEG ? 8 : 1;
    h.encode_type = encode;
    v.push_back(h);
  }
  TavHeader rgb = gray_header(45, 17);
  // bits_per_sample stays at 8 from gray_header, so a packed line of this header is 45 x 3 = 135
  // bytes.
  rgb.samples_per_pixel = 3;
  rgb.color_type = TavColorType::s_rgb();
  v.push_back(rgb);
  return v;
}

// A row over no link: a storage of bytes, a header of each kind and the extreme values.
Row storage_row(std::string factory, std::string form,
                std::function<TavRoot*(InputStorage*, const TavHeader&, std::int64_t)> make) {
  // The doubled braces give one set of inputs that holds no link, which is not the same as giving
  // no set.
  Row r = make_row(std::move(factory), std::move(form), {{}});
  r.values = extreme_values();
  static const std::size_t kSizes[] = {0, 1, 4096};
  // Nine headers by three sizes make 27 variants. The 3 has to agree with the length of kSizes and
  // with the division and remainder in the call, or the header index runs past the end.
  r.variants = static_cast<int>(reader_headers().size() * 3);
  r.call = [make](const Call& c) {
    // The variant picks the header kind and the storage's size.
    const TavHeader h = reader_headers()[static_cast<std::size_t>(c.variant / 3)];
    // Variant 14, for example, takes header 14 / 3 = 4, the MMR one, and size 14 % 3 = 2, which is
    // 4096 bytes.
    return over_bytes(std::vector<std::uint8_t>(kSizes[c.variant % 3], 0x5A),
                      [&](InputStorage* s) { return make(s, h, c.value); });
  };
  return r;
}

}  // namespace

// Appends to v and leaves the rows already in it alone. Several factories have more than one row
// under the same name, and the second argument, the form, tells them apart, as with "mode" and "n"
// of TavDivide.
void add_core_rows(std::vector<Row>& v) {
  {
    // Variant 0 reads 64 bytes at the extreme widths; variant 1 has an input that makes no storage.
    struct NoStorage {
      // The one member the reader template needs from this source type in order to compile. The
      // null makes creation go on without any storage to read.
      InputStorage* make_storage() const { return nullptr; }
    };
    Row r = make_row("TavInputCreatingRead", "over bytes", {{}});
    r.values = extreme_values();
    r.variants = 2;
    r.call = [](const Call& c) {
      // Static, because the source below carries a bare pointer to these bytes and the product can
      // outlive this call.
      static const std::vector<std::uint8_t> bytes(64, 0x3C);
      const TavHeader h = gray_header(c.value, 17);
      if (c.variant == 1)
        return Product::of(TavInputCreatingRead<NoStorage, TavReadRaw>::create(NoStorage{}, h, 45, false, false));
      const ByteArraySource source{bytes.data(), static_cast<std::int32_t>(bytes.size())};
      // The value serves twice, as the width in the header and as the argument after it, so the
      // two grow together. A value of 45 describes 45 x 17 = 765 bytes, far more than the 64 that
      // are there.
      return Product::of(TavInputCreatingRead<ByteArraySource, TavReadRaw>::create(source, h, static_cast<int>(c.value),
                                                                                   false, false));
    };
    v.push_back(r);
  }
  // The mode varies while n is held at 8. The next row holds the mode at 2 and varies n, so a
  // failure points to one argument.
  v.push_back(one_value("TavDivide", "mode", {Kind::gray8, Kind::runs}, [](TavRoot* l, std::int64_t m) -> TavRoot* {
    return TavDivide::create(l, static_cast<int>(m), 8);
  }));
  v.push_back(
      one_value("TavDivide", "n", {Kind::gray8, Kind::runs, Kind::no_lines},
                [](TavRoot* l, std::int64_t n) -> TavRoot* { return TavDivide::create(l, 2, static_cast<int>(n)); }));
  v.push_back(one("TavDivideReader", "of a link that is no divide",
                  [](TavRoot* l) -> TavRoot* { return TavDivideReader::create(l); }));
  v.push_back(one("TavDivideNoBuffer", "", [](TavRoot* l) -> TavRoot* { return TavDivideNoBuffer::create(l); }));
  v.push_back(one("TavDivideOneBuffer", "", [](TavRoot* l) -> TavRoot* { return TavDivideOneBuffer::create(l); }));
  v.push_back(one_value("TavDivideNBuffer", "n", {Kind::gray8, Kind::runs}, [](TavRoot* l, std::int64_t n) -> TavRoot* {
    return TavDivideNBuffer::create(l, static_cast<int>(n));
  }));
  v.push_back(one("TavDivideFullBuffer", "", [](TavRoot* l) -> TavRoot* { return TavDivideFullBuffer::create(l); }));
  v.push_back(one("TavDividePageBuffer", "", [](TavRoot* l) -> TavRoot* { return TavDividePageBuffer::create(l); }));
  // The 64-bit value goes in without a cast here and in the next row, so any narrowing happens at
  // the factory's own parameter.
  v.push_back(one_value("TavNestedProcessRaw", "lines", {Kind::gray8, Kind::runs, Kind::mmr},
                        [](TavRoot* l, std::int64_t n) -> TavRoot* { return TavNestedProcessRaw::create(l, n); }));
  v.push_back(one_value("TavNestedProcessCode", "bytes", {Kind::gray8, Kind::runs, Kind::mmr},
                        [](TavRoot* l, std::int64_t n) -> TavRoot* { return TavNestedProcessCode::create(l, n); }));
  // The row above already hands in two of these kinds with extreme sizes. This one holds the size
  // at 1000 and pins the error to kBadInput, so that the refusal rests on the link and not on the
  // number.
  v.push_back(refusal("TavNestedProcessCode", "over lines", just({Kind::gray8, Kind::runs, Kind::bits1}),
                      tav::kBadInput,
                      [](const Call& c) { return Product::of(TavNestedProcessCode::create(c.links[0], 1000)); }));
  v.push_back(one_value("TavReinterpret", "width", {Kind::gray8, Kind::bits1, Kind::runs},
                        [](TavRoot* l, std::int64_t w) -> TavRoot* {
                          // Starting from the link's own header leaves the width as the single
                          // field that can disagree with the link's lines.
                          TavHeader h(l);
                          h.width = static_cast<std::int32_t>(w);
                          return TavReinterpret::create(l, h);
                        }));
  v.push_back(storage_row("TavReadRaw", "stride", [](InputStorage* s, const TavHeader& h, std::int64_t stride) {
    return TavReadRaw::create(s, h, static_cast<int>(stride), false, false);
  }));
  v.push_back(storage_row("TavReadRaw", "height", [](InputStorage* s, const TavHeader& h, std::int64_t height) {
    TavHeader x = h;
    x.height = static_cast<std::int32_t>(height);
    // The stride stays at 64 while the height varies. A line of 45 pixels takes 6 bytes at 1 bit
    // and 45 at 8 bits, which fit, but 90 at 16 bits, 135 as RGB and 180 at 32 bits, which do not.
    // Both outcomes are therefore met at ordinary heights too.
    return TavReadRaw::create(s, x, 64, true, false);
  }));
  v.push_back(storage_row("TavReadRawDepth16", "width", [](InputStorage* s, const TavHeader& h, std::int64_t width) {
    TavHeader x = h;
    x.width = static_cast<std::int32_t>(width);
    // A stride of 128 bytes holds 64 samples of 16 bits, so for a 16-bit gray header a width of 65
    // is the first that no longer fits.
    return TavReadRawDepth16::create(s, x, 128, 1, false, false);
  }));
  // Apart from the encode type the arguments agree with each other: 45 pixels of 1 bit round up to
  // 6 bytes, and 17 such lines need 102 of the 4096 bytes. The coded header is thus the reason for
  // the refusal.
  v.push_back(refusal("TavReadRaw", "with a coded header", {{}}, tav::kBadInput, [](const Call&) {
    TavHeader h = gray_header(45, 17);
    h.bits_per_sample = 1;
    h.encode_type = kTavMMR;
    return over_bytes(std::vector<std::uint8_t>(4096),
                      [&](InputStorage* s) { return TavReadRaw::create(s, h, 6, false, false); });
  }));
  // The stride of 90 is right for 45 samples of 16 bits, and 17 x 90 = 1530 bytes are available,
  // so the 8 bits in the header are what has to be refused.
  v.push_back(refusal("TavReadRawDepth16", "with an 8-bit header", {{}}, tav::kBadInput, [](const Call&) {
    return over_bytes(std::vector<std::uint8_t>(4096), [](InputStorage* s) {
      return TavReadRawDepth16::create(s, gray_header(45, 17), 90, 1, false, false);
    });
  }));
  v.push_back(
      storage_row("TavInputOwningRead", "of TavReadRaw", [](InputStorage* s, const TavHeader& h, std::int64_t stride) {
        // The reader takes over a storage of its own, so the row's storage is only read from.
        static const std::vector<std::uint8_t> bytes(4096, 0x5A);
        // The row's storage decides only between empty and full: size 0 gives an empty storage,
        // while sizes 1 and 4096 both give 4096 bytes.
        std::unique_ptr<ByteArrayInputStorage> own(
            new ByteArrayInputStorage(bytes.data(), static_cast<std::int32_t>(s->size() > 0 ? bytes.size() : 0)));
        TavRoot* r = TavInputOwningRead<TavReadRaw>::create(own.get(), h, static_cast<int>(stride), false, false);
        // Ownership passes on success alone. On null, own still holds the storage and deletes it;
        // releasing it earlier would leak it on failure, and not releasing it after success would
        // delete it twice.
        if (r) own.release();
        return r;
      }));
  {
    // The caller's bytes hold stride x height, as the factory asks; strides no buffer holds are
    // not the caller's to give.
    Row r = make_row("TavReadRawFromByteArray", "stride", {{}});
    r.values = extreme_values();
    r.variants = static_cast<int>(reader_headers().size());
    r.call = [](const Call& c) {
      const TavHeader h = reader_headers()[static_cast<std::size_t>(c.variant)];
      // This bound comes before the multiplication, so that n cannot overflow. The second bound
      // then limits the buffer: with a height of 17, a stride of 61680 needs 1048560 bytes and is
      // tried, while 61681 needs 1048577 and is passed over.
      if (c.value < 0 || c.value > (1 << 20)) return Product::none();
      const std::int64_t n = c.value * h.height;
      if (n > (1 << 20)) return Product::none();
      // The reader is given a bare pointer, so the bytes need an owner that lasts beyond this
      // call. A shared pointer also lets the release function below be copied.
      auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(n), 0x33);
      Product p =
          Product::of(TavReadRawFromByteArray::create(bytes->data(), h, static_cast<int>(c.value), false, false));
      // The captured copy becomes the last owner once this call returns. The lambda is mutable
      // because reset() changes that copy.
      p.release_other = [bytes]() mutable { bytes.reset(); };
      return p;
    };
    v.push_back(std::move(r));
  }
  // A code reader's pieces are what its consumer takes them for, also under a raw header (the
  // chroma upsampler reads units so): its line size is not judged against the header's line.
  v.push_back(storage_row("TavReadCode", "piece size", [](InputStorage* s, const TavHeader& h, std::int64_t piece) {
    TavHeader coded = h;
    // Raw and run-list headers become PackBits, while MMR, PackBits and JPEG headers keep their
    // type, so the reader is handed a coded type each time.
    if (coded.encode_type == kTavRaw || coded.encode_type == kTavRLE) coded.encode_type = kTavPackBits;
    // The unsigned size before the header selects the form of create that takes a piece size. A
    // value of -1 arrives as 4294967295.
    return static_cast<TavRoot*>(TavReadCode::create(s, static_cast<std::uint32_t>(piece), coded, 0));
  }));
  v.push_back(storage_row("TavReadCode", "length", [](InputStorage* s, const TavHeader& h, std::int64_t length) {
    return static_cast<TavRoot*>(TavReadCode::create(s, h, static_cast<std::int32_t>(length), 0));
  }));
  // Leaving out the last argument selects a different form of create from the row above. The
  // headers go in as they are, with none turned into a coded type.
  v.push_back(storage_row("TavReadCode", "whole storage", [](InputStorage* s, const TavHeader& h, std::int64_t bits) {
    return static_cast<TavRoot*>(TavReadCode::create(s, h, static_cast<int>(bits)));
  }));
  // The expected error is kBadArgument, where the refusals above expect kBadInput: the piece size
  // of 0 is at fault here, under a header that is properly coded.
  v.push_back(refusal("TavReadCode", "with pieces of no bytes", {{}}, tav::kBadArgument, [](const Call&) {
    TavHeader h = gray_header(45, 17);
    h.encode_type = kTavMMR;
    return over_bytes({}, [&](InputStorage* s) { return static_cast<TavRoot*>(TavReadCode::create(s, 0, h, 0)); });
  }));
  v.push_back(one_value("TavWriteRaw", "stride", {Kind::gray8, Kind::gray16, Kind::runs, Kind::bits1},
                        [](TavRoot* l, std::int64_t stride) -> TavRoot* {
                          // The writer gets a pointer to this storage, so it has to outlive the
                          // product. The calls of this row share it, and a later one does not
                          // start from a fresh storage.
                          static MemoryOutputStorage out(4096);
                          return TavWriteRaw::create(l, &out, static_cast<int>(stride), false, false);
                        }));
  {
    Row r = one_value("TavWriteMemory", "size", {Kind::gray8, Kind::gray16, Kind::bits1, Kind::runs, Kind::mmr},
                      [](TavRoot* l, std::int64_t size) -> TavRoot* {
                        static std::vector<std::uint8_t> buffer(4096);
                        // The size told to the writer is capped at the buffer's length, so 100000
                        // becomes 4096. The cap works on the upper side alone, and -1 goes through
                        // as -1.
                        const int n = static_cast<int>(std::min<std::int64_t>(size, 4096));
                        return TavWriteMemory::create(l, buffer.data(), 90, n);
                      });
    v.push_back(std::move(r));
  }
  v.push_back(refusal("TavWriteMemory", "over run lists or code", just({Kind::runs, Kind::mmr, Kind::runs_n}),
                      tav::kBadInput, [](const Call& c) {
                        // The buffer has room for 65536 / 256 = 256 lines, so that lack of space
                        // is not what gets the link refused.
                        static std::vector<std::uint8_t> buffer(1 << 16);
                        return Product::of(TavWriteMemory::create(c.links[0], buffer.data(), 256, 1 << 16));
                      }));

  // Bi-level coding.
  v.push_back(one("TavDecodeMH", "", [](TavRoot* l) -> TavRoot* {
    // The decoder is given the option's address. A static object keeps that address valid for as
    // long as the product lives, and the same holds for the two options below.
    static const TavMHOption option(1, 0, 1, 0, 0);
    return TavDecodeMH::create(l, &option);
  }));
  v.push_back(one("TavDecodeMR", "", [](TavRoot* l) -> TavRoot* {
    static const TavMROption option(TavCCITTFlags{});
    return TavDecodeMR::create(l, &option);
  }));
  v.push_back(one("TavDecodeMMR", "", [](TavRoot* l) -> TavRoot* {
    static const TavMMROption option(1, 0);
    return TavDecodeMMR::create(l, &option);
  }));
  // From here down the factories take the link alone, so nothing but its kind varies. The decoders
  // are thereby also handed links that do not carry their code.
  v.push_back(one("TavEncodeMH", "", [](TavRoot* l) { return TavEncodeMH::create(l); }));
  v.push_back(one("TavEncodeMR", "", [](TavRoot* l) { return TavEncodeMR::create(l); }));
  v.push_back(one("TavEncodeMMR", "", [](TavRoot* l) { return TavEncodeMMR::create(l); }));
  v.push_back(one("TavPackBits", "", [](TavRoot* l) { return TavPackBits::create(l); }));
  v.push_back(one("TavUnPackBits", "", [](TavRoot* l) { return TavUnPackBits::create(l); }));
  v.push_back(one("TavDecodeRLCToRLE", "", [](TavRoot* l) { return TavDecodeRLCToRLE::create(l); }));
  v.push_back(one("TavByteDecode", "", [](TavRoot* l) { return TavByteDecode::create(l); }));
  v.push_back(one("TavEncodeRLE", "", [](TavRoot* l) { return TavEncodeRLE::create(l); }));
  v.push_back(one("TavDecodeRLE", "", [](TavRoot* l) { return TavDecodeRLE::create(l); }));
}

}  // namespace factories
