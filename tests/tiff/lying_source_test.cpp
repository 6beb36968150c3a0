// Writers and processes over inputs that lie about their lines, and writers whose work fails
// late: a source of shorter lines than its header's is refused before a byte is written or a
// line delivered, a read that answers no whole line fails the page, and an error reported during
// a writer's work ends it with an error status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/lying_chains.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tiff/mrc_support.h"

namespace {

struct LieCase {
  const char* name;
  lying::Lie lie;
};

// Over a 40 x 5 page: 40 bytes a line at 8 bits, 5 at 1 bit.
const LieCase kLies[] = {
    {"line size 20 short", {-20, -1, 0, false}},
    {"line size 1 short", {-1, -1, 0, false}},
    {"line size 0", {-1000, -1, 0, false}},
    {"line size 4096 larger, reads answer it", {4096, -1, 0, false}},
    {"line size 4096 larger, reads answer the line", {4096, -1, 0, true}},
    {"line 2 half", {0, 2, 20, false}},
    {"line 2 one byte short", {0, 2, -1, false}},  // answer set per family below
    {"line 0 answers nothing", {0, 0, 0, false}},
    {"line 3 answers past the line size", {0, 3, 100000, false}},
    {"larger line size, line 1 answers past it", {8, 1, 100000, false}},
};

lying::Lie adjusted(const lying::Lie& lie, const lying::Family& f, int width) {
  lying::Lie l = lie;
  const int line = static_cast<int>(lying::header(width, 1, f.bits, f.samples, nullptr).raw_line_bytes());
  if (l.line_delta == -1000) l.line_delta = -line;
  if (l.bad_line >= 0 && l.answer == -1) l.answer = line - 1;
  if (l.bad_line >= 0 && l.answer == 20) l.answer = std::max(line / 2, 1);
  return l;
}

}  // namespace

// Every family, every lie, with the observer that returns and with the default one that raises.
TEST(LyingSource, NoChainWritesOrDeliversWhatItsSourceDidNotGive) {
  for (const bool returning : {true, false}) {
    for (const lying::Family& f : lying::families()) {
      const int width = 40, height = 5;
      std::unique_ptr<tavtest::StatusScope> scope;
      if (returning) scope = std::make_unique<tavtest::StatusScope>(true);
      const lying::Outcome honest = lying::run(f, width, height, lying::Lie{});
      ASSERT_TRUE(honest.made) << f.name;
      ASSERT_GT(honest.status, 0) << f.name;
      ASSERT_FALSE(honest.error_reported) << f.name;
      if (f.kind == lying::Kind::writer)
        ASSERT_FALSE(honest.bytes.empty()) << f.name;
      else
        ASSERT_EQ(honest.lines.size(), 5u) << f.name;
      for (const LieCase& c : kLies) {
        SCOPED_TRACE(std::string(f.name) + ", " + c.name + (returning ? ", returning" : ", raising"));
        const lying::Lie lie = adjusted(c.lie, f, width);
        const lying::Outcome got = lying::run(f, width, height, lie);
        EXPECT_EQ(lying::judge(f, lie, width, height, honest, got), "");
      }
    }
  }
}

// The refusals name their cause: -3 for the shorter lines, -11 for the broken read.
TEST(LyingSource, RefusalsAreReportedWithTheirCodes) {
  const auto& all = lying::families();
  for (const char* name : {"jpeg", "t85", "t43", "tiff_jpeg", "tiff_t85", "tiff_raw", "threshold", "floyd", "not"}) {
    SCOPED_TRACE(name);
    const auto f =
        std::find_if(all.begin(), all.end(), [&](const lying::Family& x) { return std::string(x.name) == name; });
    ASSERT_NE(f, all.end());
    tavtest::StatusScope scope(true);
    const lying::Outcome got = lying::run(*f, 40, 5, adjusted({-1, -1, 0, false}, *f, 40));
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_TRUE(got.lines.empty());
    ASSERT_FALSE(scope.messager.reports.empty());
    EXPECT_EQ(scope.messager.reports.front().code, tav::kBadInput);
  }
  for (const char* name : {"tiff_raw", "tiff_packbits", "tiff_mh", "tiff_mmr", "tiff_pages", "raw", "mmr_code"}) {
    SCOPED_TRACE(name);
    const auto f =
        std::find_if(all.begin(), all.end(), [&](const lying::Family& x) { return std::string(x.name) == name; });
    ASSERT_NE(f, all.end());
    tavtest::StatusScope scope(true);
    const lying::Outcome got = lying::run(*f, 40, 5, adjusted({0, 2, 20, false}, *f, 40));
    EXPECT_EQ(got.status, tav::kIOFailure);
  }
}

namespace {

// Takes bytes up to a cap, then no more, as a file at its size limit.
class CappedOutput : public MemoryOutputStorage {
 public:
  explicit CappedOutput(std::int32_t cap) : MemoryOutputStorage(4096), cap_(cap) {}
  std::int32_t write(const void* src, std::int32_t n) override {
    const std::int32_t room = std::max(cap_ - tell(), 0);
    return MemoryOutputStorage::write(src, std::min(n, room));
  }
  std::int32_t put(std::int32_t value) override { return tell() < cap_ ? MemoryOutputStorage::put(value) : -1; }

 private:
  std::int32_t cap_;
};

std::int32_t run_status(TavRoot* link) {
  std::int32_t s = 1;
  try {
    s = tavtest::drive_writer(link);
  } catch (const TavStatus& e) {
    s = e.code;
  }
  return s;
}

}  // namespace

// A Profile M page whose storage stops taking bytes anywhere in its last kilobytes fails.
TEST(LyingSource, AProfileMPageCutByItsStorageFails) {
  const mrctest::PageLayers layers = mrctest::make_layers(64, 30, 3, 0);
  TavWriteTIFFMRCOption option(0, 200, 200, 12, nullptr, nullptr, nullptr, 1, 1);
  std::int32_t whole = 0;
  {
    CappedOutput out(1 << 30);
    ASSERT_EQ(run_status(TavEncodeAndWriteTIFFMRC::create(mrctest::layer_links(layers), &out, &option)), 1);
    whole = out.tell();
  }
  ASSERT_GT(whole, 3000);
  int cuts = 0;
  for (std::int32_t cap = whole - 1; cap > whole - 3000; cap -= 37, ++cuts) {
    SCOPED_TRACE(cap);
    tavtest::StatusScope scope(true);
    CappedOutput out(cap);
    EXPECT_LE(run_status(TavEncodeAndWriteTIFFMRC::create(mrctest::layer_links(layers), &out, &option)), 0);
  }
  EXPECT_GT(cuts, 50);
}

// A page its strip coder will not take is refused by the page writer's factory, before a byte.
TEST(LyingSource, APageItsCoderRefusesIsRefusedBeforeAByte) {
  struct Case {
    const char* name;
    int coding, bits, samples;
    TavColorType* type;
  };
  const Case cases[] = {
      {"jpeg cmyk", 4, 8, 4, TavColorType::default_cmyk()},
      {"t43 gray 2", 7, 2, 1, TavColorType::s_gray()},
      {"t43 gray 4", 7, 4, 1, TavColorType::s_gray()},
      {"t43 gray 16", 7, 16, 1, TavColorType::s_gray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool managed : {false, true}) {
      tavtest::StatusScope scope(true);
      MemoryOutputStorage out(256);
      TavWriteTIFFMultiPageManager* manager = managed ? TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949) : nullptr;
      const TavWriteTIFFOption option(200, 200, c.coding, 0, nullptr);
      TavRead* src = lying::Source::create(lying::header(16, 4, c.bits, c.samples, c.type), {});
      TavRoot* w = managed ? TavWriteTIFF::create(src, manager, &option) : TavWriteTIFF::create(src, &out, &option);
      EXPECT_EQ(w, nullptr);
      ASSERT_FALSE(scope.messager.reports.empty());
      EXPECT_EQ(scope.messager.reports.front().code, tav::kBadInput);
      if (w)
        run_status(w);
      else
        src->end();
      if (manager) manager->finish();
      EXPECT_EQ(out.tell(), 0);
    }
  }
}
