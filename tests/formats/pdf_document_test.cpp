// The document structure: classic tables, cross-reference streams with object streams, hybrid
// files, incremental updates, inherited page attributes, Info strings, the bounds on hostile
// structures, and a corpus of generated files checked against qpdf's listings.
#include <dirent.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "pdf_support.h"

using namespace pdftest;

namespace {

// A page tree of three pages: the Pages root gives MediaBox, Rotate and Resources; an inner
// node overrides Rotate; the third page has its own MediaBox.
void write_tree(PdfWriter& w) {
  // The pages in reading order are objects 3, 5 and 6, since 4 is an inner node. Object 3 also
  // names objects 7 and 8, which are not written here; tests that only count pages do not need
  // them.
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] /Rotate 90 /Resources << >> >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Thumb 8 0 R >>");
  w.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 180 >>");
  w.object(5, "<< /Type /Page /Parent 4 0 R /CropBox [1 2 3 4.5] >>");
  w.object(6, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 200] /Rotate 0 /Annots [] >>");
}

// The document stays open while the result lives: the record's strings are in its memory.
struct Read {
  // Held by pointer so that returning a Read by value moves the open file along; destroying the
  // Read is what ends the OpenFile.
  std::unique_ptr<OpenFile> file;
  int code = 0;
  TavPdfDocumentRecord record;
  std::vector<PdfPageEntry> pages;
};

Read read_document(const std::string& content) {
  Read r;
  r.file = std::make_unique<OpenFile>(content);
  EXPECT_EQ(r.file->code(), 0);
  r.code = tavpdf_page_count(&r.record);
  // After a failure the record is not read and pages stays empty, so callers must check code
  // before they index pages. The loop counts pages from 1, but the state's array starts at 0.
  if (r.code == 0)
    for (int i = 1; i <= r.record.page_count; ++i) r.pages.push_back(*tavpdf_state().pages[i - 1]);
  return r;
}

// Builds the string from the length and not up to the first zero byte, because a UTF-16 title such
// as FE FF 00 41 holds a zero inside. A null text, as an absent key gives, becomes "(none)".
std::string info_text(const TavPdfInfoString& s) { return s.text ? std::string(s.text, s.length) : "(none)"; }

TEST(PdfDocument, ClassicTableWithInheritedAttributesAndInfo) {
  PdfWriter w("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  write_tree(w);
  w.object(9,
           "<< /Title <FEFF0041> /Author (Me \\(A\\)) /Keywords (k) /Subject (s) /Creator (c) /Producer (p) "
           "/CreationDate (D:2020) >>");
  // Objects 7 and 8 have no entry, yet the count succeeds: a page's Contents and Thumb are kept as
  // references and not followed here. Size is one more than the highest object number, 9.
  auto at = w.classic_xref({1, 2, 3, 4, 5, 6, 9}, "<< /Size 10 /Root 1 0 R /Info 9 0 R /ID [(a) (b)] >>");
  w.finish(at);
  Read r = read_document(w.text);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.version, 14);
  ASSERT_EQ(r.record.page_count, 3);
  EXPECT_EQ(info_text(r.record.title), std::string("\xFE\xFF\x00\x41", 4));
  // The length is 4, so these two zeros lie past the text. Two are needed to end a string of
  // 16-bit units; one would only end a byte string.
  EXPECT_EQ(r.record.title.text[4], 0);
  EXPECT_EQ(r.record.title.text[5], 0);
  EXPECT_EQ(info_text(r.record.author), "Me (A)");
  EXPECT_EQ(info_text(r.record.keywords), "k");
  EXPECT_EQ(info_text(r.record.subject), "s");
  EXPECT_EQ(info_text(r.record.creator), "c");
  EXPECT_EQ(info_text(r.record.producer), "p");
  EXPECT_EQ(info_text(r.record.creation_date), "D:2020");
  EXPECT_EQ(r.record.mod_date.text, nullptr);
  struct Expected {
    float media[4];
    int rotate;
    bool crop;
    bool contents;
  };
  // Object 3 takes its box and rotation from the root. Object 5 takes the box from the root but
  // 180 from object 4, its nearer ancestor. Object 6 has both itself, and its explicit 0 must win
  // over the inherited 180 rather than count as unset.
  const Expected expected[] = {
      {{0, 0, 612, 792}, 90, false, true}, {{0, 0, 612, 792}, 180, true, false}, {{0, 0, 100, 200}, 0, false, false}};
  for (int i = 0; i < 3; ++i) {
    const PdfPageEntry& p = r.pages[static_cast<std::size_t>(i)];
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(p.media_box[k], expected[i].media[k]) << i;
    EXPECT_TRUE(p.has_media_box);
    EXPECT_EQ(p.rotate, expected[i].rotate) << i;
    EXPECT_EQ(p.has_crop_box, expected[i].crop) << i;
    ASSERT_NE(p.resources, nullptr);
    EXPECT_EQ(p.contents != nullptr, expected[i].contents) << i;
  }
  EXPECT_EQ(r.pages[0].contents->type, kPdfReference);  // kept as the page gives it
  EXPECT_EQ(r.pages[0].thumb->value.reference.number, 8);
  EXPECT_FLOAT_EQ(r.pages[1].crop_box[3], 4.5f);
  EXPECT_NE(r.pages[2].annots, nullptr);
}

// An xref stream (W [1 4 2], Flate with the Up predictor) whose objects 2 to 6 lie in an object
// stream; without Index it covers 0 to Size - 1.
std::string xref_stream_file(bool with_index, bool length_in_itself = false) {
  // Lays out object 1, object stream 7 and xref stream 8 in that order. Objects 2 to 5 exist only
  // inside object 7, so a reader has to decode the xref stream and then the object stream before
  // it can see a page.
  PdfWriter w("%PDF-1.5\n");
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::string objs[] = {
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 10 20] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 270 >>",
      "<< /Title (From an object stream) >>",
  };
  std::string head, body;
  // head gets pairs of object number and offset, each offset counted from First, where body
  // begins. The first object has 69 characters and a newline, so head starts with "2 0 3 70".
  for (int i = 0; i < 4; ++i) {
    head += std::to_string(2 + i) + " " + std::to_string(body.size()) + " ";
    body += objs[i] + "\n";
  }
  std::string objstm = head + body;
  std::string dict = "/Type /ObjStm /N 4 /First " + std::to_string(head.size()) + " /Filter /FlateDecode";
  // Object 2 lies in this very stream, so the length is needed to read the stream that holds the
  // length.
  if (length_in_itself)
    w.object(7, "<< " + dict + " /Length 2 0 R >>\nstream\n" + deflate(objstm) + "\nendstream");
  else
    w.stream(7, dict, deflate(objstm));
  // The xref stream is written next, so it will start at the present end of the text. The offset
  // is taken now because the stream's last row describes the stream itself.
  std::size_t xref_at = w.text.size();
  auto row = [](int type, std::uint64_t f2, int f3) {
    return be(static_cast<std::uint64_t>(type), 1) + be(f2, 4) + be(static_cast<std::uint64_t>(f3), 2);
  };
  std::vector<std::string> rows;
  if (!with_index) rows.push_back(row(0, 0, 65535));  // with Index [1 8] entry 0 is left out
  rows.push_back(row(1, w.offsets[1], 0));
  // In a row of type 2 the second field is the number of the object stream and the third the index
  // in it, so object 4 gets 2, 7, 2.
  for (int i = 0; i < 4; ++i) rows.push_back(row(2, 7, i));
  rows.push_back(row(0, 0, 0));  // object 6 is not used
  rows.push_back(row(1, w.offsets[7], 0));
  rows.push_back(row(1, xref_at, 0));
  // Codes each row as PNG type 2: a tag byte, then every byte minus the one above it, modulo 256,
  // with zeros above the first row. Object 2's row starts with 2 below object 1's 1, so the stored
  // byte is 1.
  std::string coded, above(7, '\0');
  for (const std::string& r : rows) {
    coded += '\x02';
    for (int i = 0; i < 7; ++i)
      coded += static_cast<char>(r[static_cast<std::size_t>(i)] - above[static_cast<std::size_t>(i)]);
    above = r;
  }
  // Columns 7 is the row width 1 + 4 + 2. Size 9 stands for objects 0 to 8 and so for nine rows;
  // with Index [1 8] eight rows must have been pushed.
  w.stream(8,
           "/Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Info 5 0 R /Filter /FlateDecode /DecodeParms << "
           "/Predictor 12 /Columns 7 >>" +
               std::string(with_index ? " /Index [1 8]" : ""),
           deflate(coded));
  w.finish(xref_at);
  return w.text;
}

TEST(PdfDocument, XrefStreamWithObjectStream) {
  for (bool with_index : {false, true}) {
    Read r = read_document(xref_stream_file(with_index));
    ASSERT_EQ(r.code, 0) << with_index;
    EXPECT_EQ(r.record.version, 15);
    ASSERT_EQ(r.record.page_count, 2);
    EXPECT_EQ(r.pages[1].rotate, 270);
    EXPECT_FLOAT_EQ(r.pages[0].media_box[3], 20.0f);
    EXPECT_EQ(info_text(r.record.title), "From an object stream");
  }
}

TEST(PdfDocument, HybridFileFindsObjectsThroughXRefStm) {
  // The classic table lists only the catalog; the rest is in an xref stream named by XRefStm.
  std::string base = xref_stream_file(false);
  std::size_t xref_stream_at = base.rfind("8 0 obj");
  std::size_t catalog_at = base.find("1 0 obj");
  std::string text = base.substr(0, base.rfind("startxref"));
  std::size_t at = text.size();
  char line[32];
  // A classic entry is exactly 20 bytes: ten digits, a space, five digits, a space, the type
  // letter, a space and the newline.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", catalog_at);
  text += std::string("xref\n0 2\n0000000000 65535 f \n") + line + "trailer\n<< /Size 9 /Root 1 0 R /XRefStm " +
          std::to_string(xref_stream_at) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  Read r = read_document(text);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.page_count, 2);
  EXPECT_EQ(r.record.title.text, nullptr);  // Info comes only from trailers that are read in full
}

TEST(PdfDocument, IncrementalUpdateOverridesOlderObjects) {
  PdfWriter w;
  write_tree(w);
  w.object(9, "<< /Title (old) >>");
  auto first = w.classic_xref({1, 2, 3, 4, 5, 6, 9}, "<< /Size 10 /Root 1 0 R /Info 9 0 R >>");
  w.finish(first);
  // The update replaces the Info object and marks object 6 free with offset 0, which does not
  // hide its older in-use entry.
  w.object(9, "<< /Title (new) >>");
  std::size_t second = w.text.size();
  char line[32];
  // offsets[9] has to be that of the second copy by now; with the first one the title would read
  // "old".
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", w.offsets[9]);
  // This section has three subsections of one entry each, for objects 0, 6 and 9. Prev leads to
  // the first table for the objects not listed here.
  w.text += std::string("xref\n0 1\n0000000000 65535 f \n6 1\n0000000000 00001 f \n9 1\n") + line +
            "trailer\n<< /Size 10 /Root 1 0 R /Info 9 0 R /Prev " + std::to_string(first) + " >>\n";
  w.finish(second);
  Read r = read_document(w.text);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(info_text(r.record.title), "new");
  EXPECT_EQ(r.record.page_count, 3);
  EXPECT_FLOAT_EQ(r.pages[2].media_box[3], 200.0f);
}

// A Kids of the wrong type counts as a tree without pages, unlike a missing Kids or a number
// inside the array, which both give error codes in the malformed cases below.
TEST(PdfDocument, KidsThatIsNotAnArrayGivesNoPages) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids 5 >>");
  w.finish(w.classic_xref({1, 2}, "<< /Size 3 /Root 1 0 R >>"));
  Read r = read_document(w.text);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.record.page_count, 0);
}

TEST(PdfDocument, ReferenceToAFreeObjectReadsAsNull) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [] /Rotate 3 0 R >>");
  auto at = w.text.size();
  char l1[32], l2[32];
  std::snprintf(l1, sizeof l1, "%010zu 00000 n \n", w.offsets[1]);
  std::snprintf(l2, sizeof l2, "%010zu 00000 n \n", w.offsets[2]);
  // The table is written by hand because object 3 needs a free entry. "0 4" covers objects 0 to 3,
  // with the two in use between the free ones.
  w.text += std::string("xref\n0 4\n0000000000 65535 f \n") + l1 + l2 +
            "0000000000 00001 f \ntrailer\n<< /Size 4 /Root 1 0 R >>\n";
  w.finish(at);
  Read r = read_document(w.text);
  EXPECT_EQ(r.code, kTavPdfType);  // Rotate resolved to null, which is not an integer
}

TEST(PdfDocument, MalformedAndHostileFilesGiveTheirCodes) {
  auto with = [](const std::string& catalog, const std::string& pages, const std::string& trailer_extra = "",
                 const std::string& header = "%PDF-1.4\n") {
    PdfWriter w(header);
    w.object(1, catalog);
    w.object(2, pages);
    w.object(3, "<< /Type /Page /Parent 2 0 R >>");
    w.finish(w.classic_xref({1, 2, 3}, "<< /Size 4 /Root 1 0 R" + trailer_extra + " >>"));
    return w.text;
  };
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] >>";
  std::string loop_prev = with(catalog, pages);
  {
    // A second section whose Prev is itself.
    std::size_t at = loop_prev.size();
    // Prev is the offset of its own section, so following the chain without noticing a repeated
    // offset would never end.
    loop_prev += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(at) +
                 " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  }
  // In the files written out here the header and its newline take nine bytes, so startxref 9
  // points at what follows the header: the xref keyword, or in one case the word startxref itself.
  // Among the Kids cases, 2 0 R leads back to the root, a repeated 3 0 R reaches one page twice,
  // and 9 0 R has no entry in the table.
  const std::pair<std::string, int> cases[] = {
      {with(catalog, pages, "", "%PDF-1.x\n"), kTavPdfSyntax},
      {with(catalog, pages, "", "%PDF-1.4" + std::string(90, ' ') + "\n"), kTavPdfLineTooLong},
      {with(catalog, pages, " /Encrypt << /Filter /Standard >>"), kTavPdfDamaged},
      {with(catalog, "<< /Type /Pages /Kids [3 0 R 2 0 R] >>"), kTavPdfSyntax},
      {with(catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"), kTavPdfSyntax},
      {with(catalog, "<< /Type /Pages /Kids [3 0 R 9 0 R] >>"), kTavPdfKeyMissing},
      {with(catalog, "<< /Type /Pages /Kids [3 0 R 5] >>"), kTavPdfType},
      {with(catalog, "<< /Type /Pages >>"), kTavPdfKeyMissing},
      {with("<< /Type /Catalog >>", pages), kTavPdfKeyMissing},
      {with("[1 2]", pages), kTavPdfType},
      {with(catalog, "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 1] >>"), kTavPdfType},
      {with(catalog, "<< /Type /Pages /Kids [3 0 R] /Rotate 1.5 >>"), kTavPdfType},
      {with(catalog, pages, " /Prev /x"), kTavPdfType},
      {with(catalog, pages, " /Prev 99999999"), kTavPdfSyntax},
      {with(catalog, pages, " /ID 5"), kTavPdfType},
      {loop_prev, kTavPdfSyntax},
      {"%PDF-1.4\nstartxref\n-5\n%%EOF\n", kTavPdfValue},
      {"%PDF-1.4\nstartxref\n999999\n%%EOF\n", kTavPdfSyntax},
      {"%PDF-1.4\nstartxref\n9\n%%EOF\n", kTavPdfSyntax},
      {"%PDF-1.4\n%%EOF\n", kTavPdfSyntax},
      {"%PDF-1.4\nxref\n0 99999999\nstartxref\n9\n%%EOF\n", kTavPdfSyntax},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 q \nstartxref\n9\n%%EOF\n", kTavPdfSyntax},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 f \nobj\nstartxref\n9\n%%EOF\n", kTavPdfSyntax},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n", kTavPdfKeyMissing},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Root 5 >>\nstartxref\n9\n%%EOF\n", kTavPdfType},
  };
  int i = 0;
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_document(text).code, expected) << "case " << i++;
}

TEST(PdfDocument, HostileXrefStreamsGiveTheirCodes) {
  struct Case {
    std::string from, to;
    int code;
  };
  // Index needs pairs, so three numbers fail as a type. Index [1 80] and Size 99 ask for more rows
  // than the eight or nine stored. With N 2 the object stream has only the indexes 0 and 1, while
  // the rows place objects 4 and 5 at 2 and 3.
  const Case edits[] = {
      {"/W [1 4 2]", "/W [1 9 2]", kTavPdfType},
      {"/W [1 4 2]", "/W [1 4 ]", kTavPdfType},
      {"/W [1 4 2]", "/W [1 -4 2]", kTavPdfType},
      {"/W [1 4 2]", "", kTavPdfKeyMissing},
      {"/Type /XRef", "/Type /XRefs", kTavPdfType},
      {"/Type /XRef", "", kTavPdfKeyMissing},
      {"/Size 9", "/Size (9)", kTavPdfType},
      {"/Index [1 8]", "/Index [1 8 3]", kTavPdfType},
      {"/Index [1 8]", "/Index [1 80]", kTavPdfSyntax},
      {"/Size 9", "/Size 99", kTavPdfSyntax},  // entries past the stream's data
      {"/Type /ObjStm /N 4", "/Type /ObjStm /N 2", kTavPdfSyntax},
      {"/Type /ObjStm", "/Type /Obj", kTavPdfType},
      {"/Type /ObjStm", "", kTavPdfKeyMissing},
  };
  for (const Case& e : edits) {
    // rfind at position 0 tests for a prefix: only the edits of Index need the file that has one.
    std::string text = xref_stream_file(e.from.rfind("/Index", 0) == 0);
    std::size_t at = text.find(e.from);
    ASSERT_NE(at, std::string::npos) << e.from;
    // Edits of the object stream keep its length so that later offsets stay right; the xref
    // stream comes last, so its dictionary may grow.
    std::string to = e.to;
    // A shorter replacement is filled up with spaces, so removing "/Type /ObjStm" leaves 13
    // blanks.
    if (to.size() < e.from.size()) to.resize(e.from.size(), ' ');
    text.replace(at, e.from.size(), to);
    EXPECT_EQ(read_document(text).code, e.code) << e.from << " -> " << e.to;
  }
}

TEST(PdfDocument, AnObjectStreamWhoseLengthLivesInItselfIsACycle) {
  // Reading stream 7 needs object 2, and object 2 needs stream 7. The reader must notice this and
  // give a code instead of recursing without end.
  EXPECT_EQ(read_document(xref_stream_file(false, true)).code, kTavPdfSyntax);
}

TEST(PdfDocument, StreamLengthIsCheckedAndClamped) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [] >>");
  w.object(4, "<< /Length 99999999 >>\nstream\nabcd\nendstream");
  w.object(5, "<< /Length 4 0 R >>\nstream\nabcd\nendstream");
  w.finish(w.classic_xref({1, 2, 4, 5}, "<< /Size 6 /Root 1 0 R >>"));
  OpenFile f(w.text);
  TavPdfDocumentRecord record;
  ASSERT_EQ(tavpdf_page_count(&record), 0);
  // tavpdf_protect returns the code of an error raised inside the lambda, or 0. The ASSERT leaves
  // only the lambda, so the test goes on to check the code.
  int code = tavpdf_protect([] {
    PdfObject* o = tavpdf_resolve(PdfReference{4, 0});
    ASSERT_EQ(o->type, kPdfStream);
    EXPECT_EQ(o->stream->window.origin + o->stream->window.length, tavpdf_file_size());
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tavpdf_protect([] { tavpdf_resolve(PdfReference{5, 0}); }), kTavPdfType);
}

TEST(PdfDocument, NegativeStreamLengthIsAValueError) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [] >>");
  w.object(3, "<< /Length -4 >>\nstream\nabcd\nendstream");
  w.finish(w.classic_xref({1, 2, 3}, "<< /Size 4 /Root 1 0 R >>"));
  OpenFile f(w.text);
  TavPdfDocumentRecord record;
  ASSERT_EQ(tavpdf_page_count(&record), 0);
  EXPECT_EQ(tavpdf_protect([] { tavpdf_resolve(PdfReference{3, 0}); }), kTavPdfValue);
  // The failed resolve must not keep a block: the whole pool has to be free again.
  EXPECT_EQ(tavpdf_pool_free_count(), kPdfBlockCount);
}

TEST(PdfDocument, GetPageOfAPageWhoseThumbnailObjectIsMissing) {
  PdfWriter w;
  write_tree(w);
  w.finish(w.classic_xref({1, 2, 3, 4, 5, 6}, "<< /Size 7 /Root 1 0 R >>"));
  OpenFile f(w.text);
  TavPdfDocumentRecord record;
  ASSERT_EQ(tavpdf_page_count(&record), 0);
  TavPdfChainNode* head = nullptr;
  // The count above passes although objects 7 and 8 have no entry; only here do page 1's missing
  // objects matter. On failure head stays null, so the caller has no chain to release.
  EXPECT_EQ(tavpdf_get_page(1, &head), kTavPdfKeyMissing);
  EXPECT_EQ(head, nullptr);
}

// ---- The generated corpus against qpdf ----

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PdfCorpus, PageCountsAndXrefEqualQpdfListings) {
  const std::string dir = std::string(TAV_FIXTURES) + "/pdf";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".pdf") names.push_back(n.substr(0, n.size() - 4));
  }
  closedir(d);
  ASSERT_GE(names.size(), 8u);
  for (const std::string& name : names) {
    OpenFile f(slurp(dir + "/" + name + ".pdf"));
    TavPdfDocumentRecord record;
    ASSERT_EQ(tavpdf_page_count(&record), 0) << name;
    EXPECT_EQ(record.page_count, std::stoi(slurp(dir + "/" + name + ".npages"))) << name;
    std::istringstream xref(slurp(dir + "/" + name + ".xref"));
    std::string line;
    int listed = 0;
    while (std::getline(xref, line)) {
      int number = 0, generation = 0;
      long a = 0, b = 0;
      PdfXrefEntry* e = nullptr;
      // The number of conversions tells the two kinds of line apart: on a compressed line this
      // pattern stops at the word after the two numbers and gives 2, not 3.
      if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %ld", &number, &generation, &a) == 3) {
        e = tavpdf_xref_lookup(number);
        ASSERT_NE(e, nullptr) << name << " " << line;
        EXPECT_EQ(e->type, 'n') << name << " " << line;
        EXPECT_EQ(e->offset, a) << name << " " << line;
        EXPECT_EQ(e->generation, generation) << name << " " << line;
      } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %ld, index = %ld", &number, &generation, &a,
                             &b) == 4) {
        e = tavpdf_xref_lookup(number);
        ASSERT_NE(e, nullptr) << name << " " << line;
        EXPECT_EQ(e->type, 'i') << name << " " << line;
        // An entry of type 'i' uses offset for the number of the object stream and generation for
        // the index in it.
        EXPECT_EQ(e->offset, a) << name << " " << line;
        EXPECT_EQ(e->generation, b) << name << " " << line;
      } else {
        ADD_FAILURE() << name << ": unexpected line " << line;
      }
      ++listed;
      // Every listed object resolves.
      EXPECT_EQ(tavpdf_protect([&] {
                  PdfObject* o = tavpdf_resolve(PdfReference{number, generation});
                  EXPECT_NE(o->type, kPdfEnd);
                }),
                0)
          << name << " " << line;
    }
    // And nothing in use beyond what qpdf lists.
    int in_use = 0;
    for (PdfXrefSubsection* s = tavpdf_state().xref_first; s; s = s->next) {
      for (int i = 0; i < s->count; ++i) {
        const PdfXrefEntry& e = s->entries[i];
        // After an update the list can hold several entries for one number. Only the one that the
        // lookup returns is in force, so superseded entries are skipped and not counted twice.
        if (e.type == 'f' || tavpdf_xref_lookup(s->first + i) != &e) continue;
        ++in_use;
      }
    }
    EXPECT_EQ(in_use, listed) << name;
    if (name.rfind("update_", 0) == 0) {
      EXPECT_EQ(info_text(record.title), "Updated title") << name;
      EXPECT_EQ(info_text(record.producer), "make.sh") << name;
    }
  }
}

}  // namespace
