// The reader core's lexer, its two object parsers (file level and content streams) and the
// helpers for dictionaries, arrays and the fixed-form parts of a file.
#include <charconv>
#include <cstring>

#include "tav/formats/pdf/detail/pdf_internal.h"

namespace tav::detail {

namespace {

// Every byte from 0 to 32 separates tokens, control bytes included. End of input arrives as a
// negative value and is not white, so the loops that skip white space stop there.
bool is_white(int c) { return c >= 0 && c <= 32; }
bool is_delimiter(int c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}';
}
// Bytes 128 to 255 count as regular, so names may hold them; 127 does not. A negative end of input
// fails the range test, which ends the name and keyword loops.
bool is_regular(int c) { return c >= 33 && c <= 255 && c != 127 && !is_delimiter(c); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A token being built in the shared buffer of the reader state. The running length stays here
// until finish publishes it, so the lexers must leave through finish for tavpdf_token_length to be
// right.
struct Token {
  char* text;
  int length;
  bool put(int c) {
    // One byte stays free for the zero that finish writes, so a token holds at most kPdfTokenSize
    // - 1 bytes; a longer one is refused, not cut.
    if (length >= kPdfTokenSize - 1) return false;
    text[length++] = static_cast<char>(c);
    return true;
  }
  // Hands the kind back so that a lexer can end with a single return. The length is stored beside
  // the text because a string may contain zero bytes.
  int finish(int kind) {
    text[length] = 0;
    tavpdf_state().token_length = length;
    return kind;
  }
};

// Takes the line end too. Of a CR LF pair only the CR is taken; the LF left behind is skipped as
// white space by both callers.
void skip_comment(PdfSource* s) {
  int c;
  do c = tavpdf_source_get(s);
  while (c >= 0 && c != '\n' && c != '\r');
}

// Starts after the opening parenthesis, hence depth 1. Balanced inner parentheses are kept as
// text: (a(b)c) yields a(b)c. End of input before the closing one gives a bad token.
int lex_literal(PdfSource* s, Token& t) {
  int depth = 1;
  for (;;) {
    int c = tavpdf_source_get(s);
    if (c < 0) return t.finish(kPdfTokenBad);
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return t.finish(kPdfTokenString);
    } else if (c == '\\') {
      int e = tavpdf_source_get(s);
      switch (e) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        // A backslash before a line end joins the two lines and stores nothing. CR LF counts as
        // one line end, so a byte that is not LF has to go back.
        case '\r': {
          int n = tavpdf_source_get(s);
          if (n != '\n') tavpdf_source_unget(s, n);
          continue;
        }
        case '\n': continue;
        case 8:
          // An escaped backspace byte takes back the last stored byte; the test keeps the length
          // from going below zero.
          if (t.length > 0) --t.length;
          continue;
        case -1: return t.finish(kPdfTokenBad);
        default:
          if (e >= '0' && e <= '7') {
            // The digit count keeps the value within a byte: \377 is 3*64 + 7*8 + 7 = 255, while a
            // first digit of 4 to 7 takes one more digit, so \77 is 63.
            int digits = e <= '3' ? 3 : 2;
            int v = e - '0';
            for (int i = 1; i < digits; ++i) {
              int d = tavpdf_source_get(s);
              if (d < '0' || d > '7') return t.finish(kPdfTokenBad);
              v = v * 8 + (d - '0');
            }
            c = v;
          } else {
            // Any other escaped character stands for itself. Since the depth tests above looked at
            // the backslash, an escaped parenthesis is stored without changing the depth.
            c = e;
          }
      }
    }
    if (!t.put(c)) return t.finish(kPdfTokenBad);
  }
}

// Collects the digits, not the bytes; make_hex_string pairs them later. White space and comments
// between digits are dropped, so <4 1> and <41> give the same token.
int lex_hex(PdfSource* s, Token& t) {
  for (;;) {
    int c = tavpdf_source_get(s);
    if (c == '>') return t.finish(kPdfTokenHexString);
    if (c == '%') {
      skip_comment(s);
      continue;
    }
    if (is_white(c)) continue;
    if (c < 0 || hex_value(c) < 0) tavpdf_error(kTavPdfSyntax);
    if (c >= 'a') c -= 'a' - 'A';
    if (!t.put(c)) return t.finish(kPdfTokenBad);
  }
}

// The caller has read the first character and passes it as c. A point makes the number real even
// with no digit after it, so "5." is a real.
int lex_number(PdfSource* s, Token& t, int c) {
  bool real = false;
  bool digits = false;
  if (c == '+' || c == '-') {
    t.put(c);
    c = tavpdf_source_get(s);
  }
  while (is_digit(c)) {
    digits = true;
    if (!t.put(c)) return t.finish(kPdfTokenBad);
    c = tavpdf_source_get(s);
  }
  if (c == '.') {
    real = true;
    if (!t.put(c)) return t.finish(kPdfTokenBad);
    c = tavpdf_source_get(s);
    // A minus sign inside the fraction is read over but not stored: "0.00-35" leaves 0.0035 in the
    // buffer, which make_real can then convert.
    while (is_digit(c) || c == '-') {
      if (c != '-') {
        digits = true;
        if (!t.put(c)) return t.finish(kPdfTokenBad);
      }
      c = tavpdf_source_get(s);
    }
  }
  // The character that ended the number belongs to the next token: in "12]" the bracket must be
  // seen again to close the array.
  tavpdf_source_unget(s, c);
  // A sign or a point without any digit, such as "-" or ".", is no number.
  if (!digits) return t.finish(kPdfTokenBad);
  return t.finish(real ? kPdfTokenReal : kPdfTokenInteger);
}

// Starts after the slash, which is not stored. A slash followed directly by a delimiter or white
// space gives an empty name.
int lex_name(PdfSource* s, Token& t) {
  for (;;) {
    int c = tavpdf_source_get(s);
    if (!is_regular(c)) {
      tavpdf_source_unget(s, c);
      return t.finish(kPdfTokenName);
    }
    if (c == '#') {
      int h = hex_value(tavpdf_source_get(s));
      // The second digit is read only if the first was valid. "A#20B" becomes "A B", as 2*16 + 0 =
      // 32; the decoded byte skips the is_regular test, so it can be a space or a delimiter.
      int l = h < 0 ? -1 : hex_value(tavpdf_source_get(s));
      if (l < 0) return t.finish(kPdfTokenBad);
      c = h * 16 + l;
    }
    if (!t.put(c)) return t.finish(kPdfTokenBad);
  }
}

// The first character is a letter, but what follows may be any regular character, so operators
// such as T*, f* and d0 come out whole.
int lex_keyword(PdfSource* s, Token& t, int c) {
  t.put(c);
  for (;;) {
    c = tavpdf_source_get(s);
    if (!is_regular(c)) {
      tavpdf_source_unget(s, c);
      return t.finish(kPdfTokenKeyword);
    }
    if (!t.put(c)) return t.finish(kPdfTokenBad);
  }
}

// ---- Parsers ----

PdfObject* make_string(const char* bytes, int length) {
  PdfObject* o = tavpdf_make_object(kPdfString);
  // The extra byte holds a closing zero for the strcmp users; the object's length leaves it out.
  // The bytes are copied because the next token overwrites the buffer.
  char* text = static_cast<char*>(tavpdf_alloc(static_cast<std::size_t>(length) + 1));
  if (length) std::memcpy(text, bytes, static_cast<std::size_t>(length));
  text[length] = 0;
  o->length = length;
  o->value.text = text;
  return o;
}

PdfObject* make_hex_string(const char* digits, int count) {
  // An odd digit count rounds up, and the last digit is paired with 0: 901FA gives the three bytes
  // 90, 1F and A0.
  int length = (count + 1) / 2;
  PdfObject* o = tavpdf_make_object(kPdfString);
  char* text = static_cast<char*>(tavpdf_alloc(static_cast<std::size_t>(length) + 1));
  for (int i = 0; i < length; ++i) {
    int h = hex_value(digits[2 * i]);
    int l = 2 * i + 1 < count ? hex_value(digits[2 * i + 1]) : 0;
    text[i] = static_cast<char>(h * 16 + l);
  }
  text[length] = 0;
  o->length = length;
  o->value.text = text;
  return o;
}

PdfObject* make_real(const char* text) {
  // The token holds only sign, digits and one point (fraction minus signs were dropped).
  const char* p = text;
  // std::from_chars does not accept a leading plus, so it is stepped over. It also ignores the
  // locale, so the point is read the same way everywhere.
  if (*p == '+') ++p;
  float v = 0;
  auto r = std::from_chars(p, text + tavpdf_token_length(), v);
  // A number outside the range of a float becomes 0 instead of an error.
  if (r.ec != std::errc()) v = 0;
  PdfObject* o = tavpdf_make_object(kPdfReal);
  o->value.real = v;
  return o;
}

// The mode matters for unknown keywords alone: content may pass over them in a compatibility
// section, file-level objects may not.
enum Mode { kFileLevel, kContent };

// One object from a token; brackets come back as kinds for the caller.
PdfObject* object_from_token(PdfSource* s, int kind, Mode mode) {
  const char* text = tavpdf_token_text();
  switch (kind) {
    case kPdfTokenInteger: {
      PdfObject* o = tavpdf_make_object(kPdfInteger);
      o->value.integer = tavpdf_token_integer();
      return o;
    }
    case kPdfTokenReal: return make_real(text);
    case kPdfTokenString: return make_string(text, tavpdf_token_length());
    case kPdfTokenHexString: return make_hex_string(text, tavpdf_token_length());
    case kPdfTokenName: {
      PdfObject* o = make_string(text, tavpdf_token_length());
      // Names share the layout of strings, with text and length in the same members; the type
      // alone tells them apart.
      o->type = kPdfName;
      return o;
    }
    case kPdfTokenKeyword: {
      if (std::strcmp(text, "null") == 0) return tavpdf_make_object(kPdfNull);
      if (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0) {
        PdfObject* o = tavpdf_make_object(kPdfBoolean);
        o->value.integer = text[0] == 't';
        return o;
      }
      // The marker stands for the R of "5 0 R"; build_from_mark replaces it and the two integers
      // before it with one reference.
      if (std::strcmp(text, "R") == 0) return tavpdf_make_object(kPdfReferenceMarker);
      if (std::strcmp(text, "stream") == 0) return tavpdf_make_object(kPdfStream);
      int op = tavpdf_find_operator(text);
      if (op >= 0) {
        PdfObject* o = tavpdf_make_object(kPdfOperator);
        o->value.integer = op;
        return o;
      }
      // Between BX and EX an unknown operator turns into a null operand, which is discarded with
      // the others after the next operator.
      if (mode == kContent && tavpdf_state().compatibility) return tavpdf_make_object(kPdfNull);
      tavpdf_error(kTavPdfSyntax);
    }
    case kPdfTokenEnd: return tavpdf_make_object(kPdfEnd);
    default: tavpdf_error(kTavPdfSyntax);
  }
}

// Pops the operand stack back to the mark of the given kind and builds the array or dictionary.
PdfObject* build_from_mark(bool dictionary) {
  // The first pass only peeks, to count the items above the nearest mark. Finding no mark means a
  // closing bracket without an opening one.
  PdfPointerStack* stack = &tavpdf_state().operands;
  std::int64_t n = 0;
  for (;; ++n) {
    auto* o = static_cast<PdfObject*>(tavpdf_stack_peek(stack, n));
    if (o == nullptr) tavpdf_error(kTavPdfSyntax);
    if (o->type == kPdfMark) {
      // The mark remembers which bracket opened it, so "[ 1 >>" is refused here.
      if ((o->length == 1) != dictionary) tavpdf_error(kTavPdfSyntax);
      break;
    }
  }
  PdfObject** items = tavpdf_new_array<PdfObject*>(n);
  // Items are popped last first, so the array fills from its end. References shrink three entries
  // to one and leave a gap at the front: for [1 5 0 R 7], n is 5, m ends at 2 and the three items
  // start at items + 2.
  std::int64_t m = n;
  for (std::int64_t popped = 0; popped < n;) {
    auto* o = static_cast<PdfObject*>(tavpdf_stack_pop(stack));
    ++popped;
    if (o->type == kPdfReferenceMarker) {
      // Both integers must lie above the mark. For [5 R], n is 2 and popped is 1, so 3 > 2 stops
      // the pops before they take the mark.
      if (popped + 2 > n) tavpdf_error(kTavPdfType);
      auto* generation = static_cast<PdfObject*>(tavpdf_stack_pop(stack));
      auto* number = static_cast<PdfObject*>(tavpdf_stack_pop(stack));
      popped += 2;
      if (generation->type != kPdfInteger || number->type != kPdfInteger) tavpdf_error(kTavPdfType);
      o = tavpdf_make_object(kPdfReference);
      o->value.reference = PdfReference{number->value.integer, generation->value.integer};
    }
    items[--m] = o;
  }
  tavpdf_stack_pop(stack);  // the mark
  PdfObject** first = items + m;
  std::int64_t count = n - m;
  if (count > 0x7FFFFFFF) tavpdf_error(kTavPdfMemory);
  if (!dictionary) {
    PdfObject* a = tavpdf_make_object(kPdfArray);
    a->length = static_cast<std::int32_t>(count);
    a->value.items = first;
    return a;
  }
  // Tested after references have collapsed: << /A 5 0 R >> has four entries on the stack but a
  // count of 2, which makes one pair.
  if (count % 2) tavpdf_error(kTavPdfType);
  PdfPair* pairs = tavpdf_new_array<PdfPair>(count / 2);
  for (std::int64_t i = 0; i < count / 2; ++i) {
    PdfObject* key = first[2 * i];
    if (key->type != kPdfName) tavpdf_error(kTavPdfType);
    pairs[i] = PdfPair{first[2 * i + 1], key};
  }
  PdfObject* d = tavpdf_make_object(kPdfDictionary);
  d->length = static_cast<std::int32_t>(count / 2);
  d->value.pairs = pairs;
  return d;
}

PdfObject* make_mark(bool dictionary) {
  PdfObject* m = tavpdf_make_object(kPdfMark);
  m->length = dictionary ? 1 : 0;
  return m;
}

}  // namespace

// ---- Tokens ----

int tavpdf_next_token(PdfSource* s) {
  PdfState& st = tavpdf_state();
  // Writes to the one token buffer, so each call destroys the text of the token before. Whatever
  // must outlive the next call has to be copied first.
  Token t{st.token, 0};
  int c;
  for (;;) {
    c = tavpdf_source_get(s);
    if (c < 0) return t.finish(kPdfTokenEnd);
    if (c == '%') {
      skip_comment(s);
      continue;
    }
    if (!is_white(c)) break;
  }
  switch (c) {
    case '(': return lex_literal(s, t);
    case '<': {
      // One byte of lookahead tells a dictionary from a hex string. A single '>' is an error
      // below, because lex_hex takes the one that ends its string.
      int n = tavpdf_source_get(s);
      if (n == '<') return t.finish(kPdfTokenDictOpen);
      tavpdf_source_unget(s, n);
      return lex_hex(s, t);
    }
    case '>': {
      int n = tavpdf_source_get(s);
      if (n != '>') tavpdf_error(kTavPdfSyntax);
      return t.finish(kPdfTokenDictClose);
    }
    case '[': return t.finish(kPdfTokenArrayOpen);
    case ']': return t.finish(kPdfTokenArrayClose);
    case '{': return t.finish(kPdfTokenBraceOpen);
    case '}': return t.finish(kPdfTokenBraceClose);
    case '/': return lex_name(s, t);
    // The two quote operators do not start with a letter, so they are made into one-character
    // keywords here.
    case '"':
    case '\'': t.put(c); return t.finish(kPdfTokenKeyword);
    default: break;
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.') return lex_number(s, t, c);
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return lex_keyword(s, t, c);
  tavpdf_error(kTavPdfSyntax);
}

const char* tavpdf_token_text() { return tavpdf_state().token; }
int tavpdf_token_length() { return tavpdf_state().token_length; }

std::int32_t tavpdf_token_integer() {
  const char* p = tavpdf_state().token;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::int64_t v = 0;
  for (; is_digit(*p); ++p) {
    v = v * 10 + (*p - '0');
    // Clamping at 2^31 on each digit keeps the 64-bit sum from overflowing. The bound is one past
    // the largest positive value so that -2147483648 survives, while +2147483648 becomes
    // 2147483647.
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  return static_cast<std::int32_t>(v);
}

int tavpdf_keyword_code(const char* word) {
  if (std::strcmp(word, "xref") == 0) return 0;
  if (std::strcmp(word, "trailer") == 0) return 1;
  if (std::strcmp(word, "startxref") == 0) return 2;
  if (std::strcmp(word, "obj") == 0) return 3;
  return 1;
}

// ---- Objects ----

PdfObject* tavpdf_make_object(std::int32_t type) {
  auto* o = static_cast<PdfObject*>(tavpdf_alloc(sizeof(PdfObject)));
  // Placement new gives the members their initial values, whatever the allocated memory held.
  // Nothing here destroys objects one by one.
  new (o) PdfObject();
  o->type = type;
  return o;
}

bool tavpdf_is_name(const PdfObject* o, const char* name) {
  return o != nullptr && o->type == kPdfName && std::strcmp(o->value.text, name) == 0;
}

// Nesting is handled with marks on the operand stack instead of recursion. References are joined
// inside brackets only, so "5 0 R" at the top level comes back in three calls: 5, 0 and the
// marker.
PdfObject* tavpdf_parse_object(PdfSource* s) {
  PdfState& st = tavpdf_state();
  int depth = 0;
  for (;;) {
    int kind = tavpdf_next_token(s);
    PdfObject* o;
    if (kind == kPdfTokenArrayOpen || kind == kPdfTokenDictOpen) {
      if (++depth > kPdfMaxNesting) tavpdf_error(kTavPdfSyntax);
      tavpdf_stack_push(&st.operands, make_mark(kind == kPdfTokenDictOpen));
      continue;
    }
    if (kind == kPdfTokenArrayClose || kind == kPdfTokenDictClose) {
      // Checked against this call's own depth, since the shared stack may hold marks pushed before
      // it.
      if (depth == 0) tavpdf_error(kTavPdfSyntax);
      --depth;
      o = build_from_mark(kind == kPdfTokenDictClose);
    } else {
      o = object_from_token(s, kind, kFileLevel);
      // End of input within an open bracket is an error; at the top level it is returned as an
      // object of type kPdfEnd.
      if (depth > 0 && o->type == kPdfEnd) tavpdf_error(kTavPdfSyntax);
    }
    if (depth > 0) {
      tavpdf_stack_push(&st.operands, o);
      continue;
    }
    if (o->type == kPdfDictionary && s == st.file_source && !s->filtered) {
      // Whether a dictionary heads a stream shows only in the next token. If that is not "stream",
      // the source goes back so that the caller reads the token itself.
      std::int64_t at = tavpdf_source_tell(s);
      int next = tavpdf_next_token(s);
      if (next == kPdfTokenKeyword && std::strcmp(tavpdf_token_text(), "stream") == 0) {
        o->stream = tavpdf_open_stream(o);
        // The pairs stay in place, so the dictionary lookups work on a stream as well.
        o->type = kPdfStream;
      } else {
        tavpdf_source_seek(s, at, SEEK_SET);
      }
    }
    return o;
  }
}

// Takes a single step and keeps no depth. The caller must push what it gets, marks included, or a
// later closing bracket finds nothing to build from.
PdfObject* tavpdf_parse_content_object(PdfSource* s) {
  int kind = tavpdf_next_token(s);
  if (kind == kPdfTokenArrayOpen || kind == kPdfTokenDictOpen) return make_mark(kind == kPdfTokenDictOpen);
  if (kind == kPdfTokenArrayClose || kind == kPdfTokenDictClose) return build_from_mark(kind == kPdfTokenDictClose);
  return object_from_token(s, kind, kContent);
}

PdfObject* tavpdf_dict_get_raw(PdfObject* d, const char* key) {
  // A stream object made from a bare keyword has no pairs, hence the null test. With duplicate
  // keys the first one wins, and a reference is returned unresolved.
  if (d == nullptr || (d->type != kPdfDictionary && d->type != kPdfStream) || d->value.pairs == nullptr) return nullptr;
  for (std::int32_t i = 0; i < d->length; ++i)
    if (std::strcmp(d->value.pairs[i].key->value.text, key) == 0) return d->value.pairs[i].value;
  return nullptr;
}

PdfObject* tavpdf_dict_get(PdfObject* d, const char* key) {
  PdfObject* o = tavpdf_dict_get_raw(d, key);
  if (o != nullptr && o->type == kPdfReference) return tavpdf_resolve(o->value.reference);
  return o;
}

PdfObject* tavpdf_array_get_raw(PdfObject* a, int index) {
  if (a == nullptr || a->type != kPdfArray || index < 0 || index >= a->length) return nullptr;
  return a->value.items[index];
}

PdfObject* tavpdf_array_get(PdfObject* a, int index) {
  PdfObject* o = tavpdf_array_get_raw(a, index);
  if (o != nullptr && o->type == kPdfReference) return tavpdf_resolve(o->value.reference);
  return o;
}

int tavpdf_array_length(PdfObject* a) { return a != nullptr && a->type == kPdfArray ? a->length : 0; }

// Longer arrays pass, and the extra entries are ignored; callers that need an exact length test it
// themselves. On failure out may be partly written.
int tavpdf_get_floats(PdfObject* a, int n, float* out) {
  if (tavpdf_array_length(a) < n) return -1;
  for (int i = 0; i < n; ++i) {
    PdfObject* o = tavpdf_array_get(a, i);
    if (o == nullptr) return -1;
    if (o->type == kPdfInteger)
      out[i] = static_cast<float>(o->value.integer);
    else if (o->type == kPdfReal)
      out[i] = o->value.real;
    else
      return -1;
  }
  return 0;
}

// Most significant byte first: the bytes 01 and 02 give 258. Beyond eight bytes the first ones
// would be shifted out.
std::uint64_t tavpdf_read_be(PdfSource* s, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    int c = tavpdf_source_get(s);
    if (c < 0) tavpdf_error(kTavPdfSyntax);
    v = (v << 8) | static_cast<unsigned>(c);
  }
  return v;
}

void tavpdf_read_line(PdfSource* s, char* buffer, int n) {
  int k = 0;
  for (;;) {
    // Keeps room for the closing zero. With n = 4, "ab" and its line end just fit. The test comes
    // before the read, so "abc" fails even at the end of input.
    if (k >= n - 1) tavpdf_error(kTavPdfLineTooLong);
    int c = tavpdf_source_get(s);
    if (c < 0) break;
    if (c == '\r') {
      int d = tavpdf_source_get(s);
      if (d != '\n') tavpdf_source_unget(s, d);
      // CR and CR LF are stored as a single LF. A last line without a line end has no LF in the
      // buffer, and an empty buffer means nothing was left.
      c = '\n';
    }
    buffer[k++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[k] = 0;
}

std::int64_t tavpdf_skip_line(PdfSource* s) {
  for (;;) {
    int c = tavpdf_source_get(s);
    if (c < 0 || c == '\n') break;
    if (c == '\r') {
      int d = tavpdf_source_get(s);
      if (d != '\n') tavpdf_source_unget(s, d);
      break;
    }
  }
  return tavpdf_source_tell(s);
}

// Compares from the word's last byte to its first while stepping backwards, and so finds the last
// occurrence before the current position.
void tavpdf_search_backwards(PdfSource* s, const char* word) {
  int length = static_cast<int>(std::strlen(word));
  int matched = 0;  // bytes of the word matched from its end
  while (matched < length) {
    int c = tavpdf_source_previous(s);
    if (c < 0) tavpdf_error(kTavPdfSyntax);
    if (c == static_cast<unsigned char>(word[length - 1 - matched]))
      ++matched;
    else
      matched = c == static_cast<unsigned char>(word[length - 1]) ? 1 : 0;
  }
}

}  // namespace tav::detail
