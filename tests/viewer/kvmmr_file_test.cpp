// The spool file reader: generated jobs walked page by page with exact sizes and payloads, the
// exact byte compares of the marks, and damaged files told apart from the end of a job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <tuple>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tools/spooljob/page_art.h"
#include "tools/spooljob/spool_writer.h"
#include "viewer/core/kvmmr_file.h"

namespace {

using spooljob::Bitmap;
using spooljob::Bytes;
using spooljob::Layout;
using tavtest::TempDir;

// Bytes step by 7 modulo 256 from the seed, so seed 1 gives 1, 8, 15. As 7 is odd, values repeat
// only after 256 bytes, and a payload that is shifted or joined in the wrong order shows up in the
// compare.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// The chunk list gives the byte count of each piece the code is cut into. Left empty, it makes no
// cuts, as in the one-chunk case below.
spooljob::Plane plane(std::uint32_t w, std::uint32_t h, Bytes code, std::vector<std::uint32_t> chunks = {}) {
  return {w, h, std::move(code), std::move(chunks)};
}

// Records are appended one after another with nothing between them, so the reader has to find each
// next page from the lengths in the record before it.
Bytes job_of(const std::vector<spooljob::Page>& pages) {
  Bytes job;
  for (const auto& p : pages) EXPECT_TRUE(spooljob::AppendRecord(p, job));
  return job;
}

// A plane's code decoded back into a bitmap through the library's MMR decoder.
Bitmap decode(const Bytes& code, std::int32_t width, std::int32_t height) {
  ByteArrayInputStorage storage(code.data(), static_cast<std::int32_t>(code.size()));
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = kTavMMR;
  h.color_type = TavColorType::s_gray_reverse();
  // The stages are nested: the code reader takes bytes from storage, the MMR decoder takes codes
  // from it, and the RLE stage turns the result into rows. Reading from the outermost stage pulls
  // data through all of them.
  TavRoot* rows = TavDecodeRLE::create(TavDecodeMMR::create(TavReadCode::create(&storage, h, 0), nullptr));
  Bitmap out(width, height);
  TavRead* r = tav_as_read(rows);
  Bytes line(static_cast<std::size_t>(r->line_size()));
  // A read that returns zero or less ends the loop early. The remaining rows then keep their
  // initial content, and the callers notice when they compare the bits.
  for (std::int32_t y = 0; y < height && r->read(line.data()) > 0; ++y)
    std::copy(line.begin(), line.begin() + out.stride(), out.bits.begin() + y * out.stride());
  rows->end();
  return out;
}

// A copy of what the reader reported for one page. It is needed because the reader holds only the
// current page and moving on replaces it.
struct Walked {
  int layout;
  bool short_form;
  CKVMMRFile::Plane black, red;
  Bytes black_code, red_code;
};

// Every page of the file; ok is false when the walk did not end cleanly at the end of the job.
std::vector<Walked> walk(const std::string& path, bool& ok) {
  std::vector<Walked> pages;
  CKVMMRFile f;
  ok = f.Open(path);
  if (!ok) return pages;
  // The loop ends with a false result both at the end of the job and at damage, so the result
  // alone does not tell which it was.
  for (BOOL more = f.FirstPage(); more; more = f.NextPage()) {
    Walked w{f.GetLayout(), f.IsShortForm() != 0, f.BlackPlane(), f.RedPlane(), {}, {}};
    // The buffers must have their full size before ReadPlanes fills them. A plane the page lacks
    // has size 0 and gets an empty buffer.
    w.black_code.resize(static_cast<std::size_t>(w.black.nSize));
    w.red_code.resize(static_cast<std::size_t>(w.red.nSize));
    // The payloads have to be read here, while this page is still the current one.
    EXPECT_TRUE(f.ReadPlanes(w.black_code.data(), w.red_code.data()));
    pages.push_back(std::move(w));
  }
  // Pages read before the damage are still returned, so a caller can check how far the walk came.
  ok = !f.IsDamaged();
  return pages;
}

TEST(SpoolReader, GeneratedJobsWalkWithExactSizesAndPayloads) {
  const Bytes a = pattern(300, 1), b = pattern(77, 9), c = pattern(1, 200);
  struct Case {
    const char* name;
    std::vector<spooljob::Page> pages;
  };
  // In each plane with a chunk list the lengths add up to the code size, for example 100 + 150 +
  // 50 = 300 for a and 7 + 60 + 10 = 77 for b. Empty chunks add nothing but must not end the list.
  const std::vector<Case> cases = {
      {"L black only, one chunk", {{Layout::black_only, false, plane(4961, 7016, a), {}}}},
      {"S two planes, three chunks each",
       {{Layout::black_red, true, plane(100, 50, a, {100, 150, 50}), plane(90, 40, b, {7, 60, 10})}}},
      {"L two planes", {{Layout::black_red, false, plane(8, 9, b), plane(10, 11, a, {299, 1})}}},
      {"S red only", {{Layout::red_only, true, plane(33, 44, b, {77}), {}}}},
      {"zero-length chunks anywhere",
       {{Layout::black_red, true, plane(5, 6, a, {0, 100, 0, 0, 200, 0}), plane(7, 8, b, {0, 77})}}},
      {"planes with no code", {{Layout::black_red, false, plane(1, 1, {}, {0}), plane(2, 2, {}, {0, 0})}}},
      {"one-byte chunks", {{Layout::black_only, true, plane(3, 3, a, std::vector<std::uint32_t>(300, 1)), {}}}},
      {"forms and layouts mixed",
       {{Layout::black_only, false, plane(1, 2, c), {}},
        {Layout::black_red, true, plane(3, 4, a, {299, 1}), plane(5, 6, b)},
        {Layout::red_only, false, plane(7, 8, b), {}},
        {Layout::black_red, false, plane(9, 10, c), plane(11, 12, c)}}},
  };
  TempDir dir;
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const std::string path = dir.write("job.spl", job_of(cs.pages));
    bool ok = false;
    const auto got = walk(path, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(got.size(), cs.pages.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const spooljob::Page& want = cs.pages[i];
      const Walked& g = got[i];
      EXPECT_EQ(g.short_form, want.short_form);
      // A red-only page keeps its red plane in first, not in second, so the expected planes are
      // picked by layout before comparing.
      const spooljob::Plane* black = want.layout == Layout::red_only ? nullptr : &want.first;
      const spooljob::Plane* red = want.layout == Layout::black_red  ? &want.second
                                   : want.layout == Layout::red_only ? &want.first
                                                                     : nullptr;
      EXPECT_EQ(g.layout, want.layout == Layout::black_red    ? CKVMMRFile::kBlackRed
                          : want.layout == Layout::black_only ? CKVMMRFile::kBlackOnly
                                                              : CKVMMRFile::kRedOnly);
      // A null expected plane means the page lacks that colour, and the reader must then report
      // zero width and size instead of values from an earlier page.
      auto check = [](const spooljob::Plane* p, const CKVMMRFile::Plane& rec, const Bytes& code) {
        if (!p) {
          EXPECT_EQ(rec.nWidth, 0);
          EXPECT_EQ(rec.nSize, 0);
          return;
        }
        EXPECT_EQ(rec.nWidth, static_cast<std::int32_t>(p->width));
        EXPECT_EQ(rec.nHeight, static_cast<std::int32_t>(p->height));
        EXPECT_EQ(rec.nSize, static_cast<std::int32_t>(p->code.size()));
        EXPECT_EQ(code, p->code);
      };
      check(black, g.black, g.black_code);
      check(red, g.red, g.red_code);
    }
  }
}

TEST(SpoolReader, ChunksThatSplitCodeWordsDecodeToThePage) {
  // A generated page at a small resolution; its code cut at odd places, with empty chunks.
  Bitmap black, red;
  spooljob::DrawPage(40, 3, black, red);
  const Bytes bcode = spooljob::EncodeMMR(black), rcode = spooljob::EncodeMMR(red);
  // The first cuts take 4 bytes, so the code must be longer than that or the unsigned subtraction
  // below would wrap.
  ASSERT_GT(bcode.size(), 40u);
  std::vector<std::uint32_t> cuts = {1, 0, 3, 0};
  std::uint32_t left = static_cast<std::uint32_t>(bcode.size()) - 4;
  // The chunk sizes run 5, 16, 12, 37, 1, 4 and so on. Each lies between 1 and 37, so left shrinks
  // on every pass and the loop ends.
  for (std::uint32_t n = 5; left > 0; n = n * 3 % 37 + 1) {
    // The last chunk is trimmed to what is left, so the cuts add up to exactly the code size.
    cuts.push_back(std::min(n, left));
    left -= cuts.back();
  }
  spooljob::Page page{Layout::black_red, false, plane(black.width, black.height, bcode, cuts),
                      plane(red.width, red.height, rcode, spooljob::Cuts(rcode.size(), 3))};
  TempDir dir;
  bool ok = false;
  // The scope is set up before decoding and collects the status reports, so the last check can
  // show that the decoder had nothing to complain about.
  tavtest::StatusScope scope;
  const auto got = walk(dir.write("job.spl", job_of({page})), ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(decode(got[0].black_code, got[0].black.nWidth, got[0].black.nHeight).bits, black.bits);
  EXPECT_EQ(decode(got[0].red_code, got[0].red.nWidth, got[0].red.nHeight).bits, red.bits);
  EXPECT_TRUE(scope.messager.reports.empty());
}

// The marks sit at fixed offsets in the record head: the two-plane mark at 0, the black-only mark
// at 6 and the short mark at 12. One differing byte is enough to make a mark not count, such as a
// final 0x01 instead of 0x00 in the black-only mark.
TEST(SpoolReader, MarksAreComparedExactly) {
  // Uninterpreted bytes of a record changed to near misses of the marks, and to the marks.
  struct Case {
    const char* name;
    Layout layout;
    bool short_form;
    std::size_t at;
    Bytes bytes;
    int want_layout;
    bool want_short;
  };
  const Case cases[] = {
      {"short mark near miss reads as long",
       Layout::black_only,
       false,
       12,
       {0x9B, 0x5F, 0x00, 0x10},
       CKVMMRFile::kBlackOnly,
       false},
      {"two-plane mark near miss: one plane",
       Layout::red_only,
       true,
       0,
       {0x9B, 0x5E, 0x00, 0x02, 0x00, 0x00},
       CKVMMRFile::kRedOnly,
       true},
      {"black-only mark near miss: red",
       Layout::red_only,
       false,
       6,
       {0x9B, 0x60, 0x00, 0x02, 0x00, 0x01},
       CKVMMRFile::kRedOnly,
       false},
      {"black-only mark: black",
       Layout::red_only,
       true,
       6,
       {0x9B, 0x60, 0x00, 0x02, 0x00, 0x00},
       CKVMMRFile::kBlackOnly,
       true},
      {"black-only mark on a two-plane page is ignored",
       Layout::black_red,
       true,
       6,
       {0x9B, 0x60, 0x00, 0x02, 0x00, 0x00},
       CKVMMRFile::kBlackRed,
       true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooljob::Page page{c.layout, c.short_form, plane(12, 34, pattern(20, 3)), plane(56, 78, pattern(9, 5))};
    Bytes job = job_of({page});
    // The bytes are overwritten in place, so the record keeps its length and the planes and chunks
    // stay where they were.
    std::copy(c.bytes.begin(), c.bytes.end(), job.begin() + static_cast<long>(c.at));
    bool ok = false;
    const auto got = walk(dir.write("job.spl", job), ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].layout, c.want_layout);
    EXPECT_EQ(got[0].short_form, c.want_short);
    // A changed mark can move the first plane from red to black, but its width, height and size
    // must stay the same.
    const CKVMMRFile::Plane& first = c.want_layout == CKVMMRFile::kRedOnly ? got[0].red : got[0].black;
    EXPECT_EQ(first.nWidth, 12);
    EXPECT_EQ(first.nHeight, 34);
    EXPECT_EQ(first.nSize, 20);
  }
}

TEST(SpoolReader, WorkedExampleRecordIs48PlusNBytes) {
  // The first six bytes are zero, where a two-plane record would have its mark. The black-only
  // mark and the short mark follow at offsets 6 and 12.
  Bytes job(6, 0);
  for (std::uint8_t b : {0x9B, 0x60, 0x00, 0x02, 0x00, 0x00, 0x9B, 0x5F, 0x00, 0x08}) job.push_back(b);
  // Width and height are 4-byte numbers with the high byte first: 0x1361 is 19 * 256 + 97 = 4961.
  for (std::uint8_t b : {0, 0, 0x13, 0x61, 0, 0, 0x1B, 0x68}) job.push_back(b);  // 4961 x 7016
  job.insert(job.end(), 6, 0);
  // A chunk is a 2-byte mark, a 4-byte length with the high byte first, and then that many bytes,
  // here three.
  for (std::uint8_t b : {0x9B, 0x5C, 0, 0, 0, 3, 0xAA, 0xBB, 0xCC}) job.push_back(b);
  job.insert(job.end(), 12, 0);
  // The fixed part is 6 + 10 + 8 + 6 bytes of head, 6 bytes before the chunk's payload and 12 of
  // trailer, 48 in all.
  ASSERT_EQ(job.size(), 48u + 3u);
  TempDir dir;
  CKVMMRFile f;
  ASSERT_TRUE(f.Open(dir.write("job.spl", job)));
  EXPECT_FALSE(f.ReadPlanes(nullptr, nullptr));  // no page yet
  ASSERT_TRUE(f.FirstPage());
  EXPECT_EQ(f.GetLayout(), CKVMMRFile::kBlackOnly);
  EXPECT_TRUE(f.IsShortForm());
  EXPECT_EQ(f.BlackPlane().nWidth, 4961);
  EXPECT_EQ(f.BlackPlane().nHeight, 7016);
  std::uint8_t code[3];
  // The page has no red plane, so a null red buffer is accepted.
  ASSERT_TRUE(f.ReadPlanes(code, nullptr));
  EXPECT_EQ(Bytes(code, code + 3), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_FALSE(f.NextPage());
  EXPECT_FALSE(f.IsDamaged());
  EXPECT_FALSE(f.ReadPlanes(code, nullptr));  // the page is gone
  // Starting again gives the same page.
  ASSERT_TRUE(f.FirstPage());
  EXPECT_EQ(f.BlackPlane().nSize, 3);
}

TEST(SpoolReader, DamagedFilesAreToldFromTheEndOfTheJob) {
  const spooljob::Page good{Layout::black_red, true, plane(10, 10, pattern(40, 1), {20, 20}),
                            plane(10, 10, pattern(30, 2))};
  const Bytes one = job_of({good});
  const std::size_t first_len = 30;  // offset of the first chunk's length field (S form): 30 + 2
  // Each case edits its own copy of a job with two equal pages. Damage at an offset below n hits
  // the first page, and damage from n on leaves the first page readable.
  auto with = [&](auto edit) {
    Bytes j = one;
    j.insert(j.end(), one.begin(), one.end());  // two pages
    edit(j);
    return j;
  };
  // Writes v with its high byte first, the order the record uses: i = 0 stores bits 24 to 31.
  auto set32 = [](Bytes& j, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) j[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  struct Case {
    const char* name;
    Bytes job;
    int good_pages;  // pages read before the damage
  };
  const std::size_t n = one.size();
  // Damage counts against the whole page, so good_pages excludes a page whose first plane alone
  // was intact. In the second case the length becomes 32 instead of 20, so the first chunk seems
  // to end at offset 36 + 32 = 68. That lies inside the second chunk's payload, which starts at
  // 62, and no longer at a chunk mark.
  const Case cases[] = {
      {"chunk length past the end", with([&](Bytes& j) { set32(j, n + first_len + 2, 0xFFFFFFF0u); }), 1},
      {"chunk length into the next record", with([&](Bytes& j) { set32(j, first_len + 2, 20 + 12); }), 0},
      {"first chunk longer than the file", with([&](Bytes& j) { set32(j, first_len + 2, 0x80000000u); }), 0},
      {"record cut short", with([&](Bytes& j) { j.pop_back(); }), 1},
      {"trailer cut", with([&](Bytes& j) { j.resize(j.size() - 12); }), 1},
      {"one byte too many", with([&](Bytes& j) { j.push_back(0); }), 2},
      {"trailing bytes that look like an empty record", with([&](Bytes& j) { j.insert(j.end(), 62, 0); }), 2},
      {"trailing chunk mark without a length", with([&](Bytes& j) {
         // Both pages are complete and are returned. Only the two bytes after them make the job
         // damaged.
         j.insert(j.end(), {0x9B, 0x5C});
       }),
       2},
      {"plane without chunks", with([&](Bytes& j) { j[n + 30] = 0; }), 1},
      {"second plane list missing", with([&](Bytes& j) { j.resize(n + 30 + 2 * 26 + 36); }), 1},
      {"shorter than a record head", Bytes{0x9B, 0x5E, 0x00}, 0},
      {"a lone chunk mark at the list", Bytes(one.begin(), one.begin() + 32), 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from true proves that walk itself reports the damage.
    bool ok = true;
    const auto got = walk(dir.write("job.spl", c.job), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<int>(got.size()), c.good_pages);
    // Pages before the damage must be whole: 40 is the sum of both 20-byte chunks of the black
    // plane.
    for (const auto& g : got) EXPECT_EQ(g.black.nSize, 40);
  }
  // An empty file has no page, but it is not a damaged one.
  CKVMMRFile f;
  // Opening succeeds on an empty file. FirstPage then fails because there is nothing to read, and
  // IsDamaged keeps this apart from a broken record.
  ASSERT_TRUE(f.Open(dir.write("empty.spl", {})));
  EXPECT_FALSE(f.FirstPage());
  EXPECT_FALSE(f.IsDamaged());
  EXPECT_FALSE(f.Open(dir.file("missing.spl")));
  EXPECT_FALSE(f.Open(dir.path()));
  EXPECT_FALSE(f.FirstPage());
}

// A job whose planes libtiff coded: the reader's payloads decode to the pages it was made from.
TEST(SpoolReader, FixtureFromAnotherEncoderDecodesToItsPages) {
  const std::string fixtures = std::string(TAV_FIXTURES) + "/spool/";
  struct Want {
    int layout;
    bool short_form;
    const char* black;
    const char* red;
  };
  // A null file name marks a plane that the page does not have.
  const Want want[] = {{CKVMMRFile::kBlackRed, true, "p1-black.pbm", "p1-red.pbm"},
                       {CKVMMRFile::kRedOnly, false, nullptr, "p2-red.pbm"},
                       {CKVMMRFile::kBlackOnly, false, "p3-black.pbm", nullptr}};
  tavtest::StatusScope scope;
  bool ok = false;
  const auto got = walk(fixtures + "job.spl", ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(got[i].layout, want[i].layout);
    EXPECT_EQ(got[i].short_form, want[i].short_form);
    // Each plane is paired with its expected picture and its code. The code is passed by pointer,
    // so the tuple does not copy the payload.
    for (auto [name, rec, code] : {std::tuple{want[i].black, got[i].black, &got[i].black_code},
                                   std::tuple{want[i].red, got[i].red, &got[i].red_code}}) {
      if (!name) continue;
      Bitmap page;
      ASSERT_TRUE(spooljob::ReadPBM(fixtures + name, page));
      // The sizes are compared before decoding because the decoder is given the width and height
      // from the record, not those of the picture.
      EXPECT_EQ(rec.nWidth, page.width);
      EXPECT_EQ(rec.nHeight, page.height);
      EXPECT_EQ(decode(*code, rec.nWidth, rec.nHeight).bits, page.bits) << name;
    }
  }
  EXPECT_TRUE(scope.messager.reports.empty());
}

// The sample job: three two-plane A4 pages at 600 dpi, the generator's pages exactly.
TEST(SpoolReader, SampleJobIsTheGeneratedPages) {
  bool ok = false;
  const auto got = walk(std::string(TAV_FIXTURES) + "/../../samples/job.spl", ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(got.size(), 3u);
  for (const Walked& g : got) {
    EXPECT_EQ(g.layout, CKVMMRFile::kBlackRed);
    EXPECT_FALSE(g.short_form);
  }
  Bitmap black, red;
  // DrawPage counts pages from 1, so its page 2 is got[1]. This is the one page compared bit by
  // bit; the others are checked for layout and form.
  spooljob::DrawPage(600, 2, black, red);
  tavtest::StatusScope scope;
  EXPECT_EQ(got[1].black.nWidth, black.width);
  EXPECT_EQ(got[1].black.nHeight, black.height);
  EXPECT_EQ(decode(got[1].black_code, got[1].black.nWidth, got[1].black.nHeight).bits, black.bits);
  EXPECT_EQ(decode(got[1].red_code, got[1].red.nWidth, got[1].red.nHeight).bits, red.bits);
  EXPECT_TRUE(scope.messager.reports.empty());
}

// Two chunks of 2^31 bytes each: their sum needs 64 bits, and the record is too big to hold. The
// file is sparse, so it costs no disk.
TEST(SpoolReader, ChunkLengthsAreSummedIn64Bits) {
  TempDir dir;
  const std::string path = dir.file("huge.spl");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The 36 bytes are the 30 bytes before the chunk list plus the first chunk's mark and length.
  // The marks copied to offset 6 describe a short black-only record of 8 x 8.
  Bytes head(36, 0);
  const Bytes marks = {0x9B, 0x60, 0x00, 0x02, 0x00, 0x00, 0x9B, 0x5F, 0x00, 0x08, 0, 0, 0, 8, 0, 0, 0, 8};
  std::copy(marks.begin(), marks.end(), head.begin() + 6);
  const Bytes chunk = {0x9B, 0x5C, 0x80, 0x00, 0x00, 0x00};
  std::copy(chunk.begin(), chunk.end(), head.begin() + 30);
  // The first payload starts at 36, so the second chunk lies at 36 + 2^31, and the trailer follows
  // its 6 bytes and another 2^31. Shifting an off_t keeps this in 64 bits, where a plain int would
  // overflow.
  const off_t second = 36 + (off_t{1} << 31), trailer = second + 6 + (off_t{1} << 31);
  const Bytes tail(12, 0);
  // Only the heads and the trailer are written, at their final offsets; the payloads between them
  // remain holes that read as zeros.
  const bool written = ::pwrite(fd, head.data(), head.size(), 0) == 36 && ::pwrite(fd, chunk.data(), 6, second) == 6 &&
                       ::pwrite(fd, tail.data(), 12, trailer) == 12;
  ::close(fd);
  // A file system that cannot take a file this large says nothing about the reader, so the test is
  // skipped instead of failing.
  if (!written) GTEST_SKIP() << "no room for a sparse 4 GiB file here";
  CKVMMRFile f;
  ASSERT_TRUE(f.Open(path));
  // In 32 bits the total of 2^32 would wrap to 0 and the record would pass as a plane without
  // code. The reader has to refuse the page and report damage.
  EXPECT_FALSE(f.FirstPage());
  EXPECT_TRUE(f.IsDamaged());
}

}  // namespace
