// Every writer over a storage that stops taking bytes after each byte count of a small page, and
// over one whose every seek in turn fails: the writer fails, and what the storage holds does not
// read back as a whole page (our reader refuses it or reports on the way). Options a writer can
// refuse are refused at create, before a byte is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/lines.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/rle_link.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/core/coding_option.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tiff/mrc_support.h"
#include "tiff/write_support.h"

using namespace writetest;

namespace {

// Takes `budget` bytes in all (patches of earlier bytes count too) and then no more; the seek
// numbered `failing_seek` (from 1) fails. Holds what it took.
class FailingStorage : public MemoryOutputStorage {
 public:
  FailingStorage(std::int64_t budget, std::int64_t failing_seek)
      : MemoryOutputStorage(4096), budget_(budget), failing_seek_(failing_seek) {}

  std::int32_t put(std::int32_t value) override {
    if (taken_ >= budget_) return -1;
    const std::int32_t v = MemoryOutputStorage::put(value);
    if (v >= 0) ++taken_;
    return v;
  }
  std::int32_t write(const void* src, std::int32_t n) override {
    const auto room = static_cast<std::int32_t>(std::clamp<std::int64_t>(budget_ - taken_, 0, n));
    const std::int32_t w = room > 0 ? MemoryOutputStorage::write(src, room) : 0;
    if (w > 0) taken_ += w;
    return w;
  }
  std::int32_t skip(std::int32_t n) override {
    if (seek_fails()) return 0;
    const std::int64_t extends = std::max<std::int64_t>(0, std::int64_t{tell()} + n - size());
    if (taken_ + extends > budget_) return 0;
    taken_ += extends;
    return MemoryOutputStorage::skip(n);
  }
  bool to_begin() override { return !seek_fails() && MemoryOutputStorage::to_begin(); }
  bool to_end() override { return !seek_fails() && MemoryOutputStorage::to_end(); }
  std::int32_t move(std::int32_t delta) override { return seek_fails() ? 0 : MemoryOutputStorage::move(delta); }
  std::int32_t seek_from_begin(std::int32_t offset) override {
    if (seek_fails()) return -1;
    const Nested nested(nested_);
    return MemoryOutputStorage::seek_from_begin(offset);
  }
  std::int32_t seek_from_end(std::int32_t offset) override {
    if (seek_fails()) return 1;
    const Nested nested(nested_);
    return MemoryOutputStorage::seek_from_end(offset);
  }

  std::int64_t taken() const { return taken_; }
  std::int64_t seeks() const { return seeks_; }

 private:
  struct Nested {
    explicit Nested(bool& flag) : flag_(flag) { flag_ = true; }
    ~Nested() { flag_ = false; }
    bool& flag_;
  };
  bool seek_fails() {
    if (nested_) return false;
    return ++seeks_ == failing_seek_;
  }

  std::int64_t budget_, failing_seek_;
  std::int64_t taken_ = 0, seeks_ = 0;
  bool nested_ = false;
};

}  // namespace
namespace {

// Runs a writer to its end under the observer in place and ends it; its status, or the code it
// raised (the writer then ended too).
std::int32_t drive(TavRoot* writer) {
  if (!writer) return tav::kError;
  auto* w = dynamic_cast<TavWrite*>(writer);
  if (!w) {
    writer->end();
    return -1000;
  }
  std::int32_t s = 1;
  try {
    while (w->write() != 0) {
    }
    s = w->status();
  } catch (const TavStatus& e) {
    s = e.code;
  }
  try {
    w->end();
  } catch (const TavStatus& e) {
    if (s > 0) s = e.code;
  }
  return s;
}

// Makes the writer over the caller's sources and drives it; a factory that refuses (or raises)
// leaves the sources to the caller, which ends them.
template <class Make>
std::int32_t drive_over(std::vector<TavRoot*> sources, Make make) {
  TavRoot* w = nullptr;
  std::int32_t s = tav::kError;
  try {
    w = make();
  } catch (const TavStatus& e) {
    s = e.code;
  }
  if (w) return drive(w);
  for (TavRoot* l : sources)
    if (l) l->end();
  return s;
}

enum class Stream { kTIFF, kJPEG, kT85, kT43 };

// What our reader makes of page `page` (TIFF) or of the stream: whether it gave every line, and
// what it reported on the way.
struct ReadBack {
  bool all_lines = false;
  std::vector<std::string> reports;  // code and text
};

ReadBack read_back(const Bytes& file, Stream kind, std::uint32_t page) {
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  TavRoot* link = nullptr;
  TavReadTIFFHeader* tiff = nullptr;
  switch (kind) {
    case Stream::kTIFF:
      tiff = TavReadTIFF::private_header(&s, page, 3);
      if (tiff) link = TavReadTIFF::create(&s, tiff, 0);
      break;
    case Stream::kJPEG: link = TavReadJPEG::create(&s, nullptr, nullptr); break;
    case Stream::kT85: link = TavReadJBIGT85::create(&s); break;
    case Stream::kT43: link = TavReadJBIGT43::create(&s); break;
  }
  ReadBack r;
  if (link) {
    const TavHeader h(link);
    const auto lines = tavtest::read_all(link);
    link->end();
    r.all_lines = h.height > 0 && static_cast<std::int64_t>(lines.size()) == h.height;
  }
  delete tiff;
  for (const auto& m : scope.messager.reports) r.reports.push_back(std::to_string(m.code) + " " + m.text);
  return r;
}

// A page reads whole when every line comes and nothing is reported that the page written whole
// does not report too (a T.43 strip of grey, say, is read with a warning).
bool reads_whole(const ReadBack& r, const ReadBack& whole) {
  if (!r.all_lines) return false;
  for (const std::string& m : r.reports)
    if (std::find(whole.reports.begin(), whole.reports.end(), m) == whole.reports.end()) return false;
  return true;
}

struct Case {
  std::string name;
  // Writes the page (two pages through a manager, for the manager's rows); the worst status.
  std::function<std::int32_t(MemoryOutputStorage*)> write;
  Stream stream;
  std::uint32_t page;  // the TIFF page checked
  // Bytes at the end our reader does not look for: a T.43 stream's end marker (FF A9) after the
  // last stripe's data.
  std::int64_t unread_tail = 0;
};

TavHeader page_header(int bits, int w, int h) {
  if (bits == 1) return bilevel_header(w, h, true);
  TavHeader hd = tavtest::raw_header(w, h, 8, 1);
  hd.color_type = TavColorType::s_gray();
  return hd;
}

Lines page_lines(int bits, int w, int h) {
  if (bits == 1) return bilevel_lines(w, h, 3);
  Lines out;
  for (int y = 0; y < h; ++y) {
    Bytes l(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(30 + 7 * x + 5 * y);
    out.push_back(l);
  }
  return out;
}

constexpr int kWidth = 24, kHeight = 8;

std::vector<Case> cases() {
  std::vector<Case> out;
  struct Coding {
    const char* name;
    int type, bits;
  };
  static const Coding kCodings[] = {{"raw", 0, 1}, {"packbits", 10, 1}, {"mh", 1, 1},  {"mr", 2, 1},
                                    {"mmr", 3, 1}, {"jpeg", 4, 8},      {"t85", 6, 1}, {"t43", 7, 8}};
  const auto source = [](int bits) {
    return lines_link(page_header(bits, kWidth, kHeight), page_lines(bits, kWidth, kHeight));
  };
  for (const Coding& c : kCodings) {
    for (std::uint32_t rows : {0u, 3u}) {
      out.push_back({std::string(c.name) + (rows ? " strips" : ""),
                     [c, rows, source](MemoryOutputStorage* s) {
                       const TavWriteTIFFOption o(200, 200, c.type, rows, nullptr);
                       TavRead* l = source(c.bits);
                       return drive_over({l}, [&] { return TavWriteTIFF::create(l, s, &o); });
                     },
                     Stream::kTIFF, 1});
    }
    // The second page of a file: the first stays whole, the second is no page.
    out.push_back({std::string(c.name) + " page 2",
                   [c, source](MemoryOutputStorage* s) {
                     TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(s, 0, 0x4D4D);
                     const TavWriteTIFFOption o(200, 200, c.type, 4, nullptr);
                     // The worse of the two: a failure may fall in either page.
                     std::int32_t worst = 1;
                     for (int page = 0; page < 2; ++page) {
                       TavRead* l = source(c.bits);
                       worst = std::min(worst, drive_over({l}, [&] { return tav_create_write_tiff_page(l, m, &o); }));
                     }
                     try {
                       m->finish();
                     } catch (const TavStatus&) {
                     }
                     return worst;
                   },
                   Stream::kTIFF, 2});
  }
  // Run lists coded by the fax coders; lines coded already, stored as they come.
  out.push_back({"run lists mmr",
                 [source](MemoryOutputStorage* s) {
                   const TavWriteTIFFOption o(200, 200, 3, 3, nullptr);
                   TavRoot* runs = TavEncodeRLE::create(source(1));
                   return drive_over({runs}, [&] { return TavWriteTIFF::create(tav_as_read(runs), s, &o); });
                 },
                 Stream::kTIFF, 1});
  out.push_back({"coded mmr",
                 [source](MemoryOutputStorage* s) {
                   const TavWriteTIFFOption o(200, 200, 3, 0, nullptr);
                   TavRoot* coded = TavEncodeMMR::create(source(1));
                   return drive_over({coded}, [&] { return TavWriteTIFF::create(tav_as_read(coded), s, &o); });
                 },
                 Stream::kTIFF, 1});
  // Profile M pages: three layers, and a mask with one colour layer, over two stripes.
  struct Mrc {
    const char* name;
    int mode;
    bool mmr, jpeg;
  };
  static const Mrc kMrc[] = {{"mrc 3 layers raw", 0, false, false},
                             {"mrc 3 layers mmr jpeg", 0, true, true},
                             {"mrc foreground", 1, false, true},
                             {"mrc background", 2, true, false}};
  for (const Mrc& m : kMrc) {
    out.push_back({m.name,
                   [m](MemoryOutputStorage* s) {
                     const TavMMROption mmr(1, 0);
                     const TavEncodeJPEGOption jpeg(75, 0x11101110);
                     TavWriteTIFFMRCOption o(m.mode, 200, 200, 4, m.mmr ? &mmr : nullptr, m.jpeg ? &jpeg : nullptr,
                                             m.jpeg ? &jpeg : nullptr, 1, 1);
                     const TavMRCPageLayers l = mrctest::layer_links(mrctest::make_layers(16, kHeight, 1, m.mode));
                     return drive_over({l.mask, l.background, l.foreground},
                                       [&] { return TavEncodeAndWriteTIFFMRC::create(l, s, &o); });
                   },
                   Stream::kTIFF, 1});
  }
  // The stream writers.
  out.push_back({"jpeg stream",
                 [source](MemoryOutputStorage* s) {
                   const TavWriteJPEGOption o(200, 200, 75, 0x11101110);
                   TavRead* l = source(8);
                   return drive_over({l}, [&] { return TavWriteJPEG::create(l, s, &o, false); });
                 },
                 Stream::kJPEG, 1});
  out.push_back({"t85 stream",
                 [source](MemoryOutputStorage* s) {
                   const TavEncodeJBIGT85Option o(3, 0, 0);
                   TavRead* l = source(1);
                   return drive_over({l}, [&] { return TavWriteJBIGT85::create(l, s, &o, false); });
                 },
                 Stream::kT85, 1});
  out.push_back({"t43 stream",
                 [source](MemoryOutputStorage* s) {
                   const TavEncodeJBIGT43Option o(3, 0, 200, 0);
                   TavRead* l = source(8);
                   return drive_over({l}, [&] { return TavWriteJBIGT43::create(l, s, &o, false); });
                 },
                 Stream::kT43, 1, 2});
  return out;
}

}  // namespace

// Every byte count short of the whole page and every seek in turn, under the returning and the
// throwing observer; one test a writer and coding, so that they run side by side.
class WriteFailingStorage : public testing::TestWithParam<std::size_t> {};

TEST_P(WriteFailingStorage, ACutOrUnseekableWriteLeavesNoWholePage) {
  {
    const std::vector<Case> all = cases();
    ASSERT_LT(GetParam(), all.size());
    const Case& c = all[GetParam()];
    SCOPED_TRACE(c.name);
    std::int64_t bytes = 0, seeks = 0;
    ReadBack baseline;
    {
      tavtest::StatusScope scope(true);
      FailingStorage whole(INT64_MAX, 0);
      ASSERT_EQ(c.write(&whole), 1);
      bytes = whole.taken();
      seeks = whole.seeks();
      ASSERT_TRUE(scope.messager.reports.empty());
      baseline = read_back(tavtest::contents(whole), c.stream, c.page);
      ASSERT_TRUE(baseline.all_lines);
      for (const std::string& m : baseline.reports) ASSERT_GT(std::stoi(m), 1) << m;
    }
    const std::int64_t live = TavRoot::live_count();
    for (bool returning : {true, false}) {
      SCOPED_TRACE(returning ? "returning" : "throwing");
      const auto check = [&](std::int64_t budget, std::int64_t seek) {
        FailingStorage cut(budget, seek);
        std::int32_t s = 1;
        {
          tavtest::StatusScope scope(returning);
          try {
            s = c.write(&cut);
          } catch (const TavStatus& e) {
            // A factory that writes the header and IFD as it is made raises from create.
            s = e.code;
          }
        }
        const bool whole = reads_whole(read_back(tavtest::contents(cut), c.stream, c.page), baseline);
        EXPECT_EQ(TavRoot::live_count(), live) << "budget " << budget << " seek " << seek;
        EXPECT_LE(s, 0) << "budget " << budget << " seek " << seek;
        EXPECT_FALSE(whole) << "budget " << budget << " seek " << seek;
        return s <= 0 && !whole;
      };
      for (std::int64_t budget = 0; budget < bytes - c.unread_tail; ++budget)
        if (!check(budget, 0)) break;
      for (std::int64_t seek = 1; seek <= seeks; ++seek)
        if (!check(INT64_MAX, seek)) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteFailingStorage, testing::Range<std::size_t>(0, cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           std::string name = cases()[param.param].name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// What a writer can refuse it refuses at create, before a byte is written: run lists under a
// byte coder, and JBIG coder parameters out of range, in the TIFF writer and in the stream writers.
TEST(WriteFailingStorageCreate, RefusesWhatTheStripCoderWouldAndWritesNothing) {
  const TavEncodeJBIGT85Option mx128(0, 128, 0), mx255(0, 255, 0), mx100000(0, 100000, 0);
  const TavEncodeJBIGT43Option t43_mx200(0, 200, 200, 0);
  struct Case {
    const char* what;
    int coding_type;
    const TavCodingOption* coding;
    int bits;
    bool runs;  // the link delivers run lists
  } cases[] = {
      {"run lists under PackBits", 10, nullptr, 1, true},
      {"T.85 MX 128", 6, &mx128, 1, false},
      {"T.85 MX 255", 6, &mx255, 1, false},
      {"T.85 MX 100000", 6, &mx100000, 1, false},
      {"T.43 MX 200", 7, &t43_mx200, 8, false},
  };
  for (bool through_manager : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (through_manager ? " through a manager" : ""));
      tavtest::StatusScope scope(true);
      MemoryOutputStorage out(64);
      const TavWriteTIFFOption option(200, 200, c.coding_type, 0, c.coding);
      TavRoot* link = lines_link(page_header(c.bits, kWidth, kHeight), page_lines(c.bits, kWidth, kHeight));
      if (c.runs) link = TavEncodeRLE::create(link);
      TavWriteTIFFMultiPageManager* m =
          through_manager ? TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949) : nullptr;
      TavRoot* w = m ? TavWriteTIFF::create(tav_as_read(link), m, &option)
                     : TavWriteTIFF::create(tav_as_read(link), &out, &option);
      EXPECT_EQ(w, nullptr);
      if (w)
        w->end();
      else
        link->end();
      if (m) m->finish();
      EXPECT_FALSE(scope.messager.reports.empty());
      EXPECT_TRUE(tavtest::contents(out).empty());
    }
  }
  // The encoding writer itself, which the choice above goes around for run lists.
  {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    const TavWriteTIFFOption option(200, 200, 10, 0, nullptr);
    TavRoot* runs = TavEncodeRLE::create(lines_link(page_header(1, kWidth, kHeight), page_lines(1, kWidth, kHeight)));
    EXPECT_EQ(TavEncodeAndWriteTIFF::create(tav_as_read(runs), &out, &option), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavEncodeAndWriteTIFF::create()"));
    EXPECT_TRUE(tavtest::contents(out).empty());
    runs->end();
  }
  // The stream writers.
  for (const TavEncodeJBIGT85Option* o : {&mx128, &mx255, &mx100000}) {
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    TavRead* l = lines_link(page_header(1, kWidth, kHeight), page_lines(1, kWidth, kHeight));
    EXPECT_EQ(TavWriteJBIGT85::create(l, &out, o, false), nullptr);
    EXPECT_TRUE(tavtest::contents(out).empty());
    l->end();
  }
  tavtest::StatusScope scope(true);
  MemoryOutputStorage out(64);
  TavRead* l = lines_link(page_header(8, kWidth, kHeight), page_lines(8, kWidth, kHeight));
  EXPECT_EQ(TavWriteJBIGT43::create(l, &out, &t43_mx200, false), nullptr);
  EXPECT_FALSE(scope.messager.reports.empty());
  EXPECT_TRUE(tavtest::contents(out).empty()) << tavtest::contents(out).size() << " bytes written";
  l->end();
}
