// Rows of the status centre's observer and of the foreign-format readers' entries that take no
// parsed header: the probes over storages of no format, the readers handed no header, and the
// BMP decoders over links of every kind.
#include <limits>
#include <memory>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

// Storages of no format: empty, one byte, bytes that follow none.
std::vector<std::uint8_t> no_format(int variant) {
  // Any variant other than 0 and 1 falls through to the 2048-byte pattern, so callers with more
  // than three variants have to reduce the number first.
  if (variant == 0) return {};
  if (variant == 1) return {0x00};
  std::vector<std::uint8_t> b(2048);
  // The bytes run 7, 60, 113, 166, 219 and then 16, since 272 wraps at 256. As 53 is odd, each
  // stretch of 256 bytes holds every byte value once. The pattern is the same on each run and
  // starts with neither the BMP nor the PNG signature.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 53 + 7);
  return b;
}

// A call over a storage of no format and every extreme page number.
Row paged(std::string factory, std::string form, std::function<TavRoot*(InputStorage*, std::int32_t)> make) {
  Row r = make_row(std::move(factory), std::move(form), {{}});
  r.values = extreme_values();
  // One variant for each storage that no_format makes, so each page number can be tried on all
  // three.
  r.variants = 3;
  r.call = [make](const Call& c) {
    // The page keeps the low 32 bits of the value, so negative pages reach the factory as well as
    // zero and very large ones.
    const auto page = static_cast<std::int32_t>(c.value);
    return over_storage(no_format(c.variant), [&](InputStorage* s) { return make(s, page); });
  };
  return r;
}

// A reader handed no header, over a storage of no format.
Row headerless(std::string factory, std::string form, std::function<TavRoot*(InputStorage*)> make) {
  Row r = make_row(std::move(factory), std::move(form), {{}});
  // No values are set, since there is no number to vary: the three storages are the whole
  // difference between the calls.
  r.variants = 3;
  r.call = [make](const Call& c) { return over_storage(no_format(c.variant), make); };
  return r;
}

// A page that may be there: a storage of no format has none, and nothing is said of it.
bool a_page(const Call& c) { return c.value > 0 && c.value <= std::numeric_limits<std::int32_t>::max(); }

}  // namespace

// Factories that give a TavRoot go through one, paged or headerless. Those that give another type,
// namely TavObserver, TavImageInfo and TavMRCCanvas, have their row written out, because the
// product then needs a deleter of its own type.
void add_formats_rows(std::vector<Row>& v) {
  {
    Row r = make_row("TavObserver", "", {{}});
    r.call = [](const Call&) {
      // The factory takes no argument, so the row needs neither values nor variants, and the
      // deleter is all that the product has to know about the object.
      return Product::of_object<TavObserver>(TavObserver::create(), [](TavObserver* o) { delete o; });
    };
    v.push_back(r);
  }
  // This decoder and the three rows after it take an ordinary link and not a storage, so they are
  // tried over links, most of which hold no BMP data.
  v.push_back(one("TavDecodeWinRLE8", "", [](TavRoot* l) { return TavDecodeWinRLE8::create(l); }));
  v.push_back(one("TavDecodeWinRLE4", "top down", [](TavRoot* l) { return TavDecodeWinRLE4::create(l, true); }));
  // The masks take 5, 6 and 5 bits and together cover 0xFFFF without overlap. A pixel of 0xFFE0
  // has red 31, green 63 and blue 0, which is full yellow.
  v.push_back(one("TavUnpackPixel16To24", "565",
                  [](TavRoot* l) { return TavUnpackPixel16To24::create(l, 0xF800, 0x07E0, 0x001F); }));
  // A mask of zero has no lowest set bit, so a shift or a width worked out from it needs a case of
  // its own.
  v.push_back(
      one("TavUnpackPixel16To24", "no masks", [](TavRoot* l) { return TavUnpackPixel16To24::create(l, 0, 0, 0); }));

  {
    Row r = make_row("TavImageInfo", "pages", {{}});
    r.values = extreme_values();
    r.variants = 3;
    r.call = [](const Call& c) {
      // The storage is built on the vector's pointer and size, so the vector has to live as long
      // as the storage. For variant 0 the size is 0 and the pointer may be null.
      auto data = std::make_shared<std::vector<std::uint8_t>>(no_format(c.variant));
      auto storage = std::make_shared<ByteArrayInputStorage>(data->data(), static_cast<std::int32_t>(data->size()));
      TavImageInfo* info = TavImageInfo::create(storage.get(), static_cast<std::int32_t>(c.value));
      // The deleter captures the storage and the bytes although it uses neither. That keeps both
      // alive until the object has been deleted; without the capture they would go when this call
      // returns.
      return Product::of_object<TavImageInfo>(info, [storage, data](TavImageInfo* i) { delete i; });
    };
    // a_page covers values from 1 to 2147483647. Zero and negative pages fall outside it, so a
    // null for them is not excused in this way.
    r.quiet_null = a_page;
    v.push_back(r);
  }
  // Unlike the row above, this one and the next leave quiet_null as make_row set it.
  v.push_back(
      paged("TavReadRaster", "pages", [](InputStorage* s, std::int32_t p) { return TavReadRaster::create(s, p); }));
  v.push_back(paged("TavReadPDF", "pages", [](InputStorage* s, std::int32_t p) { return TavReadPDF::create(s, p); }));
  {
    // A storage with no path is no PDF it can list.
    Row r = paged("TavReadPDFToMRCCanvasImpl", "pages",
                  [](InputStorage* s, std::int32_t p) -> TavRoot* { return TavReadPDFToMRCCanvasImpl::create(s, p); });
    // paged returns a finished row, so the predicate can be added before the row is stored. Once
    // pushed, v holds a copy that a change to r would not reach.
    r.quiet_null = a_page;
    v.push_back(r);
  }

  {
    // A list and its data: storages of no format in both places, and a missing data storage.
    Row r = make_row("TavReadIMTToMRCCanvas", "of no list", {{}});
    // Three variants for the lists of no_format and a fourth for the missing data storage.
    r.variants = 4;
    r.call = [](const Call& c) {
      static const std::vector<std::uint8_t> data(64, 0x5A);
      // Variant 3 wraps to 0, so the missing data storage is tried together with the empty list.
      auto list = std::make_shared<std::vector<std::uint8_t>>(no_format(c.variant % 3));
      auto ls = std::make_shared<ByteArrayInputStorage>(list->data(), static_cast<std::int32_t>(list->size()));
      auto ds = std::make_shared<ByteArrayInputStorage>(data.data(), static_cast<std::int32_t>(data.size()));
      TavMRCCanvas* canvas = TavReadIMTToMRCCanvas::create(ls.get(), c.variant == 3 ? nullptr : ds.get());
      // The list's bytes and both storages are captured to outlive the canvas. The data bytes are
      // static and need no capture.
      return Product::of_object<TavMRCCanvas>(canvas, [list, ls, ds](TavMRCCanvas* m) { delete m; });
    };
    v.push_back(r);
  }
  // The cast gives the null the type of a parsed header and so names that form of create, not the
  // one with a page number used further up.
  v.push_back(headerless("TavReadPDF", "no header", [](InputStorage* s) {
    return TavReadPDF::create(s, static_cast<const TavReadPDFHeader*>(nullptr));
  }));
  // From here to the end the header is null and the other arguments are constants, so a factory
  // has to notice the missing header before it reads a field from it, whichever storage it is
  // given.
  v.push_back(
      headerless("TavReadDIB", "no header", [](InputStorage* s) { return TavReadDIB::create(s, nullptr, false); }));
  v.push_back(
      headerless("TavReadBMP", "no header", [](InputStorage* s) { return TavReadBMP::create(s, nullptr, true); }));
  v.push_back(headerless("TavReadDIBRaw", "no header",
                         [](InputStorage* s) { return TavReadDIBRaw::create(s, nullptr, false); }));
  v.push_back(
      headerless("TavReadDIBRLE", "no header", [](InputStorage* s) { return TavReadDIBRLE::create(s, nullptr); }));
  v.push_back(headerless("TavReadCALSRaster", "no header",
                         [](InputStorage* s) { return TavReadCALSRaster::create(s, nullptr, 0); }));
  v.push_back(headerless("TavReadCALSRasterAndConvertToRLE", "no header",
                         [](InputStorage* s) { return TavReadCALSRasterAndConvertToRLE::create(s, nullptr, 0); }));
  v.push_back(headerless("TavReadEdmicsRLC", "no header",
                         [](InputStorage* s) { return TavReadEdmicsRLC::create(s, nullptr); }));
  v.push_back(headerless("TavReadEdmicsMMR", "no header",
                         [](InputStorage* s) { return TavReadEdmicsMMR::create(s, nullptr); }));
  v.push_back(headerless("TavReadEdmicsRLCAndConvertToRLE", "no header",
                         [](InputStorage* s) { return TavReadEdmicsRLCAndConvertToRLE::create(s, nullptr); }));
  v.push_back(headerless("TavReadEdmicsMMRAndConvertToRLE", "no header",
                         [](InputStorage* s) { return TavReadEdmicsMMRAndConvertToRLE::create(s, nullptr); }));
  v.push_back(
      headerless("TavReadExifTIFF", "no header", [](InputStorage* s) { return TavReadExifTIFF::create(s, nullptr); }));
  v.push_back(headerless("TavReadExif", "no header", [](InputStorage* s) { return TavReadExif::create(s, nullptr); }));
  v.push_back(headerless("TavReadPNG", "no header", [](InputStorage* s) { return TavReadPNG::create(s, nullptr); }));
  // The two narrower PNG readers can be created directly, without passing through TavReadPNG, so
  // the row above tells nothing about how they treat a null header. The Sun raster rows below are
  // split in the same way.
  v.push_back(headerless("TavReadPNGNonInterlaced", "no header",
                         [](InputStorage* s) { return TavReadPNGNonInterlaced::create(s, nullptr); }));
  v.push_back(headerless("TavReadPNGInterlaced", "no header",
                         [](InputStorage* s) { return TavReadPNGInterlaced::create(s, nullptr); }));
  v.push_back(
      headerless("TavReadSunras", "no header", [](InputStorage* s) { return TavReadSunras::create(s, nullptr); }));
  v.push_back(headerless("TavReadSunrasRaw", "no header",
                         [](InputStorage* s) { return TavReadSunrasRaw::create(s, nullptr); }));
  v.push_back(headerless("TavReadSunrasEncode", "no header",
                         [](InputStorage* s) { return TavReadSunrasEncode::create(s, nullptr); }));
}

}  // namespace factories
