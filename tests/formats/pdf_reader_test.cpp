// Image-only PDF pages as IMT lists, canvases and composed lines: the list's images against
// poppler's image list, the composed pages against poppler's rendering, the rewrite of the
// page's geometry, the page headers and the document record, the Info strings, the PDF mutex.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "formats_support.h"
#include "pdf_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/file_storage.h"
#include "tav/core/holder.h"
#include "tav/core/status_codes.h"
#include "tav/formats/image_info.h"
#include "tav/formats/imt/read_imt.h"
#include "tav/formats/pdf/read_pdf.h"
#include "tav/formats/pdf/read_pdf_canvas.h"

using namespace pdftest;
using formatstest::Image;
using formatstest::LinkEnd;

namespace {

std::string fixture_path(const std::string& name) { return std::string(TAV_FIXTURES) + "/pdfpage/" + name; }

// One line of `pdfimages -list`.
struct Listed {
  int page, width, height, bpc, x_ppi, y_ppi;
  std::string type, enc;
};

// Rows are read token by token, so column widths do not matter. A file that is missing or holds
// only its headings gives an empty vector, which the caller must check, since no error is raised
// here.
std::vector<Listed> listing(const std::string& name) {
  std::ifstream in(fixture_path(name));
  std::string line;
  // The two lines dropped are the column titles and the rule under them; parsed as rows they would
  // give a bogus first entry.
  std::getline(in, line);
  std::getline(in, line);
  std::vector<Listed> out;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Listed l;
    std::string num, color, comp, interp, id, gen;
    // The object column holds two tokens, number and generation, so both are read to keep the two
    // resolutions in step. The columns after y_ppi are left unread.
    s >> l.page >> num >> l.type >> l.width >> l.height >> color >> comp >> l.bpc >> l.enc >> interp >> id >> gen >>
        l.x_ppi >> l.y_ppi;
    out.push_back(l);
  }
  return out;
}

struct OpenStorage {
  // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a constructor. A file
  // that does not open is recorded and the test goes on to fail at its first read.
  explicit OpenStorage(const std::string& path) { EXPECT_TRUE(storage.open(path)) << path; }
  FileInputStorage storage;
};

// The canvas maker of a page, ended at the end of the scope.
struct Maker {
  // create() gives null for a refused page, so impl is checked both by the tests and by the
  // destructor. The maker is released with end() and not delete. Tests declare it after its
  // storage, so it is ended before the storage is destroyed.
  Maker(InputStorage* s, int page) : impl(TavReadPDFToMRCCanvasImpl::create(s, page)) {}
  ~Maker() {
    if (impl) impl->end();
  }
  TavReadPDFToMRCCanvasImpl* impl;
};

// Turns a record's compression code into the word pdfimages prints in its enc column. An unlisted
// code becomes "?", which matches no fixture row and so fails the comparison instead of passing
// unnoticed.
const char* encoding_of(std::uint32_t compression) {
  switch (compression) {
    case 1: return "image";
    case 16:
    case 17: return "ccitt";
    case 32: return "jpeg";
    default: return "?";
  }
}

TEST(PdfReader, ListedImagesMatchPopplersImageList) {
  for (const char* name : {"jpeg_rgb", "g4_bilevel", "raw_gray", "mask_raw", "three_pages"}) {
    const std::vector<Listed> expected = listing(std::string(name) + ".list");
    ASSERT_FALSE(expected.empty()) << name;
    OpenStorage f(fixture_path(std::string(name) + ".pdf"));
    // The rows run in page order, so the page of the last row is taken as the number of pages to
    // visit.
    const int pages = expected.back().page;
    // Runs on across the pages of one file, because the list of expected images is flat. Images
    // must therefore come out in poppler's order, page after page.
    std::size_t next = 0;
    for (int page = 1; page <= pages; ++page) {
      Maker m(&f.storage, page);
      ASSERT_NE(m.impl, nullptr) << name << " page " << page;
      // The list that the PDF reader built is parsed back by the ordinary IMT reader, so this also
      // checks that the generated list is well formed. The holder owns the header; list is only a
      // view into it.
      TavHolder<TavPrivateHeader> held(TavReadIMTToMRCCanvas::private_header(m.impl->list_storage()));
      auto* list = static_cast<TavReadIMTHeader*>(held.get());
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->status, tav::kOk);
      for (const TavIMSObjectRecord& r : list->objects) {
        if (r.kind == kTavIMSTerminator) break;
        // Fatal, because one image more than poppler lists would index past the end of expected on
        // the next line.
        ASSERT_LT(next, expected.size()) << name;
        const Listed& l = expected[next++];
        EXPECT_EQ(l.page, page) << name;
        EXPECT_EQ(static_cast<int>(r.data_width), l.width) << name;
        EXPECT_EQ(static_cast<int>(r.data_height), l.height) << name;
        // A kind 3 record is counted as one bit without looking at its header. The stencil check
        // below ties that kind to poppler's own name for it.
        EXPECT_EQ(r.kind == 3 ? 1 : r.header.bits_per_sample, l.bpc) << name;
        EXPECT_EQ(encoding_of(r.compression), l.enc) << name;
        EXPECT_EQ(r.kind == 3, l.type == "stencil") << name;
        // Every image of these pages is drawn at the page's resolution.
        EXPECT_EQ(static_cast<int>(list->x_resolution), l.x_ppi) << name;
        EXPECT_EQ(static_cast<int>(list->y_resolution), l.y_ppi) << name;
      }
    }
    // Catches the opposite error to the bound check in the loop: an image that poppler lists and
    // the reader left out.
    EXPECT_EQ(next, expected.size()) << name;
  }
}

// Gives the line's pixels as RGB for comparison with a PNM file. Only YCbCr lines are converted,
// with the full-range JPEG equations. With Y 100, Cb 128 and Cr 228, cr is 100, so red is 240.2,
// green 28.6 and blue 100, stored as 240, 29 and 100.
Image to_rgb(TavRoot* link) {
  const TavHeader h(link);
  Image img = formatstest::rgb_of(link);
  if (h.color_type != TavColorType::default_ycbcr()) return img;
  for (std::size_t i = 0; i < img.rgb.size(); i += 3) {
    const double y = img.rgb[i], cb = img.rgb[i + 1] - 128.0, cr = img.rgb[i + 2] - 128.0;
    const double rgb[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
    // Rounding comes first and clamping second, before the cast to a byte. Y 255 with Cr 255 gives
    // red 433, which would wrap to 177 without the clamp.
    for (int c = 0; c < 3; ++c) img.rgb[i + c] = static_cast<std::uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
  }
  return img;
}

// Ghostscript draws each image pixel for pixel at the image's resolution: it is the exact
// reference. pdftoppm's image scaler can move a pixel by one, so against it every sample must
// match one within a pixel of it.
TEST(PdfReader, ComposedPagesMatchGhostscriptAndPopplerRendering) {
  struct Case {
    const char* pdf;
    const char* gs;
    const char* poppler;
    // Entry 0 of both arrays is for Ghostscript and entry 1 for poppler; the flag near picks the
    // entry further down.
    int tolerance[2];      // largest sample difference against each
    double mean_limit[2];  // mean sample difference
  };
  // poppler's gray output carries its own rounding; JPEG decoders differ in upsampling.
  const Case cases[] = {{"g4_bilevel.pdf", "g4_bilevel.gs.pbm", "g4_bilevel.pbm", {0, 0}, {0, 0}},
                        {"mask_raw.pdf", "mask_raw.gs.ppm", "mask_raw.ppm", {0, 0}, {0, 0}},
                        {"raw_gray.pdf", "raw_gray.gs.pgm", "raw_gray.pgm", {1, 4}, {0.5, 2.5}},
                        {"jpeg_rgb.pdf", "jpeg_rgb.gs.ppm", "jpeg_rgb.ppm", {4, 16}, {1.5, 2}}};
  for (const Case& c : cases) {
    OpenStorage f(fixture_path(c.pdf));
    TavRoot* link = TavReadPDF::create(&f.storage, 1);
    ASSERT_NE(link, nullptr) << c.pdf;
    LinkEnd end{link};
    const Image got = to_rgb(link);
    for (const char* reference : {c.gs, c.poppler}) {
      const Image want = formatstest::parse_pnm(tavtest::read_file(fixture_path(reference)));
      // Sizes must agree before any sample is read, since the width and height of got are used to
      // index want as well.
      ASSERT_EQ(got.width, want.width) << reference;
      ASSERT_EQ(got.height, want.height) << reference;
      // Comparing pointers is enough here, because reference is a copy of one of the two pointers
      // in the case.
      const bool near = reference == c.poppler;
      int worst = 0;
      double sum = 0;
      for (std::int32_t y = 0; y < got.height; ++y) {
        for (std::int32_t x = 0; x < got.width; ++x) {
          for (int k = 0; k < 3; ++k) {
            const int w = want.rgb[(static_cast<std::size_t>(y) * got.width + x) * 3 + k];
            // Starts above the largest possible difference, 255. The pixel itself is always inside
            // the page, so best is replaced at least once.
            int best = 256;
            // Against Ghostscript both loops run once, with offset 0. Against poppler they cover
            // the 3 x 3 pixels around the position. Each colour sample takes its own best match,
            // so the three samples of a pixel may be matched by different neighbours.
            for (int dy = near ? -1 : 0; dy <= (near ? 1 : 0); ++dy)
              for (int dx = near ? -1 : 0; dx <= (near ? 1 : 0); ++dx) {
                const std::int32_t yy = y + dy, xx = x + dx;
                // At the page's edges the window is cut: a corner pixel has four candidates, not
                // nine.
                if (yy < 0 || xx < 0 || yy >= got.height || xx >= got.width) continue;
                best = std::min(best, std::abs(got.rgb[(static_cast<std::size_t>(yy) * got.width + xx) * 3 + k] - w));
              }
            worst = std::max(worst, best);
            sum += best;
          }
        }
      }
      // near serves as the index, false for 0 and true for 1. For raw_gray the worst sample may
      // thus differ by 1 from Ghostscript and by 4 from poppler.
      EXPECT_LE(worst, c.tolerance[near]) << reference;
      // The sum is divided by the number of samples, three per pixel, and not by the number of
      // pixels.
      EXPECT_LE(sum / static_cast<double>(got.rgb.size()), c.mean_limit[near]) << reference;
    }
  }
}

TEST(PdfReader, FormatIdentificationDescribesAndReadsPdfPages) {
  OpenStorage f(fixture_path("three_pages.pdf"));
  struct Expected {
    int page, width, height, dpi, bits, samples, encode;
  };
  // With true, reports are collected in the scope and a refused read returns null. Without it a
  // report is thrown as TavStatus, as the tests that use the plain scope show.
  tavtest::StatusScope scope(true);
  // The three pages differ in size, resolution and encoding, so a description taken from the wrong
  // page cannot pass.
  const Expected pages[] = {
      {1, 64, 48, 300, 8, 3, kTavJPEG}, {2, 200, 100, 200, 1, 1, kTavMMR}, {3, 40, 30, 150, 8, 1, kTavRaw}};
  for (const Expected& e : pages) {
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&f.storage, e.page));
    ASSERT_NE(info, nullptr) << e.page;
    EXPECT_EQ(info->format().code(), TavImageFormat::kPDF);
    EXPECT_EQ(info->format_name(), "PDF");
    EXPECT_EQ(info->width, e.width);
    EXPECT_EQ(info->height, e.height);
    EXPECT_EQ(info->x_resolution(), e.dpi);
    EXPECT_EQ(info->y_resolution(), e.dpi);
    EXPECT_EQ(info->bits_per_sample, e.bits);
    EXPECT_EQ(info->samples_per_pixel, e.samples);
    EXPECT_EQ(info->encode_type, e.encode);
    EXPECT_EQ(info->page_count(), 3);
    TavRoot* link = TavReadRaster::create(&f.storage, e.page);
    // Runs ahead of the null check so that, when no link was made, the reasons are printed before
    // the test stops.
    for (const auto& r : scope.messager.reports) ADD_FAILURE() << r.code << " " << r.text;
    ASSERT_NE(link, nullptr);
    LinkEnd end{link};
    const TavHeader h(link);
    EXPECT_EQ(h.width, e.width);
    EXPECT_EQ(h.height, e.height);
    EXPECT_EQ(formatstest::lines_of(link).size(), static_cast<std::size_t>(e.height));
  }
  // Asking for a page past the end is an ordinary question to format identification: it answers
  // null, and the loop after it requires that nothing was reported.
  EXPECT_EQ(TavImageInfo::create(&f.storage, 4), nullptr);
  for (const auto& r : scope.messager.reports) ADD_FAILURE() << r.code << " " << r.text;
}

// img2pdf's page of a palette picture holds an Indexed image, which poppler lists as a valid
// "index" image: a feature this reader does not paint, refused as such and never as damage.
TEST(PdfReader, AnIndexedImageIsRefusedAsUnsupportedNotAsMalformed) {
  std::ifstream list(fixture_path("indexed.list"));
  const std::string listed((std::istreambuf_iterator<char>(list)), {});
  // Checks the premise of the test first. If the fixture no longer held an indexed image, a
  // refusal would prove nothing.
  ASSERT_NE(listed.find(" index "), std::string::npos) << listed;
  OpenStorage f(fixture_path("indexed.pdf"));
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadRaster::create(&f.storage, 1), nullptr);
  // The first error is what a throwing observer ends the read with.
  const tavtest::Report* first = nullptr;
  // No report may say malformed, not even a later one. Codes above zero are passed over when
  // looking for the first error.
  for (const auto& r : scope.messager.reports) {
    EXPECT_NE(r.code, tav::kMalformed) << r.text;
    if (!first && r.code <= 0) first = &r;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->code, tav::kUnsupported) << first->text;
}

// Page 0 asks for the headers of the whole document as a chain that starts at page 1 and is
// followed through next().
TEST(PdfReader, PageZeroDescribesEveryPageAndSharesTheDocument) {
  OpenStorage f(fixture_path("three_pages.pdf"));
  TavHolder<TavPrivateHeader> held(TavReadPDF::private_header(&f.storage, 0));
  auto* h = static_cast<TavReadPDFHeader*>(held.get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->page, 1);
  ASSERT_TRUE(h->document);
  EXPECT_EQ(h->document->page_count, 3);
  // The version is held as a hundred times the major number plus ten times the minor one, so 1.3
  // is 130.
  EXPECT_EQ(h->document->version, 130);  // "%PDF-1.3"
  std::vector<int> seen;
  for (TavReadPDFHeader* p = h; p; p = p->next()) {
    seen.push_back(p->page);
    EXPECT_EQ(p->document.get(), h->document.get());
    EXPECT_EQ(p->status, tav::kOk);
    EXPECT_EQ(p->layer_count, 1);
    EXPECT_FALSE(p->open);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // One reference for each of the three page headers. The test reads the document through the
  // headers and never copies the shared pointer, which would raise this count.
  EXPECT_EQ(h->document.use_count(), 3);
}

// ---- generated pages ----

struct Generated {
  // Declared ahead of path, because the constructor writes the file through it. Tests keep the
  // Generated object alive longer than the storage that opens its path.
  tavtest::TempDir dir;
  std::string path;
  explicit Generated(const std::string& text) { path = dir.write("g.pdf", bytes_of(text)); }
};

// One page over the box, resources with images Im0.. and content; thumbnail optional.
std::string page_pdf(const std::string& box, const std::string& content, const std::vector<std::string>& images,
                     const std::vector<std::string>& data, const std::string& page_extra = "",
                     const std::string& thumb = "") {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /Info 9 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string xobjects;
  // The objects that the cross-reference table will list. Images and the thumbnail are added only
  // when they are written, so the table names no object that the file lacks.
  std::vector<int> numbers = {1, 2, 3, 4, 9};
  for (std::size_t i = 0; i < images.size(); ++i) {
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
    numbers.push_back(10 + static_cast<int>(i));
  }
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Resources << /XObject << " + xobjects +
                  ">> >> /Contents 4 0 R " + page_extra + (thumb.empty() ? "" : " /Thumb 8 0 R") + " >>");
  w.stream(4, "", content);
  for (std::size_t i = 0; i < images.size(); ++i) w.stream(10 + static_cast<int>(i), images[i], data[i]);
  if (!thumb.empty()) {
    // Six bytes are exactly the 1 x 2 RGB thumbnail that the header tests describe: 1 * 2 * 3.
    w.stream(8, thumb, std::string(6, '\x80'));
    numbers.push_back(8);
  }
  // The title is UTF-16BE behind its byte order mark and the author is plain text, so one file
  // exercises both forms of Info string.
  w.object(9, "<< /Title <FEFF30C630B930C8> /Author (plain author) >>");
  w.finish(w.classic_xref(numbers, "<< /Size 20 /Root 1 0 R /Info 9 0 R >>"));
  return w.text;
}

// 2550 x 3300 pixels over a 612 x 792 point page are 8.5 x 11 inches at 300 dpi. Tests pair it
// with a few junk bytes, which works because they check only what is taken from the dictionaries
// and the content and never decode the picture.
const std::string kJpegImage =
    "/Subtype /Image /Width 2550 /Height 3300 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode";

// Returns copies of the list's records without the terminator. *list_out points into the header
// owned by held, so the caller must keep held as long as it uses the list. A list that cannot be
// read gives null there and an empty vector.
std::vector<TavIMSObjectRecord> records_of(TavReadPDFToMRCCanvasImpl* impl, TavReadIMTHeader** list_out,
                                           TavHolder<TavPrivateHeader>& held) {
  held = TavHolder<TavPrivateHeader>(TavReadIMTToMRCCanvas::private_header(impl->list_storage()));
  auto* list = static_cast<TavReadIMTHeader*>(held.get());
  *list_out = list;
  std::vector<TavIMSObjectRecord> out;
  if (list)
    for (const auto& r : list->objects)
      if (r.kind != kTavIMSTerminator) out.push_back(r);
  return out;
}

// The page is 612 points wide, 8.5 inches, and the image 2550 pixels, so the resolution is 2550 /
// 8.5 = 300.
TEST(PdfCanvas, FullPageScanIsMeasuredInItsOwnPixels) {
  Generated g(page_pdf("0 0 612 792", "q 612 0 0 792 0 0 cm /Im0 Do Q", {kJpegImage}, {"jpegdata"}, "/Rotate 90"));
  FileInputStorage s;
  ASSERT_TRUE(s.open(g.path));
  Maker m(&s, 1);
  ASSERT_NE(m.impl, nullptr);
  // The rotation is only passed on: width and height below are still those of the unrotated page.
  EXPECT_EQ(m.impl->rotation(), 90);
  EXPECT_EQ(m.impl->page_width(), 2550u);
  EXPECT_EQ(m.impl->page_height(), 3300u);
  EXPECT_EQ(m.impl->area_x(), 0);
  EXPECT_EQ(m.impl->area_y(), 0);
  TavReadIMTHeader* list = nullptr;
  TavHolder<TavPrivateHeader> held;
  auto records = records_of(m.impl, &list, held);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->page_width, 2550u);
  EXPECT_EQ(list->page_height, 3300u);
  EXPECT_EQ(list->x_resolution, 300u);
  EXPECT_EQ(list->y_resolution, 300u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FLOAT_EQ(records[0].a, 2550.0f);
  // Rows in the list count downwards while PDF's y axis points up. The image therefore starts at
  // the bottom row, f = 3300, and its height is negative.
  EXPECT_FLOAT_EQ(records[0].d, -3300.0f);
  EXPECT_EQ(records[0].e, 0);
  EXPECT_EQ(records[0].f, 3300);
  EXPECT_EQ(records[0].color, 38u);  // JPEG colour data are YCbCr
  TavMRCCanvas::MRCObject::Rect r;
  // The rectangle's right and bottom are the last pixels inside it, so 2550 columns run from 0 to
  // 2549.
  ASSERT_TRUE(TavReadIMSToMRCCanvasCore::rectangle(kTavIMTTag, records[0], r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 2549);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 3299);
}

TEST(PdfCanvas, ImagesAreCutToTheirUnionAndPlacedInTheReferencesPixels) {
  // A 100 x 50 gray image drawn at 100 x 50 points from (72, 144), a mask of 20 x 10 drawn
  // 20 x 10 points from (200, 100): one point per pixel, so 72 dpi.
  const std::string gray = "/Subtype /Image /Width 100 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceGray";
  const std::string mask = "/Subtype /Image /Width 16 /Height 10 /BitsPerComponent 1 /ImageMask true";
  // In points the first image covers x 72 to 172 and y 144 to 194, the second x 200 to 216 and y
  // 100 to 110. Their union is x 72 to 216 and y 100 to 194.
  Generated g(page_pdf("0 0 612 792", "q 100 0 0 50 72 144 cm /Im0 Do Q q 16 0 0 10 200 100 cm /Im1 Do Q", {gray, mask},
                       {std::string(5000, '\x40'), std::string(20, '\xF0')}));
  FileInputStorage s;
  ASSERT_TRUE(s.open(g.path));
  Maker m(&s, 1);
  ASSERT_NE(m.impl, nullptr);
  TavReadIMTHeader* list = nullptr;
  TavHolder<TavPrivateHeader> held;
  auto records = records_of(m.impl, &list, held);
  ASSERT_EQ(records.size(), 2u);
  // The mask is the reference: 16 pixels over 16 points.
  EXPECT_EQ(list->x_resolution, 72u);
  EXPECT_EQ(list->page_width, 216u - 72u);  // columns 72 .. 215
  EXPECT_EQ(list->page_height, 94u);        // rows 598 .. 691
  EXPECT_EQ(m.impl->area_x(), 72);
  // The top of the union lies at y = 194 points, which is row 792 - 194 = 598 counted from the top
  // of the page.
  EXPECT_EQ(m.impl->area_y(), 792 - 194);
  // The maker still gives the width of the whole page, while the list's page_width is that of the
  // union, 144.
  EXPECT_EQ(m.impl->page_width(), 612u);
  EXPECT_EQ(records[0].e, 0);
  // The bottom edge of the first image, y = 144, lies 194 - 144 = 50 rows below the top of the
  // union.
  EXPECT_EQ(records[0].f, 50);
  EXPECT_EQ(records[0].line_bytes, 100u);
  // Columns are counted from the union's left edge: 200 - 72 = 128. The row of the mask's bottom
  // edge is 194 - 100 = 94.
  EXPECT_EQ(records[1].e, 128);
  EXPECT_EQ(records[1].f, 94);
}

// A page past 2^20 pixels a side is refused for that side by format identification's reader,
// under either observer.
TEST(PdfCanvas, APageTooLargeIsABadWidthOrHeight) {
  const std::string gray = "/Subtype /Image /BitsPerComponent 1 /ColorSpace /DeviceGray";
  // The limit is 1,048,576, so 1,100,000 is past it on one side while the other side is 1. At one
  // bit per pixel the wide image needs 1100000 / 8 = 137500 bytes, and the tall one a whole byte
  // for each row. The lengths are exact, so that the size is the only reason to refuse.
  const struct {
    std::string pdf;
    int code;
  } cases[] = {
      {page_pdf("0 0 1100000 1", "q 1100000 0 0 1 0 0 cm /Im0 Do Q", {gray + " /Width 1100000 /Height 1"},
                {std::string(137500, 'x')}),
       tav::kBadWidth},
      {page_pdf("0 0 1 1100000", "q 1 0 0 1100000 0 0 cm /Im0 Do Q", {gray + " /Width 1 /Height 1100000"},
                {std::string(1100000, 'x')}),
       tav::kBadHeight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Generated g(c.pdf);
    {
      // The inner block ends this storage and its collecting scope before the second pass installs
      // the throwing one.
      FileInputStorage s;
      ASSERT_TRUE(s.open(g.path));
      tavtest::StatusScope scope(true);
      EXPECT_EQ(TavReadRaster::create(&s, 1), nullptr);
      EXPECT_TRUE(scope.messager.has(c.code, "TavReadIMSToMRCCanvasCore::convert_to_canvas()"));
    }
    FileInputStorage s;
    ASSERT_TRUE(s.open(g.path));
    tavtest::StatusScope scope;
    try {
      TavRoot* link = TavReadRaster::create(&s, 1);
      // Reached only if the page was wrongly accepted; the link is ended so that this failure does
      // not leak into later tests.
      if (link) link->end();
      ADD_FAILURE() << "no refusal raised";
    } catch (const TavStatus& status) {
      EXPECT_EQ(status.code, c.code);
    }
  }
}

// The text expected with each code tells which step refused the page. initiate() refuses what it
// meets while reading the content and the image filters. mod_imt() refuses afterwards, for
// geometry, for data of the wrong length, and for a page without images.
TEST(PdfCanvas, RefusedPagesReportWithTheirCodes) {
  struct Case {
    const char* name;
    std::string pdf;
    int code;
    const char* text;
  };
  // 100 x 10 pixels of three bytes need 3000 bytes, so 2999 is the nearest length that must fail.
  const std::string raw_rgb = "/Subtype /Image /Width 100 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceRGB";
  // Lab also has three components: 10 x 10 x 3 is 300 bytes.
  const std::string lab =
      "/Subtype /Image /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>]";
  const Case cases[] = {
      {"rotated", page_pdf("0 0 612 792", "q 0 792 -612 0 612 0 cm /Im0 Do Q", {kJpegImage}, {"x"}), tav::kBadInput,
       "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      {"flipped", page_pdf("0 0 612 792", "q 612 0 0 -792 0 792 cm /Im0 Do Q", {kJpegImage}, {"x"}), tav::kBadInput,
       "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      {"mirrored", page_pdf("0 0 612 792", "q -612 0 0 792 612 0 cm /Im0 Do Q", {kJpegImage}, {"x"}), tav::kBadInput,
       "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      {"zero width", page_pdf("0 0 612 792", "q 0 0 0 792 0 0 cm /Im0 Do Q", {kJpegImage}, {"x"}), tav::kBadInput,
       "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      {"raw RGB one byte short", page_pdf("0 0 612 792", "/Im0 Do", {raw_rgb}, {std::string(2999, 'x')}),
       tav::kUnsupported, "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      {"raw Lab one byte short", page_pdf("0 0 612 792", "/Im0 Do", {lab}, {std::string(299, 'x')}), tav::kUnsupported,
       "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      {"no image", page_pdf("0 0 612 792", "", {}, {}), -105, "TavReadPDFToMRCCanvasImpl::mod_imt()"},
      // Data under a decoding filter stay coded in the file: never read as pixels, whatever their length.
      {"Flate image of junk",
       page_pdf("0 0 612 792", "/Im0 Do", {raw_rgb + " /Filter /FlateDecode"}, {std::string(3000, 'x')}),
       tav::kUnsupported, "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"Flate image of its pixels",
       page_pdf("0 0 612 792", "/Im0 Do", {raw_rgb + " /Filter /FlateDecode"}, {deflate(std::string(3000, 'x'))}),
       tav::kUnsupported, "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"LZW image", page_pdf("0 0 612 792", "/Im0 Do", {raw_rgb + " /Filter [/LZWDecode]"}, {std::string(3000, 'x')}),
       tav::kUnsupported, "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"RunLength image",
       page_pdf("0 0 612 792", "/Im0 Do", {raw_rgb + " /Filter /RunLengthDecode"}, {std::string(3000, 'x')}),
       tav::kUnsupported, "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"path content", page_pdf("0 0 612 792", "0 0 m", {}, {}), tav::kUnsupported,
       "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"unknown operator", page_pdf("0 0 612 792", "zz", {}, {}), tav::kMalformed,
       "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"missing key", page_pdf("0 0 612 792", "/Nope Do", {}, {}), 0, "TavReadPDFToMRCCanvasImpl::initiate()"},
  };
  for (const Case& c : cases) {
    Generated g(c.pdf);
    FileInputStorage s;
    ASSERT_TRUE(s.open(g.path));
    tavtest::StatusScope scope(true);
    Maker m(&s, 1);
    // Both checks matter: the refusal has to give null, and it has to carry the expected code from
    // the expected step.
    EXPECT_EQ(m.impl, nullptr) << c.name;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.name;
  }
  // The right lengths pass.
  const std::pair<std::string, std::string> good[] = {{raw_rgb, std::string(3000, 'x')}, {lab, std::string(300, 'x')}};
  for (const auto& [image, data] : good) {
    Generated g(page_pdf("0 0 612 792", "/Im0 Do", {image}, {data}));
    FileInputStorage s;
    ASSERT_TRUE(s.open(g.path));
    Maker m(&s, 1);
    EXPECT_NE(m.impl, nullptr) << image;
  }
}

// A reversed Decode array and CCITT coding each swap the two colour codes. Plain gray is 2, either
// one alone gives 1, and both together cancel out to 2 again.
TEST(PdfCanvas, BilevelColourCodesFollowDecodeAndCompression) {
  const std::string gray = "/Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray";
  const std::string ccitt = " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>";
  const std::pair<std::string, std::uint32_t> cases[] = {
      {gray, 2}, {gray + " /Decode [1 0]", 1}, {gray + ccitt, 1}, {gray + ccitt + " /Decode [1 0]", 2}};
  for (const auto& [image, color] : cases) {
    // The two data bytes are two rows of eight one-bit pixels, the exact length that the
    // unfiltered cases need.
    Generated g(page_pdf("0 0 8 2", "q 8 0 0 2 0 0 cm /Im0 Do Q", {image}, {"ab"}));
    FileInputStorage s;
    ASSERT_TRUE(s.open(g.path));
    Maker m(&s, 1);
    ASSERT_NE(m.impl, nullptr) << image;
    TavReadIMTHeader* list = nullptr;
    TavHolder<TavPrivateHeader> held;
    auto records = records_of(m.impl, &list, held);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, 7u) << image;
    EXPECT_EQ(records[0].color, color) << image;
  }
}

// The first make() hands the canvas over to the caller and uses the maker up. After that both
// make() and header() only report, with code 0.
TEST(PdfCanvas, MakeGivesOneCanvas) {
  OpenStorage f(fixture_path("jpeg_rgb.pdf"));
  Maker m(&f.storage, 1);
  ASSERT_NE(m.impl, nullptr);
  std::unique_ptr<TavMRCCanvas> canvas(m.impl->make());
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->width(), 64u);
  EXPECT_EQ(canvas->objects().size(), 1u);
  tavtest::StatusScope scope(true);
  EXPECT_EQ(m.impl->make(), nullptr);
  EXPECT_TRUE(scope.messager.has(0, "TavReadPDFToMRCCanvasImpl::make()"));
  EXPECT_TRUE(scope.messager.reports.size() == 1);
  // Cleared so that the next check can be met only by the report from header().
  scope.messager.reports.clear();
  TavHeader h;
  m.impl->header(h);
  EXPECT_TRUE(scope.messager.has(0, "TavObjectMaker<T>::header()"));
}

TEST(PdfCanvas, ArgumentsAndStoragesWithoutPath) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadPDFToMRCCanvasImpl::create(nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadPDFToMRCCanvasImpl::create()"));
  // The bytes begin like a PDF file, so the null below comes from the kind of storage. At this
  // level that refusal is silent, whereas TavReadPDF::create() reports it as kWrongKind.
  const std::string bytes = "%PDF-1.4";
  ByteArrayInputStorage memory(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  scope.messager.reports.clear();
  EXPECT_EQ(TavReadPDFToMRCCanvasImpl::create(&memory, 1), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
  OpenStorage f(fixture_path("jpeg_rgb.pdf"));
  EXPECT_EQ(TavReadPDFToMRCCanvasImpl::create(&f.storage, 2), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kNoPage, "TavReadPDFToMRCCanvasImpl::initiate()"));
}

// A report that raises leaves the PDF mutex free: another thread can take it at once.
TEST(PdfCanvas, TheMutexIsFreeAfterAReportThatRaises) {
  Generated g(page_pdf("0 0 612 792", "0 0 m", {}, {}));
  FileInputStorage s;
  ASSERT_TRUE(s.open(g.path));
  // No status scope is set up here, so the report is thrown out of create() while the page is
  // being read.
  EXPECT_THROW(TavReadPDFToMRCCanvasImpl::create(&s, 1), TavStatus);
  bool taken = false;
  // The lock is taken on a second thread, since a mutex still held by this one would block only
  // others. In that case the test would hang at join() rather than fail a check. taken needs no
  // lock of its own, as it is read only after join().
  std::thread other([&] {
    TavMutexLock lock(TavMutex::pdf_reader());
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(tavpdf_state().open);
}

// ---- page headers ----

TEST(PdfHeader, LayersThumbnailsAndEncodeTypes) {
  const std::string thumb = "/Width 1 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB";
  // The mask has the JPEG's pixel size and is drawn over the same area, so the two make two layers
  // of one page.
  const std::string mask =
      "/Subtype /Image /Width 2550 /Height 3300 /BitsPerComponent 1 /ImageMask true /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 >>";
  struct Case {
    const char* name;
    std::string pdf;
    int status, layers;
    bool thumbnail;
    // The value -2 marks a case whose picture fields are not checked: a page without layers has
    // none to compare.
    int encode, bits, samples;
  };
  const Case cases[] = {
      {"thumbnail only", page_pdf("0 0 612 792", "", {}, {}, "", thumb), tav::kBadInput, 0, true, -2, -2, -2},
      {"jpeg and thumbnail", page_pdf("0 0 612 792", "q 612 0 0 792 0 0 cm /Im0 Do Q", {kJpegImage}, {"x"}, "", thumb),
       1, 1, true, kTavJPEG, 8, 3},
      // A thumbnail whose data are Flate-coded cannot be read: it is left out.
      {"jpeg and Flate thumbnail",
       page_pdf("0 0 612 792", "q 612 0 0 792 0 0 cm /Im0 Do Q", {kJpegImage}, {"x"}, "",
                thumb + " /Filter /FlateDecode"),
       1, 1, false, kTavJPEG, 8, 3},
      {"jpeg and mask",
       page_pdf("0 0 612 792", "q 612 0 0 792 0 0 cm /Im0 Do Q q 612 0 0 792 0 0 cm /Im1 Do Q", {kJpegImage, mask},
                {"x", "y"}),
       1, 2, false, kTavMRC, 8, 3},
  };
  for (const Case& c : cases) {
    Generated g(c.pdf);
    FileInputStorage s;
    ASSERT_TRUE(s.open(g.path));
    tavtest::StatusScope scope(true);
    TavHolder<TavPrivateHeader> held(TavReadPDF::private_header(&s, 1));
    auto* h = static_cast<TavReadPDFHeader*>(held.get());
    // A page that cannot be composed still gets a header. The thumbnail-only page has status
    // kBadInput and no layers, yet its thumbnail is described.
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(h->status, c.status) << c.name;
    EXPECT_EQ(h->layer_count, c.layers) << c.name;
    EXPECT_EQ(h->thumbnail, c.thumbnail) << c.name;
    EXPECT_EQ(h->thumbnail_header != nullptr, c.thumbnail) << c.name;
    if (c.encode != -2) {
      EXPECT_EQ(h->header.encode_type, c.encode) << c.name;
      EXPECT_EQ(h->header.bits_per_sample, c.bits) << c.name;
      EXPECT_EQ(h->header.samples_per_pixel, c.samples) << c.name;
    }
    // The Info strings: UTF-16 becomes code page 932, plain text stays.
    EXPECT_EQ(h->document->title, "\x83\x65\x83\x58\x83\x67") << c.name;
    EXPECT_EQ(h->document->author, "plain author") << c.name;
    EXPECT_EQ(h->document->version, 140) << c.name;
  }
}

TEST(PdfHeader, ArgumentsFilesThatAreNotPdfAndTheEnableFlag) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadPDF::private_header(nullptr, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadPDF::private_header()"));
  OpenStorage f(fixture_path("jpeg_rgb.pdf"));
  // create() makes one page's picture and so refuses page 0, which private_header() accepts as a
  // request for all pages.
  EXPECT_EQ(TavReadPDF::create(&f.storage, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadPDF::create()"));
  scope.messager.reports.clear();
  OpenStorage other(fixture_path("jpeg_rgb.ppm"));
  // private_header() answers with a silent null both for a file that is not PDF and for a page
  // past the end, so callers can use it to probe a file.
  EXPECT_EQ(TavReadPDF::private_header(&other.storage, 1), nullptr);
  EXPECT_EQ(TavReadPDF::private_header(&f.storage, 2), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());

  auto* flags = const_cast<unsigned char*>(TavStatusCenterTestAccess::flags(TavStatusCenter::instance()));
  // With this flag at zero both entry points return null and report nothing. The flags belong to
  // the shared status centre, so the value is put back before the test ends. The checks in between
  // are EXPECTs, which do not return early and skip that.
  flags[12] = 0;
  EXPECT_EQ(TavReadPDF::private_header(&f.storage, 1), nullptr);
  EXPECT_EQ(TavReadPDF::create(&f.storage, 1), nullptr);
  flags[12] = 1;
  EXPECT_TRUE(scope.messager.reports.empty());
}

// Every refusal of the reader reports why: none gives null in silence (the enable flag aside).
TEST(PdfReader, EveryRefusalOfCreateIsReported) {
  const std::vector<std::uint8_t> pdf = tavtest::read_file(fixture_path("jpeg_rgb.pdf"));
  ASSERT_FALSE(pdf.empty());
  // The bytes are a complete, readable PDF, so the refusal can only be due to the storage not
  // being a file.
  ByteArrayInputStorage memory(pdf.data(), static_cast<std::int32_t>(pdf.size()));
  OpenStorage file(fixture_path("jpeg_rgb.pdf"));
  OpenStorage not_pdf(fixture_path("jpeg_rgb.ppm"));
  // 100 bytes are exactly 10 x 10 gray pixels. The length alone would pass, which leaves the Flate
  // filter as the reason to refuse.
  Generated junk(page_pdf(
      "0 0 612 792", "/Im0 Do",
      {"/Subtype /Image /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode"},
      {std::string(100, '\x5A')}));
  OpenStorage flate(junk.path);
  struct Case {
    const char* what;
    InputStorage* storage;
    int page;
    int code;
    const char* text;
  } cases[] = {
      {"bytes in memory", &memory, 1, tav::kWrongKind, "TavReadPDF::create()"},
      {"no storage", nullptr, 1, tav::kBadArgument, "TavReadPDF::create()"},
      {"page 0", &file.storage, 0, tav::kBadArgument, "TavReadPDF::create()"},
      {"page past the document", &file.storage, 2, tav::kNoPage, "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"a file that is not PDF", &not_pdf.storage, 1, tav::kMalformed, "TavReadPDFToMRCCanvasImpl::initiate()"},
      {"Flate image data", &flate.storage, 1, tav::kUnsupported, "TavReadPDFToMRCCanvasImpl::initiate()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavtest::StatusScope scope(true);
    // The count of live links is taken before each attempt and compared after it, so a half-built
    // chain that a refusal left behind would be noticed.
    const std::int64_t links = TavRoot::live_count();
    EXPECT_EQ(TavReadPDF::create(c.storage, c.page), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    EXPECT_EQ(TavRoot::live_count(), links);
  }
  // The same file through a file storage reads.
  LinkEnd r{TavReadPDF::create(&file.storage, 1)};
  EXPECT_NE(r.link, nullptr);
}

// ---- Info strings ----

TEST(PdfInfoString, ConversionsStayWithinTheLimitAndTheLocale) {
  struct Case {
    const char* name;
    std::string source;
    std::size_t limit;
    std::string expected;
  };
  // Sources with embedded zero bytes are built with an explicit length, because a plain literal
  // would be cut at the first zero.
  const Case cases[] = {
      {"plain", "Scanner 1.0", 1024, "Scanner 1.0"},
      {"plain cut to the limit", "abcdef", 4, "abc"},
      {"UTF-16BE katakana", std::string("\xFE\xFF\x30\xC6\x30\xB9\x30\xC8", 8), 1024, "\x83\x65\x83\x58\x83\x67"},
      {"UTF-16LE", std::string("\xFF\xFE\x41\x00\x42\x00", 6), 1024, "AB"},
      {"UTF-16 ends at a zero unit", std::string("\xFE\xFF\x00\x41\x00\x00\x00\x42", 8), 1024, "A"},
      {"odd byte count", std::string("\xFE\xFF\x00\x41\x00", 5), 1024, "A"},
      {"unconvertible character ends the text", std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00\x00\x42", 10), 1024, "A"},
      {"two-byte character that does not fit", std::string("\xFE\xFF\x00\x41\x30\xC6", 6), 3, "A"},
      {"mark only", std::string("\xFE\xFF", 2), 1024, ""},
  };
  // Copied into a string at once, since the buffer setlocale() returns may be overwritten by a
  // later call.
  const std::string locale_before = std::setlocale(LC_ALL, nullptr);
  for (const Case& c : cases) {
    // Larger than the biggest limit, 1024, so that the byte just past the limit can be inspected
    // in each case.
    char out[1100];
    std::memset(out, 'Z', sizeof out);
    const std::size_t n =
        tav_pdf_convert_info_string(out, c.source.data(), c.limit, static_cast<std::ptrdiff_t>(c.source.size()));
    EXPECT_EQ(std::string(out, n), c.expected) << c.name;
    EXPECT_EQ(out[n], 0) << c.name;
    EXPECT_LT(n, c.limit) << c.name;
    // The filler must still stand at the first byte past the limit; a conversion that wrote one
    // byte too many would have replaced it.
    EXPECT_EQ(out[c.limit], 'Z') << c.name;
  }
  // A null target gives 0, and a null source gives 0 with an empty, terminated text. These calls
  // leave out the length argument.
  EXPECT_EQ(tav_pdf_convert_info_string(nullptr, "x", 10), 0u);
  char out[8];
  EXPECT_EQ(tav_pdf_convert_info_string(out, nullptr, sizeof out), 0u);
  EXPECT_EQ(out[0], 0);
  // Without a length the source is read up to its zero. Ten characters into eight bytes leave
  // seven and the closing zero.
  EXPECT_EQ(tav_pdf_convert_info_string(out, "terminated", sizeof out), 7u);
  // The conversions must leave the process-wide locale as they found it, even after the cases that
  // end early.
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale_before);
}

}  // namespace
