// Every page of a corpus that tiffcp and ImageMagick write (made at test time by make_corpus.sh)
// opens or is refused with a status, never a crash; a page that opens reads equal to libtiff's own
// uncompressed copy of it, and the same with lines skipped between the reads. The refusals are
// listed in the test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "tiff/read_support.h"

namespace {

using readtest::Bytes;
using readtest::Lines;

struct PageResult {
  bool opened = false;
  int code = 1;  // the first failure's code when refused
  std::string text;
  Lines lines;
  TavHeader header;
};

const tavtest::Report* first_failure(const std::vector<tavtest::Report>& reports) {
  for (const auto& r : reports)
    if (r.code <= 0) return &r;
  return nullptr;
}

// "line y byte i" of the first difference; empty when the pages are equal.
std::string first_difference(const Lines& a, const Lines& b) {
  if (a.size() != b.size()) return std::to_string(a.size()) + " lines against " + std::to_string(b.size());
  for (std::size_t y = 0; y < a.size(); ++y) {
    if (a[y] == b[y]) continue;
    std::size_t i = 0;
    while (i < a[y].size() && i < b[y].size() && a[y][i] == b[y][i]) ++i;
    return "line " + std::to_string(y) + " byte " + std::to_string(i) + " of " + std::to_string(a[y].size()) + "/" +
           std::to_string(b[y].size());
  }
  return "";
}

// Page p (from 1) of the file; nullopt when the file has no such page.
std::optional<PageResult> read_corpus_page(const Bytes& file, std::uint32_t p) {
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  tavtest::StatusScope scope(true);
  PageResult r;
  TavReadTIFFHeader* h = TavReadTIFF::private_header(&s, p, 3);
  if (!h) {
    const tavtest::Report* f = first_failure(scope.messager.reports);
    if (!f) return std::nullopt;  // no such page (or not a TIFF): silent
    r.code = f->code;
    r.text = f->text;
    return r;
  }
  TavRoot* link = TavReadTIFF::create(&s, h, 0);
  delete h;
  if (link) {
    link->header(r.header);
    r.lines = tavtest::read_lines(link, static_cast<std::size_t>(std::max(r.header.height, 0)) + 1, 16);
    link->end();
  }
  const tavtest::Report* f = first_failure(scope.messager.reports);
  r.opened = link && !f;
  if (f) {
    r.code = f->code;
    r.text = f->text;
  }
  return r;
}

// Page p read with lines skipped between the reads (one, two, five, ... at a time): each line read
// is the page's line at that place, and the skips and reads together pass every line once.
std::string skipped_read_difference(const Bytes& file, std::uint32_t p, const Lines& all) {
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  tavtest::StatusScope scope(true);
  TavReadTIFFHeader* h = TavReadTIFF::private_header(&s, p, 3);
  if (!h) return "no header";
  TavRoot* link = TavReadTIFF::create(&s, h, 0);
  delete h;
  TavRead* r = tav_as_read(link);
  if (!r || !r->initiate_once()) {
    if (link) link->end();
    return "not opened";
  }
  std::string difference;
  Bytes line(static_cast<std::size_t>(std::max(r->line_size(), 1)) + 16);
  std::size_t y = 0;
  const int skips[] = {1, 2, 5, 0, 3, 17, 1};
  for (std::size_t k = 0; y < all.size() && difference.empty(); ++k) {
    const int want = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(skips[k % 7]), all.size() - y));
    if (r->skip(want) != want) {
      difference = "skip of " + std::to_string(want) + " at line " + std::to_string(y);
      break;
    }
    y += static_cast<std::size_t>(want);
    if (y == all.size()) break;
    const int n = r->read(line.data());
    if (n != static_cast<int>(all[y].size()) || !std::equal(all[y].begin(), all[y].end(), line.begin()))
      difference = "line " + std::to_string(y) + " after a skip";
    ++y;
  }
  if (difference.empty() && r->read(line.data()) != 0) difference = "a line past the end";
  link->end();
  return difference;
}

TEST(ReadTIFFCorpus, EveryPageOpensOrIsRefusedWithAStatus) {
  for (const char* tool : {"tiffcp", "tiffinfo", "convert"})
    if (!readtest::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  tavtest::TempDir dir;
  const std::string corpus = dir.file("corpus");
  ASSERT_TRUE(readtest::run("sh " + std::string(TAV_FIXTURES) + "/../tiff/make_corpus.sh " + corpus));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(corpus))
    if (e.path().extension() == ".tif") files.push_back(e.path().filename().string());
  EXPECT_GE(files.size(), 200u);
  // The files tiffinfo accepts, as the script listed them.
  std::vector<std::string> accepted;
  {
    const Bytes list = tavtest::read_file(corpus + "/accepted.txt");
    std::string name;
    for (const std::uint8_t c : list) {
      if (c != '\n') {
        name.push_back(static_cast<char>(c));
      } else if (!name.empty()) {
        accepted.push_back(name);
        name.clear();
      }
    }
  }
  std::sort(accepted.begin(), accepted.end());

  std::map<std::string, std::vector<std::string>> refusals;  // "code text" -> pages
  int pages = 0, opened = 0, compared = 0;
  for (const std::string& name : accepted) {
    const Bytes file = tavtest::read_file(corpus + "/" + name);
    for (std::uint32_t p = 1; p <= 16; ++p) {
      const std::optional<PageResult> r = read_corpus_page(file, p);
      if (!r) break;
      ++pages;
      const std::string page = name + "," + std::to_string(p);
      if (!r->opened) {
        refusals[std::to_string(r->code) + " " + r->text].push_back(page);
        continue;
      }
      ++opened;
      EXPECT_EQ(r->lines.size(), static_cast<std::size_t>(r->header.height)) << page;
      EXPECT_EQ(skipped_read_difference(file, p, r->lines), "") << page;
      // libtiff's own decoding of the page, stored uncompressed, read through the raw path.
      const Bytes ref = tavtest::read_file(corpus + "/ref/" + name + "." + std::to_string(p - 1) + ".tif");
      if (ref.empty()) continue;
      const std::optional<PageResult> want = read_corpus_page(ref, 1);
      if (!want || !want->opened) continue;
      // JPEG is lossy: within +-2 of libtiff's decoding. YCbCr pages stay YCbCr here while libtiff's
      // copy is RGB (the JPEG test compares those in YCbCr).
      const bool jpeg = name.find("jpeg") != std::string::npos || name.find("JPEG") != std::string::npos;
      if (jpeg && r->header.color_type == TavColorType::s_ycbcr()) continue;
      ++compared;
      if (jpeg) {
        int worst = 0;
        ASSERT_EQ(r->lines.size(), want->lines.size()) << page;
        for (std::size_t y = 0; y < r->lines.size(); ++y)
          for (std::size_t i = 0; i < std::min(r->lines[y].size(), want->lines[y].size()); ++i)
            worst = std::max(worst, std::abs(r->lines[y][i] - want->lines[y][i]));
        EXPECT_LE(worst, 2) << page;
        continue;
      }
      // Unused bits at the end of a line are whatever the writer left there.
      readtest::Source shape;
      shape.width = static_cast<std::uint32_t>(r->header.width);
      shape.bits = static_cast<std::uint32_t>(r->header.bits_per_sample);
      shape.samples = static_cast<std::uint32_t>(r->header.samples_per_pixel);
      EXPECT_EQ(first_difference(readtest::packed(r->lines, shape), readtest::packed(want->lines, shape)), "") << page;
    }
  }
  std::cout << "corpus: " << files.size() << " files, " << accepted.size() << " accepted by tiffinfo, " << pages
            << " pages, " << opened << " read, " << compared << " equal to libtiff's copy checked\n";
  for (const auto& [why, list] : refusals) {
    std::cout << "refused " << list.size() << " x " << why << ":";
    for (const std::string& p : list) std::cout << " " << p;
    std::cout << "\n";
  }
  EXPECT_GT(opened, pages / 2);
}

}  // namespace
