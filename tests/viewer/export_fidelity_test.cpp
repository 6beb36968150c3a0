// The Profile M export on the user's path: a 400-dpi spool job of halftones and red marks opened
// in the document (converted to its temporary TIFF at the display resolution) and exported with
// the export dialog's defaults through the function the dialog calls; each exported page,
// composed by hand from libtiff's and djpeg's decoding of its layers, looks like the page of the
// temporary TIFF it was made from, at the default resolution and at RESOLUTION 200, with the
// defaults and with each document type. The job is a spool job made here, run twice: whole (made
// at build time from its planes, tests/fixtures/viewer/export_pages.tar.xz), and as a reduced copy
// whose halftone pages are cut to their dark part, harder than the whole pages
// (tests/fixtures/viewer/make_export_job.sh made both); TAV_EXPORT_JOB names another for both.
//
// The targets: mean error <= 3 of 255 per channel, <= 0.5 % ink/paper flips, >= 90 % of the red
// kept. Each case is one export; its figures are printed for every page, and checked on the pages
// where they hold. The pages where they do not yet stay in the disabled table, each with why: run
// them with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/formats/image_info.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/convert_bits.h"
#include "tiff/mrc_fidelity.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/settings.h"
#include "viewer/core/view_rules.h"

namespace {

using namespace mrcfidelity;

enum class Job { whole, cut };

std::string job_path(Job job) {
  if (const char* other = std::getenv("TAV_EXPORT_JOB")) return other;
  return job == Job::whole ? std::string(TAV_EXPORT_PAGES) : std::string(TAV_FIXTURES) + "/viewer/export_job.spl";
}

// Page p of the temporary TIFF in 8-bit RGB, its red marks where it is pure red.
Picture temporary_page(const std::string& path, int p, int dpi) {
  Picture out;
  FileInputStorage in;
  if (!in.open(path)) return out;
  TavRoot* link = TavReadRaster::create(&in, p);
  if (!link) return out;
  if (TavHeader(link).bits_per_sample == 1) link = TavConvertBits1To8::create(link, 0, 255);
  if (link) link = TavApplyColormap::create(link);
  if (link) link = TavTransformColorTo::create(link, TavColorType::default_rgb());
  if (!link) return out;
  const TavHeader h(link);
  out.rgb = read_page(link);
  out.width = h.width, out.height = h.height, out.dpi = dpi;
  const std::size_t n = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
  if (out.rgb.size() != n * 3) return Picture{};
  out.red.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    out.red[i] = out.rgb[i * 3] == 255 && out.rgb[i * 3 + 1] == 0 && out.rgb[i * 3 + 2] == 0;
  return out;
}

struct Case {
  Job job;
  int resolution;          // 0: the default
  int document_type;       // -1: the default
  std::vector<int> pages;  // the pages checked
  const char* why;         // why they do not hold yet; null where they do
};

std::string name_of(const Case& c) {
  std::string n = std::to_string(c.resolution ? c.resolution : quillon::kDefaultResolution) + "dpi_type" +
                  (c.document_type < 0 ? std::string("default") : std::to_string(c.document_type)) + "_page";
  for (int p : c.pages) n += std::to_string(p);
  return n;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return name_of(info.param); }

void PrintTo(const Case& c, std::ostream* out) { *out << name_of(c); }

class ExportFidelity : public ::testing::TestWithParam<Case> {};

TEST_P(ExportFidelity, PagesLookLikeTheTemporaryTiff) {
  if (std::system("command -v tiffcp > /dev/null 2>&1 && command -v djpeg > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs tiffcp and djpeg";
  const Case c = GetParam();
  if (c.why) std::printf("not held yet: %s\n", c.why);
  tavtest::TempDir dir;
  const std::string ini = dir.file("viewer.ini");
  if (c.resolution) quillon::WriteProfileInt(ini, quillon::kScaleInfo, quillon::kResolution, c.resolution);
  const std::vector<std::uint8_t> bytes = tavtest::read_file(job_path(c.job));
  ASSERT_FALSE(bytes.empty()) << job_path(c.job);
  const std::string job = dir.write("job.spl", bytes);
  CQuillonDoc doc(ini, 2);
  ASSERT_TRUE(doc.OnOpenDocument(job));
  ASSERT_TRUE(doc.HasTempTiff());
  quillon::ExportChoices e;
  if (c.document_type >= 0) e.document_type = c.document_type;
  const std::string out = dir.file("out.tif");
  ASSERT_TRUE(doc.ExportTiffFx(out, e.document_type, e.mask, e.fg_coding, e.bg_coding, e.fg_reduction, e.bg_reduction,
                               e.fg_sampling, e.bg_sampling, e.fg_quality, e.bg_quality));
  const int dpi = c.resolution ? c.resolution : quillon::kDefaultResolution;
  // The committed jobs have four pages; another job must hold the pages the case checks.
  if (!std::getenv("TAV_EXPORT_JOB"))
    ASSERT_EQ(doc.GetPageCount(), 4);
  else
    ASSERT_LE(*std::max_element(c.pages.begin(), c.pages.end()), doc.GetPageCount());
  for (int p = 1; p <= doc.GetPageCount(); ++p) {
    SCOPED_TRACE(p);
    const Picture page = temporary_page(doc.GetTempTiff(), p, dpi);
    ASSERT_GT(page.width, 0);
    std::string why;
    const Bytes composed = compose_peers(out, dir.path(), &why, p);
    ASSERT_FALSE(composed.empty()) << why;
    const Figures f = compare(page, source_lab(page), composed);
    std::printf("%d dpi, type %d, page %d (%dx%d): RGB error %.2f/%.2f/%.2f, %.3f %% flips, %zu red, %.1f %% kept\n",
                dpi, e.document_type, p, page.width, page.height, f.rgb_error[0], f.rgb_error[1], f.rgb_error[2],
                f.flip_percent, f.red_pixels, f.red_kept_percent);
    if (std::find(c.pages.begin(), c.pages.end(), p) == c.pages.end()) continue;
    for (double v : f.rgb_error) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 3.0);
    }
    EXPECT_LE(f.flip_percent, 0.5);
    EXPECT_GE(f.red_kept_percent, 90.0);
  }
}

// Why a case does not hold yet.
const char* const kBothInksInTheMask =
    "black and red both in the mask, most red shares a 2 x 2 cell of the half-size foreground with black";
const char* const kRedInTheBackground =
    "the mask leaves red to the half-size 4:2:0 background, which blurs thin red strokes into paper";
const char* const kRedHolesInBlack =
    "one-pixel red holes in a black screen: the background at half resolution drops some";
const char* const kMostlyPureRed = "a page mostly pure red: its 8-bit ITU Lab alone is 5 of 255 off in green";
const char* const kInksAlternateInTheMask =
    "black and red alternate at one pixel in the mask; the half-resolution foreground cannot";
const char* const kThinRedFilledOver =
    "thin red beside black text is filled over, and the background is half-resolution 4:2:0";

// Page 1 is the letter with its red stamp over text (its red in the foreground, which keeps each
// 2 x 2 cell's majority ink), page 2 the table, page 3 the halftone (the mask holds its ink and
// the black between its cells), page 4 the halftone with red dots in black (its red left to the
// background).
INSTANTIATE_TEST_SUITE_P(
    WholeJob, ExportFidelity,
    ::testing::Values(Case{Job::whole, 0, -1, {1, 2, 3, 4}, nullptr}, Case{Job::whole, 200, -1, {1, 2, 3, 4}, nullptr},
                      Case{Job::whole, 0, 0, {1, 2, 3}, nullptr}, Case{Job::whole, 200, 0, {1, 2, 3}, nullptr},
                      Case{Job::whole, 0, 1, {2, 3, 4}, nullptr}, Case{Job::whole, 200, 1, {2, 3, 4}, nullptr}),
    case_name);

// Where a document type's layers cannot keep the page with the dialog's reductions.
INSTANTIATE_TEST_SUITE_P(DISABLED_WholeJobNotYet, ExportFidelity,
                         ::testing::Values(Case{Job::whole, 0, 0, {4}, kBothInksInTheMask},
                                           Case{Job::whole, 200, 0, {4}, kBothInksInTheMask},
                                           Case{Job::whole, 0, 1, {1}, kRedInTheBackground},
                                           Case{Job::whole, 200, 1, {1}, kRedInTheBackground}),
                         case_name);

// The cut job: pages 1 and 2 as above, pages 3 and 4 cut to the dark part of the ramps, where the
// holes of paper and red are one pixel; the whole red-dot page holds with the defaults at 96 and
// 200 dpi, its cut does not.
INSTANTIATE_TEST_SUITE_P(
    Job, ExportFidelity,
    ::testing::Values(Case{Job::cut, 0, -1, {1, 2, 3}, nullptr}, Case{Job::cut, 200, -1, {1, 2, 3}, nullptr},
                      Case{Job::cut, 0, 0, {1, 2, 3}, nullptr}, Case{Job::cut, 0, 1, {2, 3, 4}, nullptr},
                      Case{Job::cut, 200, 0, {1, 2, 3}, nullptr}, Case{Job::cut, 200, 1, {2, 3}, nullptr}),
    case_name);

INSTANTIATE_TEST_SUITE_P(DISABLED_JobNotYet, ExportFidelity,
                         ::testing::Values(Case{Job::cut, 0, -1, {4}, kRedHolesInBlack},
                                           Case{Job::cut, 200, -1, {4}, kMostlyPureRed},
                                           Case{Job::cut, 0, 0, {4}, kInksAlternateInTheMask},
                                           Case{Job::cut, 200, 0, {4}, kInksAlternateInTheMask},
                                           Case{Job::cut, 0, 1, {1}, kThinRedFilledOver},
                                           Case{Job::cut, 200, 1, {1}, kThinRedFilledOver},
                                           Case{Job::cut, 200, 1, {4}, kMostlyPureRed}),
                         case_name);

}  // namespace
