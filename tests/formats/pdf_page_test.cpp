// The content interpreter: pages of generated PDFs become object chains (head, one record per
// painted image, terminator); the operators, colour spaces, images, masks and thumbnails; the
// errors that end a page and the ones a text object passes over.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_support.h"

using namespace pdftest;

namespace {

// Builds small one-page PDFs, runs them through the content interpreter and compares the resulting
// chain with expected words. A test changes the fields of a PageSpec, make_pdf turns it into file
// text, and read_page opens that text, counts the pages, fetches the page and decodes the
// little-endian nodes into a Page. Records are compared only when the page's code is 0, as a
// failed page has no chain. The tests on cleanup and on unended text objects call the library
// directly, because they look at the pool or tavpdf_state() while the file is open.
std::uint32_t word_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
float float_at(const std::uint8_t* p) {
  std::uint32_t w = word_at(p);
  float f;
  // Copies the bit pattern, since a cast of the value would convert the number instead.
  std::memcpy(&f, &w, 4);
  return f;
}

// Decoded form of a 96-byte node: 18 words fill bytes 0 to 71, four floats bytes 72 to 87 and two
// signed integers bytes 88 to 95. The flags come from the chain node itself and are not among
// those bytes.
struct Record {
  std::uint32_t w[18];
  float a, b, c, d;
  std::int32_t e, f;
  std::uint32_t flags;
  std::uint32_t kind() const { return w[0]; }
};

// The values are copied out of the chain, so a Page holds no pointer into the library's memory.
struct Page {
  // Stays at -100 when counting the pages fails, because read_page then returns before it asks for
  // a page.
  int code = -100;
  std::uint32_t head[8] = {};
  std::vector<Record> records;
  std::uint32_t trailer[2] = {};
};

// Reads page 1 of the file and decodes its chain.
Page read_page(const std::string& text, int page_number = 1) {
  Page p;
  OpenFile f(text);
  EXPECT_EQ(f.code(), 0);
  TavPdfDocumentRecord record;
  // The count comes before the page request, and a failure here ends the read.
  int code = tavpdf_page_count(&record);
  EXPECT_EQ(code, 0);
  if (code) return p;
  TavPdfChainNode* head = nullptr;
  p.code = tavpdf_get_page(page_number, &head);
  if (p.code != 0) {
    // A page that fails must not hand out a partly built chain.
    EXPECT_EQ(head, nullptr);
    return p;
  }
  EXPECT_EQ(head->size, 32u);
  for (int i = 0; i < 8; ++i) p.head[i] = word_at(head->data + 4 * i);
  for (TavPdfChainNode* n = head->next; n; n = n->next) {
    // The size tells the nodes after the head apart: 8 bytes is the terminator, which must also be
    // the last node, and 96 bytes is an image record.
    if (n->size == 8) {
      p.trailer[0] = word_at(n->data);
      p.trailer[1] = word_at(n->data + 4);
      EXPECT_EQ(n->next, nullptr);
      break;
    }
    EXPECT_EQ(n->size, 96u);
    Record r;
    for (int i = 0; i < 18; ++i) r.w[i] = word_at(n->data + 4 * i);
    r.a = float_at(n->data + 72);
    r.b = float_at(n->data + 76);
    r.c = float_at(n->data + 80);
    r.d = float_at(n->data + 84);
    // Read as signed, unlike the words before it.
    r.e = static_cast<std::int32_t>(word_at(n->data + 88));
    r.f = static_cast<std::int32_t>(word_at(n->data + 92));
    // Kept because the invert flag for masks is found only on the node.
    r.flags = n->flags;
    p.records.push_back(r);
  }
  return p;
}

// Record words by name.
enum Word {
  kKind = 0,
  kDataW = 5,
  kDataH = 6,
  kLineBytes = 7,
  kCompression = 8,
  kColor = 9,
  // The names after this one count on from 13: kC1 is 14, kC2 15, kLength 16 and kOffset 17, the
  // last of the 18 words.
  kC0 = 13,
  kC1,
  kC2,
  kLength,
  kOffset
};

// One page over the box 0 0 612 792 with the given content, resources and image objects (10 on).
struct PageSpec {
  // Images are painted into the unit square, so this matrix stretches one over the whole 612 by
  // 792 page.
  std::string content = "q 612 0 0 792 0 0 cm /Im Do Q";
  std::string image = "/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB";
  // 4 x 2 pixels of 3 bytes make 24, matching the default image dictionary. A test that changes
  // the dictionary sets new data only where the data matters to it.
  std::string image_data = std::string(24, 'x');
  std::string page_extra;
  // Goes inside the Resources dictionary next to XObject, so it has no effect when resources is
  // false.
  std::string resources_extra;
  bool resources = true;
  // Bodies are written as given, so a stream here must bring its own Length and stream keywords.
  std::vector<std::pair<int, std::string>> objects;  // further objects
  // When not empty, the page refers to these streams, numbered from 20, and no longer to object 4,
  // which is still written.
  std::vector<std::string> contents;                 // several content streams instead of one
  std::string contents_object;                       // object 4 as written, instead of a stream
};

// Object numbers are fixed: 1 catalog, 2 page tree, 3 page, 4 content, 10 image, 20 and up for
// split contents. Further objects given by a test have to stay clear of these.
std::string make_pdf(const PageSpec& s) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string contents = "/Contents 4 0 R";
  // Collects the number of each object written, because the cross-reference table is made from
  // this list; an object added without its number could not be found.
  std::vector<int> numbers = {1, 2, 3, 4, 10};
  if (!s.contents.empty()) {
    contents = "/Contents [";
    for (std::size_t i = 0; i < s.contents.size(); ++i) {
      // The numbering from 20 must match the loop further down that writes the streams.
      contents += std::to_string(20 + i) + " 0 R ";
      numbers.push_back(20 + static_cast<int>(i));
    }
    contents += "]";
  }
  std::string resources = s.resources ? "/Resources << /XObject << /Im 10 0 R >> " + s.resources_extra + " >>" : "";
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " " + contents + " " +
                  s.page_extra + " >>");
  if (s.contents_object.empty())
    w.stream(4, "", s.content);
  else
    w.object(4, s.contents_object);
  w.stream(10, s.image, s.image_data);
  for (std::size_t i = 0; i < s.contents.size(); ++i) w.stream(20 + static_cast<int>(i), "", s.contents[i]);
  for (const auto& [n, body] : s.objects) {
    w.object(n, body);
    numbers.push_back(n);
  }
  // The table comes after all objects, whose file positions it lists. Size has to be above the
  // highest object number; the tests here go up to 30.
  w.finish(w.classic_xref(numbers, "<< /Size 40 /Root 1 0 R >>"));
  return w.text;
}

TEST(PdfPage, FullPageImageGivesTheHeadRecordAndTrailer) {
  PageSpec s;
  s.image += " /Filter /DCTDecode";
  // Kept in a variable so that the data offset in the record can be checked against the same text.
  std::string text = make_pdf(s);
  Page p = read_page(text);
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.head[0], 0x746D692Eu);
  EXPECT_EQ(p.head[1], 0x00010000u);
  EXPECT_EQ(p.head[2], 5099u);  // 612 x 8.333333 = 5099.9998
  // 792 x 8.333333 = 6599.9997, and the fraction is cut off, not rounded.
  EXPECT_EQ(p.head[3], 6599u);
  // 600 / 72 = 8.333333, the factor behind the sizes above.
  EXPECT_EQ(p.head[4], 600u);
  EXPECT_EQ(p.head[5], 600u);
  EXPECT_EQ(p.head[6], 1u);
  EXPECT_EQ(p.head[7], 0xFFFFFFFFu);  // no Rotate
  ASSERT_EQ(p.records.size(), 1u);
  const Record& r = p.records[0];
  EXPECT_EQ(r.kind(), 1u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(r.w[i], 0u);
  EXPECT_EQ(r.w[kDataW], 4u);
  EXPECT_EQ(r.w[kDataH], 2u);
  EXPECT_EQ(r.w[kLineBytes], 1u);
  EXPECT_EQ(r.w[kCompression], 32u);
  EXPECT_EQ(r.w[kColor], 32u);
  EXPECT_EQ(r.w[kLength], 24u);
  // Searching for the x bytes finds the image's stream and not the page content, which comes
  // first. Adding 7 steps over the word stream and its line feed, so the record must point at the
  // first data byte in the file.
  const std::size_t data_at = text.find("stream\nxxxx") + 7;
  EXPECT_EQ(r.w[kOffset], data_at);
  EXPECT_NEAR(r.a, 5100.0f, 0.01f);
  EXPECT_EQ(r.b, 0.0f);
  EXPECT_EQ(r.c, 0.0f);
  // The sign is negative because PDF counts upwards from the bottom, while the record counts rows
  // from the top; the image's origin therefore lies on the last row, 6599.
  EXPECT_NEAR(r.d, -6600.0f, 0.01f);
  EXPECT_EQ(r.e, 0);
  EXPECT_EQ(r.f, 6599);
  EXPECT_EQ(p.trailer[0], 0xDEADFEEDu);
  // One more than the number of records, here 1 + 1.
  EXPECT_EQ(p.trailer[1], 2u);
}

// Pages whose content ends with a code, or records the given kinds.
TEST(PdfPage, OperatorsAndImagesTable) {
  // The kinds are the first words of the expected records in painting order, and are left empty
  // where an error code is expected.
  struct Case {
    const char* name;
    PageSpec spec;
    int code;
    std::vector<std::uint32_t> kinds;
  };
  // Lets a table row start from the default PageSpec and change only what it needs, within one
  // expression.
  auto with = [](auto f) {
    PageSpec s;
    f(s);
    return s;
  };
  // Text operators that are passed over between BT and ET; the row after the first shows that Tj
  // ends the page with an error when it stands outside.
  const std::string text_object = "BT /F1 12 Tf 10 10 Td (hello) Tj [(a) 5 (b)] TJ 3 Tr 1 0 0 1 0 0 Tm ET ";
  const std::string gray1 =
      "/Type /XObject /Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray";
  // Unsupported marks valid PDF that the interpreter does not handle, while syntax, type and value
  // errors mark malformed input. Missing names or entries give the key code, and too few operands
  // give stack underflow, even within a text object.
  const Case cases[] = {
      {"text passed over between images",
       with([&](PageSpec& s) {
         s.content = "q 10 0 0 10 0 0 cm /Im Do Q " + text_object + "q 5 0 0 5 0 0 cm /Im Do Q";
       }),
       0,
       {1, 1}},
      {"Tj outside a text object", with([](PageSpec& s) { s.content = "(x) Tj"; }), kTavPdfUnsupported, {}},
      {"a missing operand in a text object still ends the page",
       with([](PageSpec& s) { s.content = "BT Tf ET"; }),
       kTavPdfStackUnderflow,
       {}},
      {"path painting", with([](PageSpec& s) { s.content = "0 0 m 10 10 l S"; }), kTavPdfUnsupported, {}},
      {"rectangle fill", with([](PageSpec& s) { s.content = "0 0 10 10 re f"; }), kTavPdfUnsupported, {}},
      {"CMYK fill colour", with([](PageSpec& s) { s.content = "0 0 0 1 k"; }), kTavPdfUnsupported, {}},
      {"stroking gray", with([](PageSpec& s) { s.content = "0.5 G"; }), kTavPdfUnsupported, {}},
      {"inline image", with([](PageSpec& s) { s.content = "BI"; }), kTavPdfUnsupported, {}},
      {"shading", with([](PageSpec& s) { s.content = "/Sh0 sh"; }), kTavPdfUnsupported, {}},
      {"graphics state dictionary", with([](PageSpec& s) { s.content = "/GS0 gs"; }), kTavPdfUnsupported, {}},
      {"marked content and compatibility sections",
       with([](PageSpec& s) { s.content = "/Tag BMC /P << /MCID 0 >> BDC BX unknownop EX EMC EMC /Im Do"; }),
       0,
       {1}},
      {"unknown operator outside BX", with([](PageSpec& s) { s.content = "unknownop"; }), kTavPdfSyntax, {}},
      {"cm with a string operand", with([](PageSpec& s) { s.content = "1 0 0 1 0 (x) cm"; }), kTavPdfType, {}},
      {"Do without an operand", with([](PageSpec& s) { s.content = "Do"; }), kTavPdfStackUnderflow, {}},
      {"Do of an unknown name", with([](PageSpec& s) { s.content = "/Nope Do"; }), kTavPdfKeyMissing, {}},
      {"form XObject",
       with([](PageSpec& s) { s.image = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"; }),
       kTavPdfUnsupported,
       {}},
      {"other XObject subtype is passed over", with([](PageSpec& s) { s.image = "/Subtype /PS"; }), 0, {}},
      {"image with a colour-key Mask",
       with([](PageSpec& s) { s.image += " /Mask [0 0 0 0 0 0]"; }),
       kTavPdfUnsupported,
       {}},
      {"image with a mask stream", with([](PageSpec& s) { s.image += " /Mask 10 0 R"; }), kTavPdfUnsupported, {}},
      {"image with SMask", with([](PageSpec& s) { s.image += " /SMask 10 0 R"; }), kTavPdfUnsupported, {}},
      {"4 bits per component",
       with([](PageSpec& s) {
         // The dictionary is replaced as a whole, since appending would leave two BitsPerComponent
         // entries.
         s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 4 /ColorSpace /DeviceRGB";
       }),
       kTavPdfUnsupported,
       {}},
      {"zero width",
       with([](PageSpec& s) {
         s.image = "/Subtype /Image /Width 0 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB";
       }),
       kTavPdfValue,
       {}},
      {"image without ColorSpace",
       with([](PageSpec& s) { s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8"; }),
       kTavPdfKeyMissing,
       {}},
      {"DeviceCMYK name without a ColorSpace resource",
       with([](PageSpec& s) {
         // A bare DeviceCMYK name is looked up in the page's ColorSpace resources, which this page
         // lacks, hence the missing key. The array form in the next row is recognised as a family
         // and is unsupported.
         s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceCMYK";
       }),
       kTavPdfKeyMissing,
       {}},
      {"DeviceCMYK array",
       with([](PageSpec& s) {
         s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/DeviceCMYK]";
       }),
       kTavPdfUnsupported,
       {}},
      // Colour spaces of the format that images here cannot use are unsupported, unknown ones malformed.
      {"Indexed colour space",
       with([](PageSpec& s) {
         s.image =
             "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 "
             "<000000FFFFFF>]";
       }),
       kTavPdfUnsupported,
       {}},
      {"Separation colour space",
       with([](PageSpec& s) {
         s.image =
             "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Separation /Spot /DeviceGray 5 0 R]";
       }),
       kTavPdfUnsupported,
       {}},
      {"unknown colour space family",
       with([](PageSpec& s) {
         s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Nonsense]";
       }),
       kTavPdfSyntax,
       {}},
      {"mask with a ColorSpace",
       with([](PageSpec& s) {
         // A stencil mask takes its colour from the fill colour, so a colour space of its own is a
         // type error.
         s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 1 /ImageMask true /ColorSpace /DeviceGray";
       }),
       kTavPdfType,
       {}},
      {"1-bit Decode that is not a flip",
       with([&](PageSpec& s) { s.image = gray1 + " /Decode [0 0]"; }),
       kTavPdfType,
       {}},
      {"1-bit gray", with([&](PageSpec& s) { s.image = gray1; }), 0, {7}},
      {"1-bit gray inverted", with([&](PageSpec& s) { s.image = gray1 + " /Decode [1 0]"; }), 0, {9}},
      {"stencil mask",
       with([](PageSpec& s) { s.image = "/Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ImageMask true"; }),
       0,
       {3}},
      {"Rotate 45", with([](PageSpec& s) { s.page_extra = "/Rotate 45"; }), kTavPdfRotation, {}},
      {"no Resources", with([](PageSpec& s) { s.resources = false; }), kTavPdfKeyMissing, {}},
      {"18 nested saves",
       with([](PageSpec& s) {
         // The leading spaces are plain white space; only the 18 saves count, the most that fit.
         s.content = std::string(18 * 2, ' ');
         for (int i = 0; i < 18; ++i) s.content += "q ";
       }),
       0,
       {}},
      {"19 nested saves",
       with([](PageSpec& s) {
         // One save more than the stack holds.
         for (int i = 0; i < 19; ++i) s.content += " q";
       }),
       kTavPdfStackOverflow,
       {}},
      {"restores past the bottom", with([](PageSpec& s) { s.content = "Q Q Q /Im Do"; }), 0, {1}},
      {"Pattern fill", with([](PageSpec& s) { s.content = "/P1 scn"; }), kTavPdfUnsupported, {}},
      {"four components in RGB", with([](PageSpec& s) { s.content = "0 0 0 0 sc"; }), kTavPdfSyntax, {}},
      {"operands run on between content streams",
       with([](PageSpec& s) {
         // The first break falls between the operands of cm and the second between the name and
         // Do, so operands must survive the end of a stream.
         s.contents = {"q 612 0 0", "792 0 0 cm /Im", "Do Q"};
       }),
       0,
       {1}},
      {"empty contents", with([](PageSpec& s) { s.content = ""; }), 0, {}},
      {"contents that are a stream keyword without data",
       with([](PageSpec& s) { s.contents_object = "stream"; }),
       kTavPdfType,
       {}},
      {"contents that are a number", with([](PageSpec& s) { s.contents_object = "5"; }), kTavPdfType, {}},
      {"contents that are null", with([](PageSpec& s) { s.contents_object = "null"; }), 0, {}},
  };
  for (const Case& c : cases) {
    Page p = read_page(make_pdf(c.spec));
    EXPECT_EQ(p.code, c.code) << c.name;
    // With an expected or actual error there are no records to compare, and the code has been
    // checked already.
    if (c.code != 0 || p.code != 0) continue;
    std::vector<std::uint32_t> kinds;
    for (const Record& r : p.records) kinds.push_back(r.kind());
    EXPECT_EQ(kinds, c.kinds) << c.name;
    // Holds for empty pages too: no records give 1, two records give 3.
    EXPECT_EQ(p.trailer[1], c.kinds.size() + 1) << c.name;
  }
}

TEST(PdfPage, FillColoursGoIntoMaskRecords) {
  struct Case {
    std::string set;
    // Expected red, green and blue words, each from 0 to 255.
    std::uint32_t c[3];
  };
  // Components are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25
  // gives 63.75 and so 64, 0.2 gives 51, while -1 becomes 0 and 9 becomes 255. Gray fills all
  // three words, and black is the colour when none is set.
  const Case cases[] = {{"0 0 1 rg", {0, 0, 255}},
                        {"1.5 g", {255, 255, 255}},
                        {"0.5 g", {128, 128, 128}},
                        {"-1 0.2 9 rg", {0, 51, 255}},
                        {"0.25 sc", {64, 64, 64}},
                        {"1 0 0 scn", {255, 0, 0}},
                        {"", {0, 0, 0}}};
  for (const Case& c : cases) {
    PageSpec s;
    s.image = "/Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ImageMask true";
    // Two rows of 8 one-bit pixels take one byte each.
    s.image_data = "ab";
    // The colour is set before the save, so this also shows that q carries the fill colour into
    // the inner state.
    s.content = c.set + " q 10 0 0 10 0 0 cm /Im Do Q";
    Page p = read_page(make_pdf(s));
    ASSERT_EQ(p.code, 0) << c.set;
    ASSERT_EQ(p.records.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.records[0].w[kC0 + i], c.c[i]) << c.set;
  }
}

TEST(PdfPage, ColourSpacesGiveTheirColourCodes) {
  // Shared by the calibrated gray rows; the same white point with another gamma, or with none, is
  // unsupported.
  const std::string cal_gray = "/WhitePoint [0.9505 1.0 1.089] /Gamma 2.222";
  // All three entries are needed: the row without Matrix is unsupported although its gamma is the
  // accepted one.
  const std::string cal_rgb =
      "/WhitePoint [0.9505 1.0 1.089] /Gamma [2.222 2.222 2.222] /Matrix [0.4124 0.2126 0.0193 0.3576 0.71519 "
      "0.1192 0.1805 0.0722 0.9505]";
  struct Case {
    std::string space;
    std::vector<std::pair<int, std::string>> objects;
    int code;
    std::uint32_t color;
  };
  // For ICCBased, an Alternate space decides before N does: N 3 with a DeviceGray alternate gives
  // 16. Without an alternate, N 1 gives 16, N 3 gives 32, N 4 is unsupported and a missing N is a
  // syntax error. The profile data itself is empty in these rows.
  const Case cases[] = {
      {"/DeviceGray", {}, 0, 16},
      {"/DeviceRGB", {}, 0, 32},
      {"[/CalGray << " + cal_gray + " >>]", {}, 0, 18},
      {"[/CalGray << /WhitePoint [0.9505 1.0 1.089] /Gamma 1.8 >>]", {}, kTavPdfUnsupported, 0},
      {"[/CalGray << /WhitePoint [0.9505 1.0 1.089] >>]", {}, kTavPdfUnsupported, 0},
      {"[/CalGray << /Gamma 2.222 >>]", {}, kTavPdfKeyMissing, 0},
      {"[/CalGray << /WhitePoint [1 1] /Gamma 2.222 >>]", {}, kTavPdfSyntax, 0},
      {"[/CalRGB << " + cal_rgb + " >>]", {}, 0, 33},
      {"[/CalRGB << /WhitePoint [0.9505 1.0 1.089] /Gamma [2.222 2.222 2.222] >>]", {}, kTavPdfUnsupported, 0},
      {"[/Lab << /WhitePoint [0.9505 1.0 1.089] >>]", {}, 0, 36},
      {"[/Lab << /WhitePoint [0.9505 1.0 1.089] /Range [1 2 3] >>]", {}, kTavPdfSyntax, 0},
      {"[/ICCBased 30 0 R]", {{30, "<< /N 3 /Length 0 >>\nstream\n\nendstream"}}, 0, 32},
      {"[/ICCBased 30 0 R]", {{30, "<< /N 1 /Length 0 >>\nstream\n\nendstream"}}, 0, 16},
      {"[/ICCBased 30 0 R]", {{30, "<< /N 4 /Length 0 >>\nstream\n\nendstream"}}, kTavPdfUnsupported, 0},
      {"[/ICCBased 30 0 R]",
       {{30, "<< /N 3 /Alternate [/CalRGB << " + cal_rgb + " >>] /Length 0 >>\nstream\n\nendstream"}},
       0,
       33},
      {"[/ICCBased 30 0 R]", {{30, "<< /N 3 /Alternate /DeviceGray /Length 0 >>\nstream\n\nendstream"}}, 0, 16},
      {"[/ICCBased 30 0 R]", {{30, "<< /Length 0 >>\nstream\n\nendstream"}}, kTavPdfSyntax, 0},
      {"/CS0", {}, 0, 16},  // mapped by the page's ColorSpace resource
      {"/CS1", {}, 0, 36},
  };
  for (const Case& c : cases) {
    PageSpec s;
    s.image = "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace " + c.space;
    s.objects = c.objects;
    // Present in each case, but only the CS0 and CS1 rows refer to it.
    s.resources_extra = "/ColorSpace << /CS0 /DeviceGray /CS1 [/Lab << /WhitePoint [1 1 1] >>] >>";
    s.image += " /Filter /DCTDecode";
    Page p = read_page(make_pdf(s));
    EXPECT_EQ(p.code, c.code) << c.space;
    // The colour word is compared only on success; the 0 in failing rows is not an expected value.
    if (p.code == 0 && c.code == 0) {
      ASSERT_EQ(p.records.size(), 1u);
      EXPECT_EQ(p.records[0].w[kColor], c.color) << c.space;
    }
  }
}

TEST(PdfPage, RotateIsKeptAsTheFileGivesIt) {
  // The word is the signed angle in two's complement: -90 is 4294967296 - 90, or FFFFFFA6. 450 is
  // not reduced to 90, and a page without the entry gets -1, all bits set.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"/Rotate -90", 0xFFFFFFA6u}, {"/Rotate 450", 450u}, {"", 0xFFFFFFFFu}};
  for (const auto& [entry, word] : cases) {
    PageSpec s;
    s.page_extra = entry;
    Page p = read_page(make_pdf(s));
    ASSERT_EQ(p.code, 0) << entry;
    EXPECT_EQ(p.head[7], word) << entry;
  }
}

TEST(PdfPage, CropBoxCutsTheMediaBoxAndMovesTheOrigin) {
  PageSpec s;
  // The right edge of 700 lies beyond the MediaBox and is cut to 612, so the visible box is 72 72
  // 612 700, which is 540 wide and 628 high.
  s.page_extra = "/CropBox [72 72 700 700]";
  s.content = "q 1 0 0 1 100 200 cm /Im Do Q";
  Page p = read_page(make_pdf(s));
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.head[2], 4499u);  // 540 x 8.333333 = 4499.9998
  // 628 x 8.333333 = 5233.33, cut to 5233.
  EXPECT_EQ(p.head[3], 5233u);
  ASSERT_EQ(p.records.size(), 1u);
  // Both offsets are measured from the cropped box's left and top edges, and the fraction is cut:
  // 28 units give 233.33 and 500 units give 4166.67.
  EXPECT_EQ(p.records[0].e, 233);   // (100 - 72) x 8.333333
  EXPECT_EQ(p.records[0].f, 4166);  // (700 - 200) x 8.333333
}

TEST(PdfPage, ThumbnailsAreRecordedFirstWithAZeroMatrix) {
  // Width 3 x height 2 x 3 bytes make the 18 data bytes; the stream is spelled out because further
  // objects are written as given.
  const std::string thumb8 =
      "<< /Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Length 18 >>\nstream\n" +
      std::string(18, 't') + "\nendstream";
  const std::string thumb1 =
      "<< /Width 8 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray /Length 2 >>\nstream\n" + std::string(2, 't') +
      "\nendstream";
  // One pixel takes 4 bits, so each row of 8 pixels takes 4 bytes and two rows take 8.
  const std::string thumb4 =
      "<< /Width 8 /Height 2 /BitsPerComponent 4 /ColorSpace /DeviceGray /Length 8 >>\nstream\n" + std::string(8, 't') +
      "\nendstream";
  struct Case {
    std::string thumb;
    std::vector<std::uint32_t> kinds;
  };
  // Thumbnails have kinds of their own, 6 for 8-bit RGB and 8 for 1-bit gray. A 4-bit thumbnail is
  // left out without an error, although a 4-bit image painted by the page ends it.
  const Case cases[] = {{thumb8, {6, 1}}, {thumb1, {8, 1}}, {thumb4, {1}}};
  for (const Case& c : cases) {
    PageSpec s;
    s.page_extra = "/Thumb 30 0 R";
    s.objects = {{30, c.thumb}};
    Page p = read_page(make_pdf(s));
    ASSERT_EQ(p.code, 0);
    std::vector<std::uint32_t> kinds;
    for (const Record& r : p.records) kinds.push_back(r.kind());
    EXPECT_EQ(kinds, c.kinds);
    if (c.kinds.size() == 2) {
      const Record& t = p.records[0];
      // A thumbnail has no place on the page, so its matrix and offsets stay zero.
      EXPECT_EQ(t.a, 0.0f);
      EXPECT_EQ(t.d, 0.0f);
      EXPECT_EQ(t.e, 0);
      EXPECT_EQ(t.f, 0);
      // Kind 6 goes with the RGB colour code 32 and kind 8 with the gray code 16.
      EXPECT_EQ(t.w[kColor], c.kinds[0] == 6 ? 32u : 16u);
    }
  }
}

// Masks need inverting wherever their data bit 0 is what paints; BlackIs1 flips CCITT data.
TEST(PdfPage, StencilAndBilevelPolarityFollowDecodeAndBlackIs1) {
  const std::string mask = "/Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ImageMask true";
  const std::string gray = "/Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray";
  // With K -1 the compression word is 17; the last row, which has the filter but no parameters,
  // gets 16.
  const std::string ccitt = " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>";
  const std::string ccitt_b1 = " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 /BlackIs1 true >>";
  struct Case {
    std::string image;
    std::uint32_t kind;
    std::uint32_t compression;
    bool invert;
  };
  // For masks each of three things toggles the invert flag: CCITT data, a [1 0] Decode and
  // BlackIs1 true. A plain mask starts with it set, CCITT clears it, and either of the other two
  // on top sets it again. Gray images leave the flag clear and show a flip through the kind, 9
  // instead of 7.
  const Case cases[] = {
      {mask, 3, 1, true},
      {mask + " /Decode [1 0]", 3, 1, false},
      {mask + ccitt, 3, 17, false},
      {mask + ccitt + " /Decode [1 0]", 3, 17, true},
      {mask + ccitt_b1, 3, 17, true},
      {gray, 7, 1, false},
      {gray + ccitt, 7, 17, false},
      {gray + ccitt + " /Decode [1 0]", 9, 17, false},
      {gray + ccitt_b1, 9, 17, false},
      {gray + " /Filter /CCITTFaxDecode", 7, 16, false},
  };
  for (const Case& c : cases) {
    PageSpec s;
    s.image = c.image;
    s.image_data = "ab";
    Page p = read_page(make_pdf(s));
    ASSERT_EQ(p.code, 0) << c.image;
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].kind(), c.kind) << c.image;
    EXPECT_EQ(p.records[0].w[kCompression], c.compression) << c.image;
    // Tests the single bit, so other flags on the node do not matter.
    EXPECT_EQ((p.records[0].flags & kTavPdfNodeInvertMask) != 0, c.invert) << c.image;
  }
}

TEST(PdfPage, PageErrorsReleaseEveryArenaAndLeaveNoHead) {
  PageSpec s;
  // The image is painted before the unsupported path operator, so the page fails when a record
  // node already exists and has to be given back.
  s.content = "q 1 0 0 1 0 0 cm /Im Do Q 0 0 m";
  OpenFile f(make_pdf(s));
  TavPdfDocumentRecord record;
  ASSERT_EQ(tavpdf_page_count(&record), 0);
  TavPdfChainNode* head = nullptr;
  EXPECT_EQ(tavpdf_get_page(1, &head), kTavPdfUnsupported);
  EXPECT_EQ(head, nullptr);
  // Read before tavpdf_close, because the pool is gone afterwards.
  EXPECT_EQ(tavpdf_pool_free_count(), kPdfBlockCount);  // the recorded image's node too
  EXPECT_FALSE(tavpdf_state().text_object);
  EXPECT_EQ(tavpdf_close(), 0);
  EXPECT_EQ(tavpdf_state().pool, nullptr);
}

TEST(PdfPage, AnUnendedTextObjectDoesNotPassErrorsOnToTheNextPage) {
  PageSpec s;
  // There is no ET, so the page ends while the text object is still open.
  s.content = "BT (x) Tj";
  Page p = read_page(make_pdf(s));
  // The page succeeds because Tj is passed over inside the text object, even an unended one.
  EXPECT_EQ(p.code, 0);
  OpenFile f(make_pdf(s));
  TavPdfDocumentRecord record;
  ASSERT_EQ(tavpdf_page_count(&record), 0);
  TavPdfChainNode* head = nullptr;
  ASSERT_EQ(tavpdf_get_page(1, &head), 0);
  // If the flag stayed set, the next page would pass over unsupported operators that should end
  // it.
  EXPECT_FALSE(tavpdf_state().text_object);
}

TEST(PdfPage, EveryOperatorOfTheTableIsKnown) {
  const char* names[] = {"q", "Q", "cm", "Do", "BT", "ET", "TJ", "'", "\"", "sh", "W*", "f*", "B*", "b*", "d0", "d1"};
  // A known name gives its index in the table, from 0 up, and an unknown one gives -1.
  for (const char* n : names) EXPECT_GE(tavpdf_find_operator(n), 0) << n;
  EXPECT_EQ(tavpdf_find_operator("BDX"), -1);
  // Wrapped in std::string so that the characters are compared and not the pointers.
  EXPECT_EQ(tavpdf_operator_name(72), std::string("sh"));
  // The first index past sh gives a null pointer, so callers have to check the result before using
  // it as text.
  EXPECT_EQ(tavpdf_operator_name(73), nullptr);
}

}  // namespace
