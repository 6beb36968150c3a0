// The content interpreter: runs a page's content streams and records every image the page paints
// into the page's object chain. Only what images need is tracked (matrix, graphics-state stack,
// fill colour and colour space, resources); anything else that would draw is unsupported.
#include <cmath>
#include <cstring>
#include <limits>

#include "tav/formats/pdf/detail/pdf_internal.h"

namespace tav::detail {

namespace {

// The operators of page content, by name; the handler table below follows this order.
constexpr const char* kOperators[] = {"q",  "Q",  "cm", "g",  "rg", "cs", "CS", "sc",  "scn", "SCN", "G",  "RG",  "SC",
                                      "k",  "K",  "Do", "BT", "ET", "Tm", "Tc", "Tw",  "Tz",  "TL",  "Tr", "Ts",  "Tf",
                                      "Td", "TD", "T*", "Tj", "'",  "\"", "TJ", "BMC", "MP",  "BDC", "DP", "EMC", "ID",
                                      "EI", "BX", "EX", "BI", "d0", "d1", "m",  "l",   "c",   "v",   "y",  "re",  "h",
                                      "S",  "s",  "f",  "F",  "f*", "B",  "B*", "b",   "b*",  "n",   "W",  "W*",  "w",
                                      "M",  "J",  "j",  "d",  "i",  "gs", "ri", "sh"};
// The index into this table is what an operator object carries, and run_operator turns it back
// into the name. A name added here without a branch there ends as unsupported.
constexpr int kOperatorCount = static_cast<int>(sizeof(kOperators) / sizeof(kOperators[0]));
static_assert(kOperatorCount == 73);

// 600 dots per inch over 72 points, as the constant 8.333333 (so a 612-point page is 5099 pixels).
constexpr double kPageScaleExact = 8.333333;
// The matrix works in float, while the page size is computed from the double so that its
// truncation does not depend on float rounding.
constexpr float kPageScale = static_cast<float>(kPageScaleExact);
// Level 0 is the page's base and tavpdf_load_page saves once itself, which leaves room for 18
// nested q operators.
constexpr int kGraphicsLevels = 20;

// Colour-space codes.
enum : int {
  // Each family is a bit of its own, so a set of allowed families is one integer and membership is
  // a single AND. The codes are positive, which leaves negative values free for failures.
  kSpaceGray = 1,
  kSpaceRGB = 2,
  kSpaceCMYK = 4,
  kSpaceCalGray = 8,
  kSpaceCalRGB = 16,
  kSpaceLab = 64,
  kSpaceICC = 128,
  kSpaceSeparation = 256,
  kSpaceDeviceN = 512,
  kSpaceIndexed = 1024,
  kSpacePattern = 2048,
};
// What images may use (and the families cs and CS accept): all but Separation, DeviceN, Indexed
// and Pattern.
constexpr int kImageFamilies =
    kSpaceGray | kSpaceRGB | kSpaceCMYK | kSpaceCalGray | kSpaceCalRGB | kSpaceLab | kSpaceICC;

// What q saves and Q brings back, copied as a whole. Anything added here is saved and restored
// without further code.
struct GraphicsLevel {
  // Red, green and blue, or one grey value three times. In a Lab space the bytes hold the scaled
  // lightness and the two shifted colour axes.
  unsigned char fill[3] = {0, 0, 0};
  // The entries a b c d e f of the matrix from user space to page pixels.
  float m[6] = {1, 0, 0, 1, 0, 0};
  // Images store their colour space here too: image_space sets it and its callers read the result
  // back.
  int space = kSpaceRGB;
  // These parameters belong to the CalGray, CalRGB and Lab spaces. A later device space leaves
  // them as they were, so they mean something only together with the space code.
  float white[3] = {};
  float black[3] = {};
  float gamma[3] = {};
  float range[4] = {};
  float matrix[9] = {};
};

struct PageState {
  GraphicsLevel levels[kGraphicsLevels];
  int level = 0;
  // Arrays and dictionaries opened in the content and not yet closed. While it is above zero the
  // operand stack holds marks, and the operands must not be cleared.
  int open_brackets = 0;
};
// One state for the page being read, reset by tavpdf_load_page, so two pages cannot be interpreted
// at once.
PageState g_page;

// The reference belongs to the level current at the time of the call; after q or Q it has to be
// fetched again.
GraphicsLevel& gs() { return g_page.levels[g_page.level]; }

// Accepts the full names and the short forms such as G and RGB. An unknown name gives -1.
int space_code(const char* name) {
  struct Entry {
    const char* name;
    int code;
  };
  static const Entry kNames[] = {
      {"DeviceGray", kSpaceGray}, {"G", kSpaceGray},       {"DeviceRGB", kSpaceRGB},         {"RGB", kSpaceRGB},
      {"DeviceCMYK", kSpaceCMYK}, {"CMYK", kSpaceCMYK},    {"CalGray", kSpaceCalGray},       {"CalRGB", kSpaceCalRGB},
      {"Lab", kSpaceLab},         {"ICCBased", kSpaceICC}, {"Separation", kSpaceSeparation}, {"DeviceN", kSpaceDeviceN},
      {"Indexed", kSpaceIndexed}, {"I", kSpaceIndexed},    {"Pattern", kSpacePattern}};
  for (const Entry& e : kNames)
    if (std::strcmp(e.name, name) == 0) return e.code;
  return -1;
}

// Every space that set_space can store has a code here: an ICC space has been replaced by its
// substitute before this is called.
std::uint32_t imt_color_code(int space) {
  switch (space) {
    case kSpaceGray: return 16;
    case kSpaceRGB: return 32;
    case kSpaceCalGray: return 18;
    case kSpaceCalRGB: return 33;
    case kSpaceLab: return 36;
    default: return 0;
  }
}

// ---- operands ----

PdfObject* pop_operand() {
  auto* o = static_cast<PdfObject*>(tavpdf_stack_pop(&tavpdf_state().operands));
  // The code after an error relies on tavpdf_error not returning; here it would otherwise hand on
  // a null operand.
  if (o == nullptr) tavpdf_error(kTavPdfStackUnderflow);
  return o;
}

float number_value(const PdfObject* o) {
  if (o->type == kPdfInteger) return static_cast<float>(o->value.integer);
  if (o->type == kPdfReal) return o->value.real;
  tavpdf_error(kTavPdfType);
}

float pop_number() { return number_value(pop_operand()); }

std::int32_t pop_integer() {
  PdfObject* o = pop_operand();
  if (o->type != kPdfInteger) tavpdf_error(kTavPdfType);
  return o->value.integer;
}

PdfObject* pop_typed(std::int32_t type) {
  PdfObject* o = pop_operand();
  if (o->type != type) tavpdf_error(kTavPdfType);
  return o;
}

// n numbers in the order they were written.
void pop_numbers(int n, float* out) {
  // The last number written is on top of the stack, so the array fills from the back: for "1 2 3
  // rg" the first pop puts 3 in out[2].
  for (int i = n - 1; i >= 0; --i) out[i] = pop_number();
}

void skip_numbers(int n) {
  // Room for six numbers, the most an operator takes here. The operands are still checked, so a
  // missing or wrong one raises its own error.
  float v[6];
  pop_numbers(n, v);
}

unsigned char unit_byte(float v) {
  // Written as a negation so that NaN also becomes 0. Halves round up: 0.5 gives 127.5 + 0.5 =
  // 128.
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  return static_cast<unsigned char>(v * 255.0f + 0.5f);
}

// The matrix entry as a word, truncated toward zero and saturated.
std::int32_t truncated_word(float v) {
  // Converting NaN or a value outside the range to an integer is undefined, so those cases go
  // first. The float constant 2147483647.0f is really 2^31, hence >=. Otherwise -3.7 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// ---- the chain ----

void put_word(unsigned char* p, std::uint32_t v) {
  // Lowest byte first whatever the host's byte order, so 600 is written as 58 02 00 00 in
  // hexadecimal.
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
void put_float(unsigned char* p, float v) {
  std::uint32_t w;
  // Copies the bit pattern, not the numeric value, so that the float goes through put_word
  // unchanged.
  std::memcpy(&w, &v, 4);
  put_word(p, w);
}

}  // namespace

// The lexer calls this for each keyword it does not know itself, in file-level objects too. Whole
// names are compared with case, so "Q" and "q" differ.
int tavpdf_find_operator(const char* name) {
  for (int i = 0; i < kOperatorCount; ++i)
    if (std::strcmp(kOperators[i], name) == 0) return i;
  return -1;
}

const char* tavpdf_operator_name(int index) {
  return index >= 0 && index < kOperatorCount ? kOperators[index] : nullptr;
}

void tavpdf_imt_begin_page(std::int32_t width, std::int32_t height, std::int32_t rotation) {
  PdfState& s = tavpdf_state();
  unsigned char head[32];
  const std::uint32_t words[8] = {
      0x746D692Eu, 0x00010000u, static_cast<std::uint32_t>(width),   static_cast<std::uint32_t>(height), 600,
      600,         1,           static_cast<std::uint32_t>(rotation)};
  for (int i = 0; i < 8; ++i) put_word(head + 4 * i, words[i]);
  tavpdf_chain_append(head, sizeof head);
  // Counting starts anew with each page; tavpdf_imt_end_page writes the total.
  s.object_count = 0;
}

void tavpdf_imt_add_object(int space, std::int32_t width, std::int32_t height, int selector, int compression,
                           std::int64_t offset, std::int64_t length, bool inverted) {
  PdfState& s = tavpdf_state();
  const GraphicsLevel& g = gs();
  std::uint32_t kind;
  // The selector is 24 for a painted image with colour or grey levels, 1 for a bilevel image or
  // stencil mask, 0 for an 8-bit thumbnail and -1 for a 1-bit one. A space of -1 means the current
  // level's space; with selector 1 it also marks a stencil, kind 3.
  if (selector > 0 && selector != 1)
    kind = 1;
  else if (selector == 1)
    kind = space == -1 ? 3 : (inverted ? 9 : 7);
  else if (selector == 0)
    kind = 6;
  else
    kind = 8;
  std::uint32_t imt_compression;
  switch (compression) {
    case kPdfCompressionNone: imt_compression = 1; break;
    case kPdfCompressionDCT: imt_compression = 32; break;
    case kPdfCompressionCCITT1D: imt_compression = 16; break;
    case kPdfCompressionCCITT2D: imt_compression = 17; break;
    default: tavpdf_error(kTavPdfUnsupported);
  }
  // Thumbnails are not placed by the content, so their matrix entries are written as zeros.
  const bool thumbnail = selector <= 0;
  unsigned char r[96] = {};
  // These 18 words fill bytes 0 to 71, and the matrix follows at fixed offsets. Adding or removing
  // a word would run into the floats at 72. The row size adds 7 in 64 bits, as the largest widths
  // would overflow 32; a width of 10 gives 2.
  const std::uint32_t words[] = {kind,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height),
                                 static_cast<std::uint32_t>((std::int64_t{width} + 7) / 8),
                                 imt_compression,
                                 imt_color_code(space == -1 ? g.space : space),
                                 0,
                                 0,
                                 0,
                                 g.fill[0],
                                 g.fill[1],
                                 g.fill[2],
                                 static_cast<std::uint32_t>(length),
                                 static_cast<std::uint32_t>(offset)};
  for (std::size_t i = 0; i < std::size(words); ++i) put_word(r + 4 * i, words[i]);
  // The first four entries go in as floats, the two offsets after them as whole pixels cut toward
  // zero.
  for (int i = 0; i < 4; ++i) put_float(r + 72 + 4 * i, thumbnail ? 0.0f : g.m[i]);
  put_word(r + 88, static_cast<std::uint32_t>(thumbnail ? 0 : truncated_word(g.m[4])));
  put_word(r + 92, static_cast<std::uint32_t>(thumbnail ? 0 : truncated_word(g.m[5])));
  TavPdfChainNode* node = tavpdf_chain_append(r, sizeof r);
  // A stencil mask paints where its sample is 0 unless Decode inverts it; CCITT data decode to
  // set bits for black (sample 0), raw data do not.
  if (kind == 3) {
    const bool raw = compression == kPdfCompressionNone;
    // With the default Decode, raw data get the flag and CCITT data do not; an inverted Decode
    // swaps the two.
    if (raw != inverted) node->flags |= kTavPdfNodeInvertMask;
  }
  ++s.object_count;
  // Reset so that the compression of this image does not pass to the next object.
  s.compression = kPdfCompressionNone;
}

void tavpdf_imt_end_page() {
  PdfState& s = tavpdf_state();
  unsigned char end[8];
  put_word(end, 0xDEADFEEDu);
  // One more than the number of objects, so a page without images ends with 1.
  put_word(end + 4, static_cast<std::uint32_t>(s.object_count + 1));
  tavpdf_chain_append(end, sizeof end);
}

namespace {

// ---- colour spaces ----

bool float_is(float v, float want) { return v == want; }

// A missing point is an error if required and three zeros if not. One that is present must have
// exactly three numbers in either case.
void read_point(PdfObject* d, const char* key, float* out, bool required) {
  PdfObject* p = tavpdf_dict_get(d, key);
  if (p == nullptr) {
    if (required) tavpdf_error(kTavPdfKeyMissing);
    out[0] = out[1] = out[2] = 0;
    return;
  }
  if (p->type != kPdfArray || p->length != 3 || tavpdf_get_floats(p, 3, out) != 0) tavpdf_error(kTavPdfSyntax);
}

bool gamma_fits(float g) {
  const float centre = 2.222f;
  // Accepts values from about 2.217 up to 2.227, so 2.22 passes and 2.2 does not.
  return g >= centre - 0.005f && g < centre + 0.005f;
}

bool standard_white(const float* w, const float* b) {
  return float_is(w[0], 0.9505f) && float_is(w[1], 1.0f) && float_is(w[2], 1.089f) && b[0] == 0 && b[1] == 0 &&
         b[2] == 0;
}

// The array must be the family name and one dictionary. A stream is accepted as well, because
// ICCBased uses this function and keeps its entries in a stream.
PdfObject* cal_dictionary(PdfObject* array) {
  if (array->length != 2) tavpdf_error(kTavPdfSyntax);
  PdfObject* d = tavpdf_array_get(array, 1);
  if (d == nullptr || (d->type != kPdfDictionary && d->type != kPdfStream)) tavpdf_error(kTavPdfSyntax);
  return d;
}

int set_space_from_array(PdfObject* array, int allowed);

// A colour space named or given as an array; -1 when its family is unknown, -2 when it is a
// family of the format that is not allowed here.
int set_space(PdfObject* value, int allowed) {
  GraphicsLevel& g = gs();
  if (value->type == kPdfName) {
    const char* name = value->value.text;
    int code = space_code(name);
    // Gray and RGB are the two names that stand for themselves. Any other name, DeviceCMYK
    // included, is looked up in the page's ColorSpace resources.
    if (code == kSpaceGray || code == kSpaceRGB) {
      g.space = code;
      return 0;
    }
    PdfState& s = tavpdf_state();
    auto* resources = s.resources.top > 0 ? static_cast<PdfObject*>(s.resources.items[s.resources.top - 1]) : nullptr;
    PdfObject* spaces = tavpdf_dict_get(resources, "ColorSpace");
    if (spaces == nullptr) tavpdf_error(kTavPdfKeyMissing);
    if (spaces->type != kPdfDictionary) tavpdf_error(kTavPdfType);
    PdfObject* found = tavpdf_dict_get(spaces, name);
    if (found == nullptr) tavpdf_error(kTavPdfKeyMissing);
    // A resource that is itself a name must be Gray or RGB. It is not looked up again, so names
    // cannot refer to each other in a circle.
    if (found->type == kPdfName) {
      int c = space_code(found->value.text);
      if (c != kSpaceGray && c != kSpaceRGB) tavpdf_error(kTavPdfType);
      g.space = c;
      return 0;
    }
    if (found->type != kPdfArray) tavpdf_error(kTavPdfType);
    return set_space_from_array(found, allowed);
  }
  if (value->type != kPdfArray) tavpdf_error(kTavPdfType);
  return set_space_from_array(value, allowed);
}

int set_space_from_array(PdfObject* array, int allowed) {
  GraphicsLevel& g = gs();
  PdfObject* family = tavpdf_array_get(array, 0);
  if (family == nullptr || family->type != kPdfName) tavpdf_error(kTavPdfType);
  const int code = space_code(family->value.text);
  if (code < 0) return -1;
  // Kept apart from the unknown family so that image_space can report one as unsupported and the
  // other as malformed.
  if (!(code & allowed)) return -2;
  switch (code) {
    case kSpaceGray:
    case kSpaceRGB: g.space = code; return 0;
    case kSpaceCalGray:
    case kSpaceCalRGB: {
      PdfObject* d = cal_dictionary(array);
      float white[3], black[3];
      read_point(d, "WhitePoint", white, true);
      read_point(d, "BlackPoint", black, false);
      float gamma[3] = {0, 0, 0};
      PdfObject* gm = tavpdf_dict_get(d, "Gamma");
      if (code == kSpaceCalGray) {
        if (gm != nullptr) {
          if (gm->type != kPdfInteger && gm->type != kPdfReal) tavpdf_error(kTavPdfSyntax);
          gamma[0] = number_value(gm);
        }
      } else if (gm != nullptr && (gm->type != kPdfArray || gm->length != 3 || tavpdf_get_floats(gm, 3, gamma) != 0)) {
        tavpdf_error(kTavPdfSyntax);
      }
      // A space fits when its parameters match the constants here. A missing Gamma does not fit,
      // so it ends as unsupported below.
      bool fits = gm != nullptr && standard_white(white, black);
      for (int i = 0; i < (code == kSpaceCalGray ? 1 : 3); ++i) fits = fits && gamma_fits(gamma[i]);
      if (code == kSpaceCalRGB) {
        static const float kMatrix[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.71519f,
                                         0.1192f, 0.1805f, 0.0722f, 0.9505f};
        float m[9];
        PdfObject* mo = tavpdf_dict_get(d, "Matrix");
        if (mo != nullptr && (mo->type != kPdfArray || mo->length != 9 || tavpdf_get_floats(mo, 9, m) != 0))
          tavpdf_error(kTavPdfSyntax);
        fits = fits && mo != nullptr;
        // Each entry may differ by 0.00005. The test of fits in the loop condition also keeps m
        // from being read when Matrix was missing and m was not filled.
        for (int i = 0; fits && i < 9; ++i) fits = std::fabs(m[i] - kMatrix[i]) <= 0.00005f;
        if (fits) std::memcpy(g.matrix, m, sizeof m);
      }
      if (!fits) tavpdf_error(kTavPdfUnsupported);
      // The level changes only after every check has passed. That matters inside a text object,
      // where an error skips the operator and the page goes on with this level.
      std::memcpy(g.white, white, sizeof white);
      std::memcpy(g.black, black, sizeof black);
      std::memcpy(g.gamma, gamma, sizeof gamma);
      g.space = code;
      return 0;
    }
    case kSpaceLab: {
      PdfObject* d = cal_dictionary(array);
      float white[3], black[3];
      read_point(d, "WhitePoint", white, true);
      read_point(d, "BlackPoint", black, false);
      // The range used when the dictionary gives none. If it does, all four numbers must be there.
      float range[4] = {-100, 100, -100, 100};
      if (PdfObject* r = tavpdf_dict_get(d, "Range"))
        if (r->type != kPdfArray || r->length != 4 || tavpdf_get_floats(r, 4, range) != 0) tavpdf_error(kTavPdfSyntax);
      std::memcpy(g.white, white, sizeof white);
      std::memcpy(g.black, black, sizeof black);
      std::memcpy(g.range, range, sizeof range);
      g.space = code;
      return 0;
    }
    case kSpaceICC: {
      PdfObject* d = cal_dictionary(array);
      // The profile itself is not read: the space is replaced by its Alternate or, failing that,
      // by the device space with N components.
      PdfObject* n = tavpdf_dict_get(d, "N");
      if (n == nullptr || n->type != kPdfInteger) tavpdf_error(kTavPdfSyntax);
      if (PdfObject* alternate = tavpdf_dict_get(d, "Alternate")) {
        // An ICC space may not have another as its alternate, which limits the recursion to one
        // step.
        const int inner = allowed & ~kSpaceICC;
        int family_code = -1;
        if (alternate->type == kPdfName)
          family_code = space_code(alternate->value.text);
        else if (alternate->type == kPdfArray) {
          PdfObject* f = tavpdf_array_get(alternate, 0);
          if (f != nullptr && f->type == kPdfName) family_code = space_code(f->value.text);
        }
        // The sign test is needed because -1 has all bits set and would pass the AND. An alternate
        // of an unknown or disallowed family is ignored, and N decides.
        if (family_code > 0 && (family_code & inner)) {
          if (alternate->type == kPdfArray) return set_space_from_array(alternate, inner);
          if (family_code == kSpaceGray || family_code == kSpaceRGB) {
            g.space = family_code;
            return 0;
          }
          tavpdf_error(kTavPdfUnsupported);  // DeviceCMYK
        }
      }
      switch (n->value.integer) {
        case 1: g.space = kSpaceGray; return 0;
        case 3: g.space = kSpaceRGB; return 0;
        case 4: tavpdf_error(kTavPdfUnsupported);
        default: tavpdf_error(kTavPdfSyntax);
      }
    }
    // With the families allowed in this file, an array that names DeviceCMYK ends up here.
    default: tavpdf_error(kTavPdfUnsupported);
  }
}

// ---- colours ----

void set_components(int n, const float* v) {
  GraphicsLevel& g = gs();
  if (n == 1) {
    // The number of components wins over the current space: one number under RGB switches the
    // level to Gray, and three under Gray switch it to RGB below.
    if (g.space != kSpaceGray && g.space != kSpaceCalGray) g.space = kSpaceGray;
    g.fill[0] = g.fill[1] = g.fill[2] = unit_byte(v[0]);
  } else if (n == 3) {
    if (g.space == kSpaceLab) {
      // Lightness 0 to 100 is stretched over a byte and the two axes are shifted by 128: L = 50
      // gives 127, and a = -28 gives 100.
      g.fill[0] = static_cast<unsigned char>(static_cast<int>(v[0] * 2.55f));
      g.fill[1] = static_cast<unsigned char>(static_cast<int>(v[1] + 128));
      g.fill[2] = static_cast<unsigned char>(static_cast<int>(v[2] + 128));
    } else {
      if (g.space != kSpaceRGB && g.space != kSpaceCalRGB) g.space = kSpaceRGB;
      for (int i = 0; i < 3; ++i) g.fill[i] = unit_byte(v[i]);
    }
  } else {
    tavpdf_error(g.space == kSpaceCMYK ? kTavPdfUnsupported : kTavPdfSyntax);
  }
}

// Every operand on the stack as a colour component; names are patterns (unsupported) when
// allowed at all.
int take_components(float* out, int capacity, bool names) {
  PdfPointerStack* stack = &tavpdf_state().operands;
  // The operator does not say how many components it has, so the stack size does. The capacity
  // test must come before the first write to out.
  const std::int64_t n = stack->size;
  if (n > capacity) tavpdf_error(kTavPdfSyntax);
  for (std::int64_t i = n - 1; i >= 0; --i) {
    PdfObject* o = pop_operand();
    if (names && o->type == kPdfName) tavpdf_error(kTavPdfUnsupported);
    out[i] = number_value(o);
  }
  return static_cast<int>(n);
}

// ---- images ----

struct ImageState {
  std::int32_t bits = 0;
  // 0 for no mask, 1 for a Mask given as an array, 2 for any other Mask, 3 for an SMask. Each
  // value but 0 makes paint_image refuse the image.
  int mask_mode = 0;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  // True for Decode [1 0] in a mask or a 1-bit image.
  bool inverted = false;
};

std::int32_t required_integer(PdfObject* d, const char* key) {
  PdfObject* o = tavpdf_dict_get(d, key);
  if (o == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (o->type != kPdfInteger) tavpdf_error(kTavPdfType);
  return o->value.integer;
}

// Decode [0 1] or [1 0]; true for the inverted form.
bool bilevel_decode(PdfObject* decode) {
  float v[2];
  if (decode->type != kPdfArray || decode->length != 2 || tavpdf_get_floats(decode, 2, v) != 0)
    tavpdf_error(kTavPdfType);
  if (v[0] == 0 && v[1] == 1) return false;
  if (v[0] == 1 && v[1] == 0) return true;
  tavpdf_error(kTavPdfType);
}

// An image's colour space: families this reader does not paint (Indexed, Separation, DeviceN,
// Pattern) are well-formed and unsupported, unknown ones malformed.
void image_space(PdfObject* space) {
  // Changes the space of the current graphics level, which is where the callers then look for the
  // result.
  const int r = set_space(space, kImageFamilies);
  if (r == -2) tavpdf_error(kTavPdfUnsupported);
  if (r < 0) tavpdf_error(kTavPdfSyntax);
}

// CCITT data whose BlackIs1 is set code black as 1: the opposite of what the fax decoders give.
bool ccitt_flipped(int compression, bool black_is_1) {
  return black_is_1 && (compression == kPdfCompressionCCITT1D || compression == kPdfCompressionCCITT2D);
}

// Checks the whole dictionary first and adds the record last, so an image refused by any check
// leaves no record in the chain.
void paint_image(PdfObject* image, int compression, bool black_is_1) {
  ImageState st;
  const std::int32_t width = required_integer(image, "Width");
  const std::int32_t height = required_integer(image, "Height");
  if (width < 1 || height < 1) tavpdf_error(kTavPdfValue);
  st.bits = required_integer(image, "BitsPerComponent");
  if (st.bits != 1 && st.bits != 8) tavpdf_error(kTavPdfUnsupported);
  bool mask = false;
  if (PdfObject* m = tavpdf_dict_get(image, "ImageMask")) {
    if (m->type != kPdfBoolean) tavpdf_error(kTavPdfType);
    mask = m->value.integer != 0;
  }
  PdfObject* space = tavpdf_dict_get(image, "ColorSpace");
  PdfObject* mask_entry = tavpdf_dict_get(image, "Mask");
  PdfObject* smask = tavpdf_dict_get(image, "SMask");
  PdfObject* decode = tavpdf_dict_get(image, "Decode");
  if (!mask) {
    if (space == nullptr) tavpdf_error(kTavPdfKeyMissing);
    image_space(space);
  } else if (st.bits != 1 || space != nullptr || mask_entry != nullptr) {
    tavpdf_error(kTavPdfType);
  }
  if (decode != nullptr) {
    if (mask || st.bits == 1) {
      st.inverted = bilevel_decode(decode);
    } else {
      if (decode->type != kPdfArray) tavpdf_error(kTavPdfType);
      for (int i = 0; i < decode->length; ++i) number_value(tavpdf_array_get(decode, i));
    }
  }
  if (mask_entry != nullptr) st.mask_mode = mask_entry->type == kPdfArray ? 1 : 2;
  // Tested after Mask so that an SMask wins when both are present.
  if (smask != nullptr) st.mask_mode = 3;
  // The pixels are read from the file as they lie there: data under a decoding filter (Flate,
  // LZW, RunLength, ASCII) would be taken as pixels still coded.
  if (image->stream->filtered) tavpdf_error(kTavPdfUnsupported);
  // The record points at the data by their place and length in the file; no pixels are copied.
  st.offset = image->stream->window.origin;
  st.length = image->stream->window.length;
  // The comparison works as an exclusive or: a Decode of [1 0] and a BlackIs1 that flips CCITT
  // data cancel each other, and the image counts as not inverted.
  const bool inverted = st.inverted != ccitt_flipped(compression, black_is_1);
  PdfState& s = tavpdf_state();
  s.compression = compression;
  if (mask) {
    // A space of -1 with selector 1 makes the stencil record, which carries the current fill
    // colour as its paint.
    tavpdf_imt_add_object(-1, width, height, 1, compression, st.offset, st.length, inverted);
  } else if (st.mask_mode != 0) {
    // Painting the image without its mask would show what the page hides.
    tavpdf_error(kTavPdfUnsupported);
  } else if (gs().space == kSpaceGray && st.bits == 1) {
    // One-bit grey images keep their polarity in the record's kind, 9 when inverted and 7 when
    // not.
    tavpdf_imt_add_object(kSpaceGray, width, height, 1, compression, st.offset, st.length, inverted);
  } else {
    tavpdf_imt_add_object(gs().space, width, height, 24, compression, st.offset, st.length, false);
  }
}

// A stream with its data in the file; a "stream" keyword met elsewhere makes a stream object
// without data.
bool is_file_stream(const PdfObject* o) { return o != nullptr && o->type == kPdfStream && o->stream != nullptr; }

PdfObject* current_resources() {
  PdfState& s = tavpdf_state();
  return s.resources.top > 0 ? static_cast<PdfObject*>(s.resources.items[s.resources.top - 1]) : nullptr;
}

// A stream of the file resolved with the compression its filter sets kept apart.
struct OpenedStream {
  PdfObject* object;
  int compression;
  bool black_is_1;
};
OpenedStream resolve_stream(PdfObject* dictionary, const char* key, PdfObject* raw_hint = nullptr) {
  PdfState& s = tavpdf_state();
  // Resolving a stream leaves its compression in the shared state. Clearing before and copying
  // right after ties the values to this stream; later lookups, which may resolve other objects,
  // cannot disturb the copy.
  s.compression = kPdfCompressionNone;
  s.ccitt_black_is_1 = false;
  PdfObject* o = raw_hint != nullptr ? tavpdf_resolve(raw_hint->value.reference) : tavpdf_dict_get(dictionary, key);
  OpenedStream r{o, s.compression, s.ccitt_black_is_1};
  s.compression = kPdfCompressionNone;
  s.ccitt_black_is_1 = false;
  return r;
}

void do_xobject(const char* name) {
  PdfObject* xobjects = tavpdf_dict_get(current_resources(), "XObject");
  if (xobjects == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (xobjects->type != kPdfDictionary) tavpdf_error(kTavPdfType);
  OpenedStream x = resolve_stream(xobjects, name);
  if (x.object == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (!is_file_stream(x.object)) tavpdf_error(kTavPdfType);
  // Type may be left out, but if it is present it has to be right. Subtype is required; one that
  // is neither Image nor Form is passed over.
  if (PdfObject* type = tavpdf_dict_get(x.object, "Type"))
    if (!tavpdf_is_name(type, "XObject")) tavpdf_error(kTavPdfType);
  PdfObject* subtype = tavpdf_dict_get(x.object, "Subtype");
  if (subtype == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (subtype->type != kPdfName) tavpdf_error(kTavPdfType);
  if (std::strcmp(subtype->value.text, "Image") == 0)
    paint_image(x.object, x.compression, x.black_is_1);
  else if (std::strcmp(subtype->value.text, "Form") == 0)
    tavpdf_error(kTavPdfUnsupported);
  // Comes last because paint_image still reads the stream's window.
  tavpdf_source_release(x.object->stream);
}

void record_thumbnail(PdfObject* raw) {
  // resolve_stream reads the reference out of this object without looking at its type, so the test
  // has to come first.
  if (raw->type != kPdfReference) tavpdf_error(kTavPdfType);
  OpenedStream t = resolve_stream(nullptr, nullptr, raw);
  if (!is_file_stream(t.object)) tavpdf_error(kTavPdfType);
  const std::int32_t width = required_integer(t.object, "Width");
  const std::int32_t height = required_integer(t.object, "Height");
  const std::int32_t bits = required_integer(t.object, "BitsPerComponent");
  if (width < 1 || height < 1) tavpdf_error(kTavPdfValue);
  // A thumbnail of another depth is left out without an error, as is one in a space other than
  // Gray or RGB. The page itself can do without it.
  if (bits == 1 || bits == 8) {
    PdfObject* space = tavpdf_dict_get(t.object, "ColorSpace");
    if (space == nullptr) tavpdf_error(kTavPdfKeyMissing);
    image_space(space);
    // A thumbnail whose data stay coded by a decoding filter is not recorded: it cannot be read.
    if ((gs().space == kSpaceGray || gs().space == kSpaceRGB) && !t.object->stream->filtered) {
      // Selector 0 gives kind 6 for 8 bits and -1 gives kind 8 for 1 bit. The space of -1 takes
      // the colour code from the level that image_space has just set.
      tavpdf_imt_add_object(-1, width, height, bits == 8 ? 0 : -1, t.compression, t.object->stream->window.origin,
                            t.object->stream->window.length, false);
    }
  }
  tavpdf_source_release(t.object->stream);
}

// ---- operators ----

void op_save() {
  // Tests for the slot about to be written, so the copy stays inside the array.
  if (g_page.level >= kGraphicsLevels - 1) tavpdf_error(kTavPdfStackOverflow);
  g_page.levels[g_page.level + 1] = g_page.levels[g_page.level];
  ++g_page.level;
}

void op_restore() {
  // One Q too many drops to level 0, which tavpdf_load_page filled with the page's starting
  // matrix; further ones do nothing.
  if (g_page.level > 0) --g_page.level;
}

void op_concat() {
  float m[6];
  pop_numbers(6, m);
  float* c = gs().m;
  // The new matrix applies the operand first and the old matrix after it. Under a scale of 2, "1 0
  // 0 1 3 4 cm" gives the offsets 3*2 = 6 and 4*2 = 8. The results wait in locals because each
  // formula reads old entries.
  const float a = m[0] * c[0] + m[1] * c[2];
  const float b = m[0] * c[1] + m[1] * c[3];
  const float cc = m[2] * c[0] + m[3] * c[2];
  const float d = m[2] * c[1] + m[3] * c[3];
  const float e = m[4] * c[0] + m[5] * c[2] + c[4];
  const float f = m[4] * c[1] + m[5] * c[3] + c[5];
  c[0] = a;
  c[1] = b;
  c[2] = cc;
  c[3] = d;
  c[4] = e;
  c[5] = f;
}

void op_gray() {
  // Popped before the level changes, so a wrong operand leaves the old colour and space in place.
  float v = pop_number();
  gs().space = kSpaceGray;
  gs().fill[0] = gs().fill[1] = gs().fill[2] = unit_byte(v);
}

void op_rgb() {
  float v[3];
  pop_numbers(3, v);
  gs().space = kSpaceRGB;
  for (int i = 0; i < 3; ++i) gs().fill[i] = unit_byte(v[i]);
}

void op_space() {
  PdfObject* o = pop_operand();
  if (o->type != kPdfName && o->type != kPdfArray) tavpdf_error(kTavPdfType);
  // The result is not used. After an unknown or disallowed family the space stays as it was, and
  // set_components adapts it to the number of components that follow.
  set_space(o, kImageFamilies);
}

// With names allowed, a name operand is a pattern and unsupported; without, it fails as an operand
// of the wrong type.
void op_fill_components(bool names) {
  float v[32];
  int n = take_components(v, 32, names);
  set_components(n, v);
}

void op_stroke_components() {
  float v[32];
  // The operands are checked and dropped, as the image records carry no stroke colour.
  take_components(v, 32, true);
}

void unsupported() { tavpdf_error(kTavPdfUnsupported); }

// Operators that cannot be painted still pop their operands first, so a missing or wrong operand
// is reported as such before the operator is refused.
void run_operator(int op) {
  PdfState& s = tavpdf_state();
  const char* name = kOperators[op];
  // Operators with the same handling share a branch; the names say which.
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("q")) return op_save();
  if (is("Q")) return op_restore();
  if (is("cm")) return op_concat();
  if (is("g")) return op_gray();
  if (is("rg")) return op_rgb();
  if (is("cs") || is("CS")) return op_space();
  if (is("sc")) return op_fill_components(false);
  if (is("scn")) return op_fill_components(true);
  if (is("SCN")) return op_stroke_components();
  if (is("G")) {
    pop_number();
    gs().space = kSpaceGray;
    unsupported();
  }
  if (is("RG")) {
    skip_numbers(3);
    gs().space = kSpaceRGB;
    unsupported();
  }
  if (is("SC")) {
    op_stroke_components();
    unsupported();
  }
  if (is("k") || is("K")) {
    skip_numbers(4);
    unsupported();
  }
  if (is("Do")) {
    PdfObject* n = pop_typed(kPdfName);
    return do_xobject(n->value.text);
  }
  if (is("BT")) {
    // While this is set, an unsupported operator is passed over rather than ending the page;
    // interpret_stream catches the skip.
    s.text_object = true;
    return;
  }
  if (is("ET")) {
    s.text_object = false;
    return;
  }
  if (is("Tm")) return skip_numbers(6);
  if (is("Tc") || is("Tw") || is("Tz") || is("TL") || is("w") || is("M") || is("i")) {
    pop_number();
    unsupported();
  }
  // These take whole numbers, so a real operand is a type error here, unlike in the group above.
  if (is("Tr") || is("Ts") || is("J") || is("j")) {
    pop_integer();
    unsupported();
  }
  if (is("Tf")) {
    pop_number();
    pop_typed(kPdfName);
    unsupported();
  }
  if (is("Td") || is("TD") || is("d0") || is("m") || is("l")) {
    skip_numbers(2);
    unsupported();
  }
  if (is("Tj") || is("'")) {
    pop_typed(kPdfString);
    unsupported();
  }
  if (is("\"")) {
    pop_typed(kPdfString);
    skip_numbers(2);
    unsupported();
  }
  if (is("TJ")) {
    pop_typed(kPdfArray);
    unsupported();
  }
  if (is("BMC") || is("MP")) {
    pop_typed(kPdfName);
    return;
  }
  if (is("BDC")) {
    // The property list was written last and is popped first: either a dictionary in place or the
    // name of one.
    PdfObject* p = pop_operand();
    if (p->type != kPdfDictionary && p->type != kPdfName) tavpdf_error(kTavPdfType);
    pop_typed(kPdfName);
    return;
  }
  if (is("DP")) {
    pop_typed(kPdfDictionary);
    pop_typed(kPdfName);
    return;
  }
  if (is("EMC") || is("ID") || is("EI")) return;
  if (is("BX")) {
    // The lexer reads this flag and turns unknown operators into nulls until EX.
    s.compatibility = true;
    return;
  }
  if (is("EX")) {
    s.compatibility = false;
    return;
  }
  if (is("d1") || is("c")) {
    skip_numbers(6);
    unsupported();
  }
  if (is("v") || is("y") || is("re")) {
    skip_numbers(4);
    unsupported();
  }
  if (is("d")) {
    // Operands come off in reverse: the dash phase was written after the array.
    pop_number();
    pop_typed(kPdfArray);
    unsupported();
  }
  if (is("gs") || is("ri") || is("sh")) {
    pop_typed(kPdfName);
    unsupported();
  }
  // BI, T*, and the path painting and clipping operators.
  unsupported();
}

// The stack has to be emptied before the arena is renewed, since its pointers lead into that
// memory. The arena for operands must be the current one at this point.
void clear_operands() {
  PdfState& s = tavpdf_state();
  while (tavpdf_stack_pop(&s.operands) != nullptr) {
  }
  tavpdf_arena_renew();
}

void interpret_stream(PdfSource* source) {
  PdfState& s = tavpdf_state();
  for (;;) {
    PdfObject* o = tavpdf_parse_content_object(source);
    // The operands are not cleared at the end of a stream, so the parts of a Contents array run on
    // as one: operands written in one part can serve an operator in the next.
    if (o->type == kPdfEnd) break;
    if (o->type == kPdfMark) {
      // The nesting limit is kept here because the content parser returns after each token and
      // does not count brackets.
      if (++g_page.open_brackets > kPdfMaxNesting) tavpdf_error(kTavPdfSyntax);
      tavpdf_stack_push(&s.operands, o);
      continue;
    }
    if (o->type == kPdfArray || o->type == kPdfDictionary) {
      // A closed array or dictionary that build_from_mark made from the stack.
      --g_page.open_brackets;
      tavpdf_stack_push(&s.operands, o);
      continue;
    }
    if (o->type != kPdfOperator) {
      tavpdf_stack_push(&s.operands, o);
      continue;
    }
    try {
      run_operator(o->value.integer);
    } catch (const PdfOperatorSkipped&) {
      // Inside a text object an unsupported operator or a wrong operand is passed over.
    }
    // With a bracket still open the stack holds its mark and items. Clearing now would leave the
    // closing bracket with nothing to match.
    if (g_page.open_brackets == 0) clear_operands();
  }
}

// Content streams are resolved into the page's arena: the operands' arena is renewed while they
// are read.
PdfObject* resolve_in(PdfArena* arena, PdfObject* raw) {
  // A direct object is returned as it is, null included. The former arena is put back so that
  // operands go on using their own.
  if (raw == nullptr || raw->type != kPdfReference) return raw;
  PdfArena* was = tavpdf_arena_make_current(arena);
  PdfObject* o = tavpdf_resolve(raw->value.reference);
  tavpdf_arena_make_current(was);
  return o;
}

void interpret_contents(PdfArena* page_arena, PdfObject* raw) {
  // A page without contents is valid and has no painted images.
  if (raw == nullptr || raw->type == kPdfNull) return;
  PdfObject* contents = resolve_in(page_arena, raw);
  if (contents->type == kPdfNull) return;
  if (contents->type == kPdfStream) {
    if (!is_file_stream(contents)) tavpdf_error(kTavPdfType);
    interpret_stream(contents->stream);
    tavpdf_source_release(contents->stream);
    return;
  }
  if (contents->type != kPdfArray) tavpdf_error(kTavPdfType);
  for (int i = 0; i < contents->length; ++i) {
    PdfObject* part = resolve_in(page_arena, tavpdf_array_get_raw(contents, i));
    // Entries that are not streams with data are passed over, while a single Contents of the wrong
    // type is an error above.
    if (!is_file_stream(part)) continue;
    interpret_stream(part->stream);
    tavpdf_source_release(part->stream);
  }
}

}  // namespace

void tavpdf_load_page(int n) {
  PdfState& s = tavpdf_state();
  // Holds whatever must last for the whole page, the content streams among them, until the last
  // pop below.
  PdfArena* page_arena = tavpdf_arena_push();
  const PdfPageEntry* page = tavpdf_page_entry(n);
  s.text_object = false;
  s.compatibility = false;
  s.compression = kPdfCompressionNone;
  // The flags and graphics levels are set anew because a page that ended in an error may have left
  // them changed.
  g_page = PageState{};

  if (!page->has_media_box) tavpdf_error(kTavPdfKeyMissing);
  float box[4];
  std::memcpy(box, page->media_box, sizeof box);
  if (page->has_crop_box) {
    // The page is the overlap of the two boxes: media 0 0 612 792 with crop 10 10 700 700 gives 10
    // 10 612 700.
    box[0] = std::fmax(box[0], page->crop_box[0]);
    box[1] = std::fmax(box[1], page->crop_box[1]);
    box[2] = std::fmin(box[2], page->crop_box[2]);
    box[3] = std::fmin(box[3], page->crop_box[3]);
  }
  // Boxes that do not overlap give a width or height of zero or less. The negated form also
  // refuses NaN.
  if (!(box[0] < box[2]) || !(box[1] < box[3])) tavpdf_error(kTavPdfValue);
  // A stored -1 is taken as no rotation. Others are brought into 0 to 359, so -90 becomes 270, and
  // 45 is refused. This value serves the check alone; the header takes page->rotate as stored.
  int rotate = page->rotate == -1 ? 0 : page->rotate;
  rotate %= 360;
  if (rotate < 0) rotate += 360;
  if (rotate % 90 != 0) tavpdf_error(kTavPdfRotation);
  // Page sizes past 32 bits cannot be described.
  const double width = (double{box[2]} - box[0]) * kPageScaleExact;
  const double height = (double{box[3]} - box[1]) * kPageScaleExact;
  if (!(width < 2147483647.0) || !(height < 2147483647.0)) tavpdf_error(kTavPdfValue);
  tavpdf_imt_begin_page(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), page->rotate);

  GraphicsLevel& base = g_page.levels[0];
  base.space = kSpaceRGB;
  // Moves the box's top left corner to pixel 0,0 and turns the vertical axis downwards. For the
  // box 0 0 612 792 the point 72,720 lands about 600 pixels right and 600 down.
  const float m[6] = {kPageScale, 0, 0, -kPageScale, -kPageScale * box[0], kPageScale * box[3]};
  std::memcpy(base.m, m, sizeof m);
  // Content runs on level 1, so level 0 keeps the starting state for a surplus Q.
  if (page->resources != nullptr) op_save();

  if (page->resources == nullptr) tavpdf_error(kTavPdfKeyMissing);
  // Comes before the contents, so the thumbnail's record precedes those of the painted images.
  if (page->thumb != nullptr) record_thumbnail(page->thumb);
  // The top entry of this stack is where colour-space names and Do look up their objects, so it
  // must be in place before the contents run.
  if (!tavpdf_fixed_push(&s.resources, page->resources)) tavpdf_error(kTavPdfStackOverflow);
  // Operands live in an arena of their own, renewed after each operator.
  tavpdf_arena_push();
  interpret_contents(page_arena, page->contents);
  // Operands left over after the last operator are dropped while their arena still exists; after
  // the pop the stack would point into released memory.
  clear_operands();
  tavpdf_arena_pop();
  tavpdf_fixed_pop(&s.resources);
  s.text_object = false;
  s.compatibility = false;

  tavpdf_imt_end_page();
  tavpdf_arena_pop();
}

}  // namespace tav::detail
