// Identification against independent tools: each page of files made by ImageMagick and libtiff
// (make_info_files.sh) is described as tiffinfo (TIFF), identify (JPEG) and giftext (GIF) describe
// it. Both sides are put in one vocabulary; the table is printed and every field compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/image_info.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One page as a tool sees it; "-" for what the tool does not tell.
struct Description {
  std::string width = "-", height = "-", x_dpi = "-", y_dpi = "-", bits = "-", samples = "-", compression = "-",
              colour = "-", pages = "-";
  // The order is fixed, because the comparison pairs two descriptions by index and takes the
  // field's name from ours.
  std::vector<std::pair<const char*, std::string>> fields() const {
    return {{"width", width}, {"height", height},   {"x dpi", x_dpi},   {"y dpi", y_dpi},
            {"bits", bits},   {"samples", samples}, {"colour", colour}, {"compression", compression},
            {"pages", pages}};
  }
};

// Collects the command's standard output until end of file. The exit status is not passed on: a
// command that cannot start or prints nothing gives an empty string.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    pclose(f);
  }
  return out;
}

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string find(const std::string& text, const std::string& pattern, int group = 1) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[group].str() : "";
}

// Tools may print fractions and count per centimetre, while our side gives whole dots per inch:
// 118.11 per centimetre is 299.9994 per inch, and rounds to 300. Truncation would give 299.
std::string dpi(double value, bool centimetres) {
  return std::to_string(static_cast<long>(std::lround(centimetres ? value * 2.54 : value)));
}

// Ours, page p.
Description ours(const Bytes& file, int page) {
  // Names on the left are ours, those on the right the shared vocabulary. A name not listed passes
  // through unchanged, so it still shows in the printed table.
  static const std::map<std::string, std::string> compressions = {
      {"Raw", "none"}, {"MH", "g3"},     {"MR", "g3-2d"},         {"MMR", "g4"},
      {"LZW", "lzw"},  {"JPEG", "jpeg"}, {"PackBits", "packbits"}};
  static const std::map<std::string, std::string> colours = {
      {"default_gray", "gray"},   {"default_gray_reverse", "gray-reversed"},
      {"default_rgb", "rgb"},     {"Index Color", "palette"},
      {"default_ycbcr", "ycbcr"}, {"itu_lab", "lab"}};
  // With an observer that returns, a refused page comes back as null and leaves each field at "-"
  // instead of ending the test with an exception.
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s, page));
  Description d;
  if (!info) return d;
  d.width = std::to_string(info->width);
  d.height = std::to_string(info->height);
  d.x_dpi = std::to_string(info->x_resolution());
  d.y_dpi = std::to_string(info->y_resolution());
  d.bits = std::to_string(info->bits_per_sample);
  d.samples = std::to_string(info->samples_per_pixel);
  const auto c = compressions.find(info->encoding_name());
  d.compression = c == compressions.end() ? info->encoding_name() : c->second;
  const auto k = colours.find(info->color_space_name());
  d.colour = k == colours.end() ? info->color_space_name() : k->second;
  d.pages = std::to_string(info->page_count());
  return d;
}

// tiffinfo's description of every directory.
std::vector<Description> tiffinfo(const std::string& path) {
  const std::string text = output_of("tiffinfo '" + path + "' 2>/dev/null");
  std::vector<std::string> dirs;
  // Each piece runs from one heading to just before the next, and the last takes the rest.
  // Searching from at + 1 steps past the current heading; from at it would find the same one
  // forever.
  for (std::size_t at = text.find("=== TIFF directory"); at != std::string::npos;) {
    const std::size_t next = text.find("=== TIFF directory", at + 1);
    dirs.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  static const std::map<std::string, std::string> compressions = {
      {"None", "none"}, {"CCITT Group 4", "g4"}, {"LZW", "lzw"}, {"PackBits", "packbits"}, {"JPEG", "jpeg"}};
  static const std::map<std::string, std::string> colours = {{"min-is-black", "gray"},
                                                             {"min-is-white", "gray-reversed"},
                                                             {"RGB color", "rgb"},
                                                             {"palette color (RGB from colormap)", "palette"},
                                                             {"YCbCr", "ycbcr"}};
  std::vector<Description> out;
  for (const std::string& t : dirs) {
    Description d;
    d.width = find(t, R"(Image Width: (\d+))");
    d.height = find(t, R"(Image Length: (\d+))");
    std::smatch m;
    // Only a resolution with a unit matches. One without inch or cm, like a directory with no
    // resolution line, counts as 0.
    if (std::regex_search(t, m, std::regex(R"(Resolution: ([\d.]+), ([\d.]+) pixels/(inch|cm))"))) {
      d.x_dpi = dpi(std::stod(m[1].str()), m[3] == "cm");
      d.y_dpi = dpi(std::stod(m[2].str()), m[3] == "cm");
    } else {
      d.x_dpi = d.y_dpi = "0";
    }
    d.bits = find(t, R"(Bits/Sample: (\d+))");
    const std::string spp = find(t, R"(Samples/Pixel: (\d+))");
    // TIFF's default for an absent SamplesPerPixel tag is 1, so a directory without the line means
    // one sample.
    d.samples = spp.empty() ? "1" : spp;
    const std::string scheme = find(t, R"(Compression Scheme: ([^\n]+))");
    // Both Group 3 codings share one scheme name; the two-dimensional one shows only in the
    // options, so the directory's text is searched for it.
    if (scheme == "CCITT Group 3") {
      d.compression = t.find("2-d encoding") != std::string::npos ? "g3-2d" : "g3";
    } else {
      const auto c = compressions.find(scheme);
      d.compression = c == compressions.end() ? scheme : c->second;
    }
    const std::string photometric = find(t, R"(Photometric Interpretation: ([^\n]+))");
    const auto k = colours.find(photometric);
    d.colour = k == colours.end() ? photometric : k->second;
    out.push_back(d);
  }
  for (Description& d : out) d.pages = std::to_string(out.size());
  return out;
}

// identify's description of a JPEG (whose colour pictures are coded as YCbCr).
Description identify(const std::string& path) {
  // The order of the format's escapes is the order of the groups below: size 1 and 2, resolution 3
  // and 4, its unit 5, depth 6, channels 7, compression 8, image count 9. Changing one means
  // changing the other.
  const std::string text =
      output_of("identify -format '%w %h %x %y %U %z %[channels] %C %n' '" + path + "' 2>/dev/null");
  std::smatch m;
  Description d;
  if (!std::regex_search(text, m, std::regex(R"((\d+) (\d+) ([\d.]+) ([\d.]+) (\w+) (\d+) (\w+) (\w+) (\d+))")))
    return d;
  d.width = m[1];
  d.height = m[2];
  // Without a unit the two numbers only give the pixels' aspect ratio, so they count as no
  // resolution.
  const bool defined = m[5] != "Undefined";
  d.x_dpi = defined ? dpi(std::stod(m[3].str()), m[5] == "PixelsPerCentimeter") : "0";
  d.y_dpi = defined ? dpi(std::stod(m[4].str()), m[5] == "PixelsPerCentimeter") : "0";
  d.bits = m[6];
  d.samples = m[7] == "gray" ? "1" : "3";
  d.colour = m[7] == "gray" ? "gray" : "ycbcr";
  d.compression = m[8] == "JPEG" ? "jpeg" : m[8].str();
  d.pages = m[9];
  return d;
}

// giftext's description of a GIF's first image; its pixels are read as 8-bit colour-table indices.
Description giftext(const std::string& path) {
  const std::string text = output_of("giftext '" + path + "' 2>/dev/null");
  Description d;
  std::smatch m;
  // The "Image #1:" anchor keeps the size from being taken from elsewhere in the output, and \s+
  // lets the match cross a line break.
  if (!std::regex_search(
          text, m, std::regex(R"(Image #1:\s+Image Size - Left = \d+, Top = \d+, Width = (\d+), Height = (\d+))")))
    return d;
  d.width = m[1];
  d.height = m[2];
  d.x_dpi = d.y_dpi = "0";
  d.bits = "8";
  d.samples = "1";
  d.colour = "palette";
  d.compression = "lzw";
  d.pages = "1";
  return d;
}

// The JFIF file with a JFXX extension segment (a JPEG-coded thumbnail) after its APP0.
Bytes with_jfxx_thumbnail(const Bytes& jfif, const Bytes& thumbnail) {
  // A segment's length counts its own two bytes but not the marker. After the 2-byte start marker
  // and the 2-byte APP0 marker, a length of 16 puts the end at 4 + 16 = 20. The file must have
  // APP0 directly after its start marker.
  const std::size_t app0_end = 4 + (std::size_t{jfif[4]} << 8 | jfif[5]);
  Bytes body = {'J', 'F', 'X', 'X', 0, 0x10};
  body.insert(body.end(), thumbnail.begin(), thumbnail.end());
  // The same rule applies here: a 300-byte thumbnail makes a body of 306 and a length of 308,
  // written high byte first as 0x01, 0x34. The field holds 16 bits, so the thumbnail can have at
  // most 65527 bytes.
  const std::size_t length = body.size() + 2;
  Bytes out(jfif.begin(), jfif.begin() + static_cast<std::ptrdiff_t>(app0_end));
  out.insert(out.end(), {0xFF, 0xE0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), jfif.begin() + static_cast<std::ptrdiff_t>(app0_end), jfif.end());
  return out;
}

// Builds the files in a temporary folder, asks the tool that fits each extension, then compares
// page by page. Field differences are expectations, not assertions, so one run still prints the
// other rows.
TEST(ImageInfoOracle, DescribesPagesAsTiffinfoIdentifyAndGiftextDo) {
  for (const char* tool : {"convert", "identify", "tiffcp", "tiffinfo", "giftext"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  tavtest::TempDir dir;
  const std::string folder = dir.file("files");
  ASSERT_EQ(std::system(("sh " + std::string(TAV_FIXTURES) + "/../formats/make_info_files.sh " + folder).c_str()), 0);
  // A JFIF file with a JFXX thumbnail describes its main picture; identify reads past the segment.
  ASSERT_EQ(std::system(("convert " + folder + "/jfif_rgb.jpg -resize 16x10 " + folder + "/thumb.jpg").c_str()), 0);
  {
    const Bytes jfxx =
        with_jfxx_thumbnail(tavtest::read_file(folder + "/jfif_rgb.jpg"), tavtest::read_file(folder + "/thumb.jpg"));
    dir.write("files/jfxx_rgb.jpg", jfxx);
    // The loop below takes every file in the folder as a case, so the helper thumbnail has to go
    // before the listing.
    std::filesystem::remove(folder + "/thumb.jpg");
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 17u);

  std::cout << "file,page | field: ours / the tool's\n";
  int pages = 0;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string ext = std::filesystem::path(name).extension().string();
    std::vector<Description> theirs;
    if (ext == ".tif") theirs = tiffinfo(path);
    if (ext == ".jpg") theirs = {identify(path)};
    if (ext == ".gif") theirs = {giftext(path)};
    // A tool that reported no directories, or an extension with no tool, must fail here; the page
    // loop would otherwise run zero times and pass unnoticed.
    ASSERT_FALSE(theirs.empty()) << name;
    const Bytes file = tavtest::read_file(path);
    for (std::size_t p = 0; p < theirs.size(); ++p) {
      ++pages;
      const Description mine = ours(file, static_cast<int>(p) + 1);
      const auto a = mine.fields(), b = theirs[p].fields();
      std::cout << name << "," << p + 1 << " |";
      for (std::size_t i = 0; i < a.size(); ++i) {
        std::cout << " " << a[i].first << ": " << a[i].second;
        if (a[i].second != b[i].second) std::cout << " / " << b[i].second;
        EXPECT_EQ(a[i].second, b[i].second) << name << " page " << p + 1 << " " << a[i].first;
      }
      std::cout << "\n";
    }
  }
  // A multi-page TIFF counts once per directory, so this minimum is higher than the one for files.
  EXPECT_GE(pages, 19);
}

// A JPEG fax file: identify does not read its G3FAX segments (resolution, colour space, the Lab
// gamut), so only what the JPEG frame says is compared; the rest comes from the segments.
TEST(ImageInfoOracle, JpegFaxFrameAsIdentifyReadsIt) {
  if (!have("identify")) GTEST_SKIP() << "identify is not installed";
  const std::string path = std::string(TAV_FIXTURES) + "/jpeg/g3fax.jpg";
  const Description mine = ours(tavtest::read_file(path), 1);
  const Description theirs = identify(path);
  EXPECT_EQ(mine.width, theirs.width);
  EXPECT_EQ(mine.height, theirs.height);
  EXPECT_EQ(mine.bits, theirs.bits);
  EXPECT_EQ(mine.samples, theirs.samples);
  EXPECT_EQ(mine.compression, theirs.compression);
  EXPECT_EQ(mine.x_dpi, "200");
  // Our "itu_lab" arrives as "lab" through the colour table in ours(); identify() would answer
  // "ycbcr" for any picture that is not gray.
  EXPECT_EQ(mine.colour, "lab");
}

}  // namespace
