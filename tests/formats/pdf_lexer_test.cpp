// The reader core's lexer and parsers: token kinds and texts, the bounds of every token kind,
// objects built by both parsers, and the fixed-form helpers.
#include <cstring>
#include <string>

#include "pdf_support.h"

using namespace pdftest;

namespace {

// Runs the lexer, both object parsers and the fixed-form helpers over short texts and compares the
// results with expected values. Each test opens its text with OpenFile and does the reading in a
// lambda given to run_on_file, whose return value is the error code, 0 for success. Token
// accessors take no source argument and describe the latest token, so they are called right after
// tavpdf_next_token. The content parser also works with the operand stack and the compatibility
// flag in tavpdf_state(), which the test has to keep up itself.
struct TokenCase {
  std::string input;
  int kind;
  std::string text;  // token text, for kinds that keep one
};

// The first token of input: {kind, text}; kind -100 when an error exit happened, with its code.
std::pair<int, std::string> first_token(const std::string& input, int* exit_code = nullptr) {
  OpenFile f(input);
  EXPECT_EQ(f.code(), 0);
  int kind = 0;
  std::string text;
  int code = run_on_file([&](PdfSource* s) {
    kind = tavpdf_next_token(s);
    // Copied by length while still in the lambda, because the accessors only describe the current
    // token.
    text.assign(tavpdf_token_text(), static_cast<std::size_t>(tavpdf_token_length()));
  });
  if (exit_code) *exit_code = code;
  // After an error exit the lambda may not have reached its assignments, so kind and text are not
  // passed on.
  if (code != 0) return {-100, ""};
  return {kind, text};
}

TEST(PdfLexer, TokenKindsAndTexts) {
  // The two lengths straddle the limit: 4095 characters still make a token, 4096 make a bad one,
  // for strings, names and keywords alike.
  const std::string long_ok(4095, 'x');
  const std::string long_bad(4096, 'x');
  // Less obvious rows: a minus inside a number is dropped (1.-5 gives 1.5); octal 101 and 60 are
  // 65 and 48, so A0; a single octal digit before the closing parenthesis is bad; a backslash
  // before a line end joins the lines; a backslash before byte 8 also removes the character in
  // front, so ab..c gives ac. Hex strings stay as upper-case digits without spaces, and an odd
  // count is kept here.
  const TokenCase cases[] = {
      {"  % comment\r\n obj", kPdfTokenKeyword, "obj"},
      {"T* x", kPdfTokenKeyword, "T*"},
      {"\" x", kPdfTokenKeyword, "\""},
      {"'", kPdfTokenKeyword, "'"},
      {"-17 ", kPdfTokenInteger, "-17"},
      {"+5", kPdfTokenInteger, "+5"},
      {"1.-5", kPdfTokenReal, "1.5"},
      {".25", kPdfTokenReal, ".25"},
      {"(a\\(b\\)c)", kPdfTokenString, "a(b)c"},
      {"(a(b)c)", kPdfTokenString, "a(b)c"},
      {"(\\101\\60)", kPdfTokenString, "A0"},
      {"(\\0)", kPdfTokenBad, ""},
      {"(\\5)", kPdfTokenBad, ""},
      {"(a\\\r\nb\\n\\t\\q)", kPdfTokenString, "ab\n\tq"},
      {std::string("(ab\\\x08"
                   "c)"),
       kPdfTokenString, "ac"},
      {"(" + long_ok + ")", kPdfTokenString, long_ok},
      {"(" + long_bad + ")", kPdfTokenBad, ""},
      {"(unended", kPdfTokenBad, ""},
      {"<4a 6B>", kPdfTokenHexString, "4A6B"},
      {"<4A6>", kPdfTokenHexString, "4A6"},
      {"/A#42 ", kPdfTokenName, "AB"},
      {"/A#4G", kPdfTokenBad, ""},
      {"/" + long_bad, kPdfTokenBad, ""},
      {long_bad, kPdfTokenBad, ""},
      {std::string(5000, '7'), kPdfTokenBad, ""},
      {"[", kPdfTokenArrayOpen, ""},
      {"]", kPdfTokenArrayClose, ""},
      {"<<", kPdfTokenDictOpen, ""},
      {">>", kPdfTokenDictClose, ""},
      {"{", kPdfTokenBraceOpen, ""},
      {"}", kPdfTokenBraceClose, ""},
      {"   ", kPdfTokenEnd, ""},
      {"-x", kPdfTokenBad, ""},
  };
  for (const TokenCase& c : cases) {
    auto [kind, text] = first_token(c.input);
    EXPECT_EQ(kind, c.kind) << c.input.substr(0, 40);
    // Bad and end tokens promise no text, so the empty strings in those rows are not compared;
    // bracket and brace tokens must really have empty text.
    if (c.kind != kPdfTokenBad && c.kind != kPdfTokenEnd) {
      EXPECT_EQ(text, c.text) << c.input.substr(0, 40);
    }
  }
}

TEST(PdfLexer, ForbiddenBytesAreSyntaxErrors) {
  // These inputs take the error exit, unlike a bad token, which returns normally with its own
  // kind. The unended hex string <12 is an error, while the unended literal string in the table
  // above is only a bad token.
  for (const std::string input : {"> x", "<4Z>", ")", "@", "<12"}) {
    int code = 0;
    first_token(input, &code);
    EXPECT_EQ(code, kTavPdfSyntax) << input;
  }
}

TEST(PdfLexer, IntegersSaturateAtThirtyTwoBits) {
  // Values outside the range clamp to the nearest bound instead of wrapping. The lower bound is
  // written as a subtraction because 2147483648 does not fit an int before the minus is applied.
  for (auto [input, value] : {std::pair<const char*, std::int32_t>{"99999999999", 2147483647},
                              {"-99999999999", -2147483647 - 1},
                              {"2147483647", 2147483647},
                              {"-0", 0}}) {
    OpenFile f(input);
    std::int32_t got = 0;
    EXPECT_EQ(run_on_file([&](PdfSource* s) {
                tavpdf_next_token(s);
                got = tavpdf_token_integer();
              }),
              0);
    EXPECT_EQ(got, value) << input;
  }
}

TEST(PdfLexer, KeywordCodes) {
  EXPECT_EQ(tavpdf_keyword_code("xref"), 0);
  EXPECT_EQ(tavpdf_keyword_code("trailer"), 1);
  EXPECT_EQ(tavpdf_keyword_code("startxref"), 2);
  EXPECT_EQ(tavpdf_keyword_code("obj"), 3);
  // endobj shares code 1 with trailer, so the code alone does not tell these two apart.
  EXPECT_EQ(tavpdf_keyword_code("endobj"), 1);
}

TEST(PdfParser, BuildsNestedObjectsWithReferences) {
  OpenFile f("<< /A [1 2.5 (s) /N 3 0 R [true false null]] /B << /C 7 >> /A 9 /H <414> >>");
  // A failed ASSERT returns from the lambda only, so the check of code after it still runs.
  int code = run_on_file([](PdfSource* s) {
    PdfObject* d = tavpdf_parse_object(s);
    ASSERT_EQ(d->type, kPdfDictionary);
    // The entries are A, B, A and H: a repeated key is kept and counted, not merged.
    EXPECT_EQ(d->length, 4);
    PdfObject* a = tavpdf_dict_get_raw(d, "A");  // the first of two counts
    ASSERT_EQ(a->type, kPdfArray);
    // The three tokens 3 0 R fold into one reference, which leaves 1, 2.5, s, N, the reference and
    // the inner array.
    ASSERT_EQ(a->length, 6);
    EXPECT_EQ(a->value.items[0]->value.integer, 1);
    EXPECT_FLOAT_EQ(a->value.items[1]->value.real, 2.5f);
    EXPECT_STREQ(a->value.items[2]->value.text, "s");
    EXPECT_TRUE(tavpdf_is_name(a->value.items[3], "N"));
    ASSERT_EQ(a->value.items[4]->type, kPdfReference);
    EXPECT_EQ(a->value.items[4]->value.reference.number, 3);
    EXPECT_EQ(a->value.items[4]->value.reference.generation, 0);
    PdfObject* inner = a->value.items[5];
    ASSERT_EQ(inner->length, 3);
    EXPECT_EQ(inner->value.items[0]->type, kPdfBoolean);
    // Booleans keep their value in the integer member, 1 for true and 0 for false.
    EXPECT_EQ(inner->value.items[0]->value.integer, 1);
    EXPECT_EQ(inner->value.items[1]->value.integer, 0);
    EXPECT_EQ(inner->value.items[2]->type, kPdfNull);
    EXPECT_EQ(tavpdf_dict_get_raw(tavpdf_dict_get_raw(d, "B"), "C")->value.integer, 7);
    PdfObject* h = tavpdf_dict_get_raw(d, "H");
    ASSERT_EQ(h->type, kPdfString);
    // Three hex digits are padded with a zero: 414 becomes the bytes 41 40.
    ASSERT_EQ(h->length, 2);
    EXPECT_EQ(std::string(h->value.text, 2), "\x41\x40");
    // Reading past the last object gives an end object, not an error.
    EXPECT_EQ(tavpdf_parse_object(s)->type, kPdfEnd);
  });
  EXPECT_EQ(code, 0);
}

TEST(PdfParser, MalformedStructuresGiveTheirCodes) {
  // A key without a value, a key that is not a name and a reference with a real number are type
  // errors; wrong or missing brackets are syntax errors. The lexer's bad token also becomes a
  // syntax error here.
  const std::pair<std::string, int> cases[] = {
      {"]", kTavPdfSyntax},
      {"[1 2 >>", kTavPdfSyntax},
      {"<< /A 1 /B >>", kTavPdfType},
      {"<< 1 2 >>", kTavPdfType},
      {"[1.5 0 R]", kTavPdfType},
      {"[1 2", kTavPdfSyntax},
      {"endobj", kTavPdfSyntax},
      {"(\\0)", kTavPdfSyntax},
      {std::string(65, '[') + std::string(65, ']'), kTavPdfSyntax},
  };
  for (const auto& [input, expected] : cases) {
    OpenFile f(input);
    EXPECT_EQ(run_on_file([](PdfSource* s) { tavpdf_parse_object(s); }), expected) << input.substr(0, 20);
  }
  // 64 nested arrays are the deepest accepted; the table's 65 fail.
  OpenFile deep(std::string(64, '[') + std::string(64, ']'));
  EXPECT_EQ(run_on_file([](PdfSource* s) { EXPECT_EQ(tavpdf_parse_object(s)->type, kPdfArray); }), 0);
}

TEST(PdfParser, ContentParserMarksBuildsAndUnknownOperators) {
  OpenFile f("[1 2] << /K /V >> cm xyz BX xyz");
  int code = run_on_file([](PdfSource* s) {
    // The content parser returns one object per call and leaves pushing to the caller, but a
    // closing bracket collects its elements from this stack.
    PdfPointerStack* stack = &tavpdf_state().operands;
    PdfObject* o = tavpdf_parse_content_object(s);
    ASSERT_EQ(o->type, kPdfMark);
    tavpdf_stack_push(stack, o);
    tavpdf_stack_push(stack, tavpdf_parse_content_object(s));
    tavpdf_stack_push(stack, tavpdf_parse_content_object(s));
    // This call meets the closing bracket, takes everything down to the mark and removes the mark
    // too, so the stack is empty again.
    PdfObject* a = tavpdf_parse_content_object(s);
    ASSERT_EQ(a->type, kPdfArray);
    EXPECT_EQ(a->length, 2);
    EXPECT_EQ(stack->size, 0);
    // The mark, the key and the value must be pushed in this order for the closing call to pair
    // them.
    tavpdf_stack_push(stack, tavpdf_parse_content_object(s));
    tavpdf_stack_push(stack, tavpdf_parse_content_object(s));
    tavpdf_stack_push(stack, tavpdf_parse_content_object(s));
    PdfObject* d = tavpdf_parse_content_object(s);
    ASSERT_EQ(d->type, kPdfDictionary);
    EXPECT_TRUE(tavpdf_is_name(tavpdf_dict_get_raw(d, "K"), "V"));
    PdfObject* op = tavpdf_parse_content_object(s);
    ASSERT_EQ(op->type, kPdfOperator);
    EXPECT_STREQ(tavpdf_operator_name(op->value.integer), "cm");
    // Set by hand because the parser itself only returns operators and does not run them. The next
    // word, xyz, then gives a null object.
    tavpdf_state().compatibility = true;
    EXPECT_EQ(tavpdf_parse_content_object(s)->type, kPdfNull);
    // Cleared again, since the same word has to be an error in the second half.
    tavpdf_state().compatibility = false;
  });
  EXPECT_EQ(code, 0);
  OpenFile g("xyz");
  EXPECT_EQ(run_on_file([](PdfSource* s) { tavpdf_parse_content_object(s); }), kTavPdfSyntax);
}

TEST(PdfHelpers, LinesBigEndianAndBackwardSearch) {
  OpenFile f("ab\r\ncd\rEF\n\x01\x02\x03 xx startxref 12 %%EOF");
  int code = run_on_file([](PdfSource* s) {
    char line[16];
    tavpdf_read_line(s, line, 16);
    EXPECT_STREQ(line, "ab\n");
    tavpdf_read_line(s, line, 16);
    EXPECT_STREQ(line, "cd\n");
    // The skipped line ends with the line feed at offset 9, so the returned position is 10.
    EXPECT_EQ(tavpdf_skip_line(s), 10);
    EXPECT_EQ(tavpdf_read_be(s, 3), 0x010203u);
    // The backward search starts from the current position, so the source is moved to the end
    // first.
    tavpdf_source_seek(s, 0, SEEK_END);
    tavpdf_search_backwards(s, "%%EOF");
    // Goes on backwards from the previous match and stops at the start of the word, which lets the
    // lexer read it next.
    tavpdf_search_backwards(s, "startxref");
    EXPECT_EQ(tavpdf_next_token(s), kPdfTokenKeyword);
    EXPECT_STREQ(tavpdf_token_text(), "startxref");
    // Has to come last, because the failed search leaves the lambda by the error exit.
    tavpdf_search_backwards(s, "nothing");
  });
  EXPECT_EQ(code, kTavPdfSyntax);  // the last search reached the start of the file
  // Ten characters without a line end do not fit the buffer of 8, which is an error rather than a
  // cut line.
  OpenFile g("abcdefghij");
  EXPECT_EQ(run_on_file([](PdfSource* s) {
              char line[8];
              tavpdf_read_line(s, line, 8);
            }),
            kTavPdfLineTooLong);
}

TEST(PdfHelpers, FloatsAndArrayAccess) {
  OpenFile f("[0 1.5 -2 3] [1 /x]");
  int code = run_on_file([](PdfSource* s) {
    PdfObject* a = tavpdf_parse_object(s);
    float v[4];
    EXPECT_EQ(tavpdf_get_floats(a, 4, v), 0);
    EXPECT_FLOAT_EQ(v[1], 1.5f);
    EXPECT_FLOAT_EQ(v[2], -2.0f);
    EXPECT_EQ(tavpdf_array_length(a), 4);
    EXPECT_EQ(tavpdf_array_get(a, 4), nullptr);
    EXPECT_EQ(tavpdf_array_get(a, -1), nullptr);
    PdfObject* b = tavpdf_parse_object(s);
    // The second element is a name, so the call fails; asking for three of two elements fails as
    // well.
    EXPECT_EQ(tavpdf_get_floats(b, 2, v), -1);
    EXPECT_EQ(tavpdf_get_floats(b, 3, v), -1);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
