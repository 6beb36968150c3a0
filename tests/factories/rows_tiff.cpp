// Rows of the TIFF readers handed storages of no TIFF and no header, the writers over every kind
// of line, to a storage and through a page manager, and the page manager's counts.
#include <memory>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

// Variant 0 is an empty storage and variant 2 a plain pattern starting 3, 32, so it opens with no
// byte order mark. Variant 3 keeps the pattern after its first four bytes, so the big-endian
// offset in bytes 4 to 7 reads 119, 148, 177, 206, about two billion in a storage of 2048 bytes.
std::vector<std::uint8_t> no_tiff(int variant) {
  if (variant == 0) return {};
  if (variant == 1) return {'I', 'I', 42, 0};  // a byte order and the magic number, then nothing
  std::vector<std::uint8_t> b(2048);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 29 + 3);
  if (variant == 3) {
    b[0] = 'M';  // a header whose first IFD is far past the end
    b[1] = 'M';
    b[2] = 0;
    b[3] = 42;
  }
  return b;
}

Row headerless(std::string factory, std::string form, std::function<TavRoot*(InputStorage*)> make) {
  Row r = make_row(std::move(factory), std::move(form), {{}});
  // Has to match the variants no_tiff tells apart, 0 to 3.
  r.variants = 4;
  r.call = [make](const Call& c) { return over_storage(no_tiff(c.variant), make); };
  return r;
}

using Writer = std::function<TavRoot*(TavRead*, OutputStorage*, TavWriteTIFFMultiPageManager*)>;

// A writer over every kind of line: variant 0 to a storage, variant 1 through a page manager,
// which is finished once the writer is ended.
Row writer(std::string factory, std::string form, Writer make) {
  Row r = make_row(std::move(factory), std::move(form), each_kind());
  r.variants = 2;
  r.call = [make](const Call& c) {
    auto out = std::make_shared<MemoryOutputStorage>(1 << 12);
    auto* read = dynamic_cast<TavRead*>(c.links[0]);
    // Deleted, not finished, when the writer's factory raises.
    std::unique_ptr<TavWriteTIFFMultiPageManager> held;
    if (c.variant == 1) {
      held.reset(TavWriteTIFFMultiPageManager::create(out.get(), 0, 0x4949));
      // Without this, variant 1 would pass null for both the storage and the manager, and the
      // lambdas of the rows would take the manager overload with a null manager.
      if (!held) return Product{};
    }
    // Exactly one of storage and manager is non-null here, and the lambdas in add_tiff_rows pick
    // the create overload by testing the storage.
    Product p = Product::of(make(read, c.variant == 0 ? out.get() : nullptr, held.get()));
    // Ownership leaves held only once make has returned; from here on release_other must run for
    // the manager to be finished. Its closure captures out, though the body never names it, so
    // that the storage is still there when finish() is called.
    TavWriteTIFFMultiPageManager* manager = held.release();
    p.release_other = [out, manager] {
      if (manager) manager->finish();
    };
    return p;
  };
  return r;
}

}  // namespace

void add_tiff_rows(std::vector<Row>& v) {
  v.push_back(
      headerless("TavReadTIFF", "no header", [](InputStorage* s) { return TavReadTIFF::create(s, nullptr, 0); }));
  v.push_back(
      headerless("TavReadTIFF", "one IFD, no header", [](InputStorage* s) { return TavReadTIFF::create(s, nullptr); }));
  v.push_back(headerless("TavReadTIFFOneIFD", "no header",
                         [](InputStorage* s) { return TavReadTIFFOneIFD::create(s, nullptr); }));
  v.push_back(
      headerless("TavReadTIFFRaw", "no header", [](InputStorage* s) { return TavReadTIFFRaw::create(s, nullptr); }));
  v.push_back(headerless("TavReadAndDecodeTIFFCode", "no header",
                         [](InputStorage* s) { return TavReadAndDecodeTIFFCode::create(s, nullptr); }));
  v.push_back(
      headerless("TavReadTIFFMRC", "no header", [](InputStorage* s) { return TavReadTIFFMRC::create(s, nullptr, 0); }));

  {
    Row r = make_row("TavWriteTIFFMultiPageManager", "counts and byte orders", {{}});
    r.values = extreme_values();
    r.variants = 3;
    r.call = [](const Call& c) {
      auto out = std::make_shared<MemoryOutputStorage>(1 << 10);
      const auto n = static_cast<std::uint32_t>(c.value);
      const auto order = static_cast<std::int32_t>(c.value);
      // The swept value serves as the count in variants 0 and 2 and as the byte order in variant
      // 1, where the count stays 1; variant 2 also passes no storage.
      TavWriteTIFFMultiPageManager* m = nullptr;
      switch (c.variant) {
        case 0: m = TavWriteTIFFMultiPageManager::create(out.get(), n, 0x4949); break;
        case 1: m = TavWriteTIFFMultiPageManager::create(out.get(), 1, order); break;
        default: m = TavWriteTIFFMultiPageManager::create(nullptr, n, 0x4D4D); break;
      }
      // The manager is released through finish(), and the captured out keeps the storage alive
      // until then.
      return Product::of_object<TavWriteTIFFMultiPageManager>(m,
                                                              [out](TavWriteTIFFMultiPageManager* p) { p->finish(); });
    };
    v.push_back(r);
  }

  // Static because the rows keep using these options after this function has returned; it also
  // lets the captureless lambdas below name raw, mmr and packbits.
  static const TavWriteTIFFOption raw(200, 200, 0, 0, nullptr);
  static const TavWriteTIFFOption mmr(200, 200, 3, 0, nullptr);
  static const TavWriteTIFFOption packbits(200, 200, 10, 8, nullptr);
  struct Coded {
    const char* name;
    const TavWriteTIFFOption* option;
  };
  for (const Coded& k : {Coded{"raw", &raw}, Coded{"MMR", &mmr}, Coded{"PackBits", &packbits}}) {
    // Copied out so that the lambda holds the option's address by value; k and the list it refers
    // to are gone once the loop ends.
    const TavWriteTIFFOption* o = k.option;
    v.push_back(writer("TavWriteTIFF", k.name, [o](TavRead* l, OutputStorage* s, TavWriteTIFFMultiPageManager* m) {
      return s ? TavWriteTIFF::create(l, s, o) : TavWriteTIFF::create(l, m, o);
    }));
  }
  v.push_back(writer("TavWriteTIFFRaw", "", [](TavRead* l, OutputStorage* s, TavWriteTIFFMultiPageManager* m) {
    return s ? TavWriteTIFFRaw::create(l, s, &raw) : TavWriteTIFFRaw::create(l, m, &raw);
  }));
  v.push_back(writer("TavWriteTIFFCode", "", [](TavRead* l, OutputStorage* s, TavWriteTIFFMultiPageManager* m) {
    return s ? TavWriteTIFFCode::create(l, s, &mmr) : TavWriteTIFFCode::create(l, m, &mmr);
  }));
  v.push_back(writer("TavEncodeAndWriteTIFF", "", [](TavRead* l, OutputStorage* s, TavWriteTIFFMultiPageManager* m) {
    return s ? TavEncodeAndWriteTIFF::create(l, s, &packbits) : TavEncodeAndWriteTIFF::create(l, m, &packbits);
  }));

  // Not const, unlike the options above, and one object for both MRC rows and all their calls, so
  // a change made through the pointer would be seen by later calls.
  static TavWriteTIFFMRCOption mrc(0, 200, 200, 16, nullptr, nullptr, nullptr, 1, 1);
  v.push_back(writer("TavWriteTIFFMRC", "", [](TavRead* l, OutputStorage* s, TavWriteTIFFMultiPageManager* m) {
    return s ? TavWriteTIFFMRC::create(l, s, &mrc) : TavWriteTIFFMRC::create(l, m, &mrc);
  }));
  v.push_back(writer(
      "TavEncodeAndWriteTIFFMRC", "of a page", [](TavRead* l, OutputStorage* s, TavWriteTIFFMultiPageManager* m) {
        return s ? TavEncodeAndWriteTIFFMRC::create(l, s, &mrc) : TavEncodeAndWriteTIFFMRC::create(l, m, &mrc);
      }));
}

}  // namespace factories
