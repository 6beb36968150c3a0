// Logic on run-list lines: intersection, union and the valued AND, against tables and against the
// raster operations on the same images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <typeinfo>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/bilevel/rle_codec.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_logic_rle.h"

using namespace pixelop;

namespace {

// Joins two one-line sources with the given factory and returns the one line of runs that results.
// A null link is recorded as a failure before the empty return, so a case that expects no runs
// cannot pass by accident.
Runs one_line(TavRoot* (*make)(const std::vector<TavRoot*>&), int width, const Runs& a, const Runs& b) {
  TavRoot* link = make({run_source(width, {a}), run_source(width, {b})});
  EXPECT_NE(link, nullptr);
  if (!link) return {};
  return only_run_line(link);
}

TEST(PixelOpRunLists, Intersection) {
  struct Case {
    Runs a, b, c;
  };
  // Runs are pairs of first and last column, both included, so {0, 0} is a single pixel. In the
  // first case {2, 5} and {4, 10} share 4 to 5, and {9, 12} shares 9 to 10 with the same second
  // run.
  const Case cases[] = {
      {{{2, 5}, {9, 12}}, {{4, 10}}, {{4, 5}, {9, 10}}},
      {{}, {{1, 2}, {5, 6}}, {}},
      {{{1, 2}, {5, 6}}, {}, {}},
      {{{0, 19}}, {{0, 19}}, {{0, 19}}},
      {{{0, 3}}, {{4, 6}}, {}},
      {{{0, 0}, {2, 2}, {4, 4}}, {{0, 4}}, {{0, 0}, {2, 2}, {4, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(TavPixelAndSameSizeRLE1::create, 20, c.a, c.b), c.c);
}

TEST(PixelOpRunLists, Union) {
  struct Case {
    Runs a, b, c;
  };
  // Runs stay apart only if a clear column lies between them: {0, 3} and {5, 6} leave column 4
  // clear. One run can also bridge two others, as {3, 11} joins {2, 4} and {10, 12} into {2, 12}.
  const Case cases[] = {
      {{{0, 3}}, {{4, 6}}, {{0, 6}}},  // touching runs merge
      {{{0, 3}}, {{5, 6}}, {{0, 3}, {5, 6}}},
      {{{2, 4}, {10, 12}}, {{3, 11}}, {{2, 12}}},
      {{}, {{1, 2}, {5, 6}}, {{1, 2}, {5, 6}}},
      {{{1, 2}, {5, 6}}, {}, {{1, 2}, {5, 6}}},
      {{{5, 6}}, {{0, 1}, {8, 9}}, {{0, 1}, {5, 6}, {8, 9}}},
      {{{0, 0}, {4, 4}}, {{1, 3}, {6, 6}}, {{0, 4}, {6, 6}}},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(TavPixelOrSameSizeRLE1::create, 20, c.a, c.b), c.c);
}

// Builds a source of 32-bit valued runs. The line size is passed separately from the data because
// it limits how many 12-byte entries a line can hold, terminator included.
MemorySource* valued_source(int width, const std::vector<std::vector<ValuedRun>>& lines, int line_size) {
  Lines bytes;
  for (auto& l : lines) bytes.push_back(valued_to_bytes(l));
  TavHeader h = make_header(width, static_cast<int>(lines.size()), 32, 1, kTavRLEValued);
  return MemorySource::make(h, std::move(bytes), line_size);
}

TEST(PixelOpRunLists, ValuedAnd) {
  // The mask 5 to 13 trims both labels: {7, 0, 9} keeps 5 to 9 and {8, 12, 15} keeps 12 to 13.
  // Columns 10 and 11 are set in the mask but carry no label, so they produce nothing.
  TavRoot* link = TavPixelAndSameSizeRLEN32_RLE1::create(
      {valued_source(20, {{{7, 0, 9}, {8, 12, 15}}}, 12 * 11), run_source(20, {{{5, 13}}})});
  ASSERT_NE(link, nullptr);
  Lines out = read_all(link);
  ASSERT_EQ(out.size(), 1u);
  // The length is that of the entries written, two runs and a terminator of 12 bytes each, and not
  // the 132 bytes of the line size.
  EXPECT_EQ(out[0].size(), 12u * 3);
  EXPECT_EQ(bytes_to_valued(out[0]), (std::vector<ValuedRun>{{7, 5, 9}, {8, 12, 13}}));
  // The terminator the valued AND writes.
  EXPECT_EQ(Bytes(out[0].end() - 12, out[0].end()), valued_to_bytes({}));
  link->end();
}

// A result with more runs than the line holds loses the surplus, and the terminator still ends it.
TEST(PixelOpRunLists, ValuedAndDropsRunsBeyondTheLine) {
  // 48 bytes: room for 3 runs and the terminator; the mask cuts the one label into 5 segments.
  TavHeader h = make_header(20, 1, 32, 1, kTavRLEValued);
  MemorySource* base = MemorySource::make(h, {valued_to_bytes({{9, 0, 19}})}, 48);
  TavRoot* link =
      TavPixelAndSameSizeRLEN32_RLE1::create({base, run_source(20, {{{0, 1}, {3, 4}, {6, 7}, {9, 10}, {12, 13}}})});
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(tav_as_read(link)->line_size(), 48);
  // The 24 bytes past the line size are a guard area: they must still hold 0xAB after the read.
  Bytes buf(48 + 24, 0xAB);
  int n = tav_as_read(link)->read(buf.data());
  EXPECT_EQ(n, 48);
  // The runs are kept from the left until the line is full, so the segments starting at 9 and 12
  // are the ones lost.
  EXPECT_EQ(bytes_to_valued(Bytes(buf.begin(), buf.begin() + n)),
            (std::vector<ValuedRun>{{9, 0, 1}, {9, 3, 4}, {9, 6, 7}}));
  // Bytes 36 to 47 are the last of four entries, kept free for the terminator even though more
  // runs were waiting.
  EXPECT_EQ(Bytes(buf.begin() + 36, buf.begin() + 48), valued_to_bytes({}));
  EXPECT_EQ(Bytes(buf.begin() + 48, buf.end()), Bytes(24, 0xAB));
  link->end();
}

// Inputs that break the run-list rules (runs not separated, columns beyond the width, no
// terminator) cannot make the merges write past the caller's line or read past what was read.
TEST(PixelOpRunLists, MalformedInputsStayInsideTheBuffers) {
  TavHeader h = make_header(4, 1, 1, 1, kTavRLE);
  // Width 4: the base's 24-byte lines hold 2 runs. Its line has no terminator.
  Bytes unterminated(24);
  // Writes the runs 0 to 1, 10 to 11 and 20 to 21. They fill all 24 bytes, leaving no place for a
  // terminator, and the last two lie beyond the width of 4.
  for (int k = 0; k < 3; ++k) {
    std::int32_t v[2] = {10 * k, 10 * k + 1};
    std::memcpy(unterminated.data() + 8 * k, v, 8);
  }
  // The overlay's producer answers a larger line size and fills it.
  Runs crowded{{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}};
  for (auto make : {TavPixelAndSameSizeRLE1::create, TavPixelOrSameSizeRLE1::create}) {
    MemorySource* a = MemorySource::make(h, {unterminated}, 24);
    // Six runs and a terminator of 8 bytes each make 56 bytes, more than twice the base's line.
    MemorySource* b = MemorySource::make(h, {runs_to_bytes(crowded)}, 56);
    TavRoot* link = make({a, b});
    ASSERT_NE(link, nullptr);
    // The output line size follows the base, so a caller's buffer is sized without regard to the
    // larger overlay.
    EXPECT_EQ(tav_as_read(link)->line_size(), 24);
    Bytes buf(24 + 16, 0xAB);
    int n = tav_as_read(link)->read(buf.data());
    // For such input the exact runs are left open. Only the bounds are fixed: at least a
    // terminator of 8 bytes, and at most the line size.
    EXPECT_GE(n, 8);
    EXPECT_LE(n, 24);
    EXPECT_EQ(Bytes(buf.begin() + n - 8, buf.begin() + n), runs_to_bytes({}));
    EXPECT_EQ(Bytes(buf.begin() + 24, buf.end()), Bytes(16, 0xAB));
    link->end();
  }
}

TEST(PixelOpRunLists, FactoryChecks) {
  tavtest::StatusScope scope(true);
  auto gray_rle = [](int w, int h) { return make_header(w, h, 1, 1, kTavRLE); };
  TavHeader rev = make_header(8, 2, 1, 1, kTavRLE, TavColorType::s_gray_reverse());
  TavHeader two = make_header(8, 2, 1, 2, kTavRLE);
  TavHeader raw = make_header(8, 2, 1, 1);
  TavHeader valued = make_header(8, 2, 32, 1, kTavRLEValued);
  TavHeader valued8 = make_header(8, 2, 8, 1, kTavRLEValued);
  // Base and overlay headers for one factory call. A code of 1 means the pair must be accepted
  // without any report; other codes are the expected refusal.
  struct Case {
    TavRoot* (*make)(const std::vector<TavRoot*>&);
    TavHeader b, o;
    int code;
    const char* text;
  };
  const char* and_text = "TavPixelAndSameSizeRLE1::create()";
  const char* or_text = "TavPixelOrSameSizeRLE1::create()";
  const char* val_text = "TavPixelAndSameSizeRLEN32_RLE1::create()";
  const Case cases[] = {
      {TavPixelAndSameSizeRLE1::create, gray_rle(8, 2), gray_rle(8, 2), 1, and_text},
      {TavPixelAndSameSizeRLE1::create, gray_rle(8, 2), gray_rle(9, 2), -3, and_text},
      {TavPixelAndSameSizeRLE1::create, gray_rle(8, 2), gray_rle(8, 3), -3, and_text},
      {TavPixelAndSameSizeRLE1::create, gray_rle(8, 2), rev, -3, and_text},
      {TavPixelOrSameSizeRLE1::create, two, two, -3, or_text},
      {TavPixelOrSameSizeRLE1::create, raw, raw, -3, or_text},
      {TavPixelOrSameSizeRLE1::create, gray_rle(8, 2), gray_rle(8, 2), 1, or_text},
      {TavPixelAndSameSizeRLEN32_RLE1::create, valued, gray_rle(8, 2), 1, val_text},
      {TavPixelAndSameSizeRLEN32_RLE1::create, valued8, gray_rle(8, 2), -3, val_text},
      {TavPixelAndSameSizeRLEN32_RLE1::create, gray_rle(8, 2), gray_rle(8, 2), -3, val_text},
      {TavPixelAndSameSizeRLEN32_RLE1::create, valued, valued, -3, val_text},
      {TavPixelAndSameSizeRLEN32_RLE1::create, valued, make_header(8, 3, 1, 1, kTavRLE), -3, val_text},
  };
  for (const auto& c : cases) {
    // One scope serves all rows, so an earlier report has to be cleared or it could satisfy a
    // later check.
    scope.messager.reports.clear();
    // Both sources get the same two empty lines whatever their header says, since this test never
    // reads them and only the headers decide the outcome.
    MemorySource* b = MemorySource::make(c.b, Lines(2, runs_to_bytes({})), 40);
    MemorySource* o = MemorySource::make(c.o, Lines(2, runs_to_bytes({})), 40);
    TavRoot* r = c.make({b, o});
    // A made link takes over both sources and ends them with itself; after a refusal each has to
    // be ended here.
    if (c.code == 1) {
      EXPECT_NE(r, nullptr) << c.text;
      EXPECT_TRUE(scope.messager.reports.empty()) << c.text;
      if (r) r->end();
      continue;
    }
    EXPECT_EQ(r, nullptr) << c.text;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.text;
    b->end();
    o->end();
  }
  // A wrong number of inputs gives -2, unlike the -3 for headers that do not fit together. The
  // same source can be passed three times because the refusal takes none of them, and it is ended
  // once.
  MemorySource* one = MemorySource::make(gray_rle(8, 2), Lines(2, runs_to_bytes({})), 40);
  EXPECT_EQ(TavPixelAndSameSizeRLE1::create({one}), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, and_text));
  EXPECT_EQ(TavPixelAndSameSizeRLEN32_RLE1::create({one, one, one}), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, val_text));
  one->end();
}

// Random images: the run-list result, drawn as bits, equals the raster result within the width.
TEST(PixelOpRunLists, AgreeWithTheRasterOperations) {
  // A fixed seed makes the images the same on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int width : {1, 7, 8, 13, 64, 77}) {
    const int height = 12;
    Lines a_bits, b_bits;
    std::vector<Runs> a_runs, b_runs;
    for (int j = 0; j < height; ++j) {
      // Mostly long runs with some noise, as pages are.
      Bytes a((static_cast<std::size_t>(width) + 7) / 8), b(a.size());
      int va = static_cast<int>(rng() & 1), vb = static_cast<int>(rng() & 1);
      for (int i = 0; i < width; ++i) {
        // A column copies its left neighbour unless a flip is drawn, one time in five for a and
        // one in four for b, which gives runs of about five and four pixels on average.
        if (rng() % 5 == 0) va ^= 1;
        if (rng() % 4 == 0) vb ^= 1;
        set_bit(a, i, va);
        set_bit(b, i, vb);
      }
      a_bits.push_back(a);
      b_bits.push_back(b);
      // The runs are derived from the very bits the raster sources get, so both paths start from
      // the same image.
      a_runs.push_back(bits_to_runs(a, width));
      b_runs.push_back(bits_to_runs(b, width));
    }
    TavHeader raw = make_header(width, height, 1, 1);
    for (int use_or = 0; use_or < 2; ++use_or) {
      auto make = use_or ? TavPixelOr::create : TavPixelAnd::create;
      TavRoot* raster = make({raw_source(raw, a_bits), raw_source(raw, b_bits)}, 0, 0);
      // The general factories are used for both kinds of input, and the type check below confirms
      // that run-list sources lead to the run-list classes.
      TavRoot* runs = make({run_source(width, a_runs), run_source(width, b_runs)}, 0, 0);
      ASSERT_NE(raster, nullptr);
      ASSERT_NE(runs, nullptr);
      EXPECT_EQ(typeid(*runs), use_or ? typeid(TavPixelOrSameSizeRLE1) : typeid(TavPixelAndSameSizeRLE1));
      Lines r1 = read_all(raster), r2 = read_all(runs);
      ASSERT_EQ(r1.size(), r2.size());
      for (std::size_t j = 0; j < r1.size(); ++j) {
        Runs got = bytes_to_runs(r2[j]);
        EXPECT_EQ(got, bits_to_runs(r1[j], width)) << width << " line " << j;  // maximal runs
        // Each run takes 8 bytes and the terminator 8 more, so a line without runs is still 8
        // bytes long.
        EXPECT_EQ(r2[j].size(), 8 * (got.size() + 1));
        // Decoded by the library's run decoder, within the width.
        std::vector<std::int32_t> words(r2[j].size() / 4);
        // The decoder takes 32-bit words, so the bytes are copied into an array that has the right
        // type and alignment.
        std::memcpy(words.data(), r2[j].data(), r2[j].size());
        Bytes decoded(r1[j].size());
        tav_rle_decode_line(words.data(), static_cast<std::int64_t>(r2[j].size()), decoded.data(), width);
        Bytes raster_row = r1[j];
        // Bits past the width may differ in the raster row, while decoded starts as zeros. For
        // width 13 the mask is 0xFF << 3 cut to a byte, 0xF8, which keeps the 5 bits in use.
        if (width % 8) raster_row.back() &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        EXPECT_EQ(decoded, raster_row) << width << " line " << j;
      }
      raster->end();
      runs->end();
    }
    // The valued AND: each set mask pixel takes its label's value.
    std::vector<std::vector<ValuedRun>> labels;
    for (int j = 0; j < height; ++j) {
      std::vector<ValuedRun> l;
      // The labels cover exactly the runs of a, each with a random value, so the expected result
      // is b with its pixels valued wherever a is set.
      for (auto& r : a_runs[static_cast<std::size_t>(j)])
        l.push_back({static_cast<std::uint32_t>(rng()), r.first, r.second});
      labels.push_back(l);
    }
    // run_buffer_bytes counts 8 bytes per entry; dividing by 8 and multiplying by 12 keeps the
    // number of entries for the wider valued runs.
    TavRoot* valued = TavPixelAndSameSizeRLEN32_RLE1::create(
        {valued_source(width, labels, run_buffer_bytes(width) / 8 * 12), run_source(width, b_runs)});
    ASSERT_NE(valued, nullptr);
    Lines out = read_all(valued);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(height));
    for (int j = 0; j < height; ++j) {
      // Both lines are drawn as one word per column. Setting bit 31 marks a covered column, so a
      // label whose value is 0 still differs from a column without one.
      std::vector<std::uint32_t> want(static_cast<std::size_t>(width), 0), got(want.size(), 0);
      for (auto& r : labels[static_cast<std::size_t>(j)])
        for (int i = r.first; i <= r.last; ++i)
          if (get_bit(b_bits[static_cast<std::size_t>(j)], i)) want[static_cast<std::size_t>(i)] = r.value | 1u << 31;
      for (auto& r : bytes_to_valued(out[static_cast<std::size_t>(j)]))
        for (int i = r.first; i <= r.last; ++i) got[static_cast<std::size_t>(i)] = r.value | 1u << 31;
      EXPECT_EQ(got, want) << width << " line " << j;
    }
    valued->end();
  }
}

TEST(PixelOpRunLists, SkipAndReset) {
  std::vector<Runs> a{{{0, 1}}, {{2, 3}}, {{4, 5}}, {{6, 7}}};
  std::vector<Runs> b{{{0, 7}}, {{0, 7}}, {{0, 7}}, {{1, 7}}};
  MemorySource* base = run_source(8, a);
  MemorySource* overlay = run_source(8, b);
  TavRoot* link = TavPixelAndSameSizeRLE1::create({base, overlay});
  ASSERT_NE(link, nullptr);
  auto* r = tav_as_read(link);
  // Skipping nothing must not reach the inputs at all, hence the empty request list.
  EXPECT_EQ(r->skip(0), 0);
  EXPECT_TRUE(base->skip_requests.empty());
  EXPECT_EQ(r->skip(2), 2);
  EXPECT_EQ(overlay->skip_requests, std::vector<int>{2});
  // Reading goes on from the third line in both inputs. If the overlay had not been skipped too,
  // the fourth base line would meet the wrong mask.
  Lines rest = read_all(link);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(bytes_to_runs(rest[0]), (Runs{{4, 5}}));
  EXPECT_EQ(bytes_to_runs(rest[1]), (Runs{{6, 7}}));
  // The base passes 1 line; the overlay is asked for as many.
  r->reset();
  EXPECT_EQ(r->skip(3), 3);
  // Three of the four lines are gone, so only one is left to skip although five are asked for.
  EXPECT_EQ(r->skip(5), 1);
  // The list also holds the request made before the reset: 2, then 3, then 1.
  EXPECT_EQ(overlay->skip_requests, (std::vector<int>{2, 3, 1}));
  r->reset();
  EXPECT_EQ(base->resets, 2);
  EXPECT_EQ(overlay->resets, 2);
  // All four lines come again, which shows that the reset moved both inputs back to their start.
  EXPECT_EQ(read_all(link).size(), 4u);
  link->end();
}

}  // namespace
