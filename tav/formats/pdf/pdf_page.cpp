// The content interpreter's operator table and page loading.
#include <cstring>

#include "tav/formats/pdf/detail/pdf_internal.h"

namespace tav::detail {

namespace {

// The operators of page content, by name; their handlers belong to the content interpreter.
constexpr const char* kOperators[] = {
    "q",   "Q",  "cm", "g",  "rg",  "cs", "CS", "sc", "scn", "SCN", "G",  "RG", "SC", "k",  "K",
    "Do",  "BT", "ET", "Tm", "Tc",  "Tw", "Tz", "TL", "Tr",  "Ts",  "Tf", "Td", "TD", "T*", "Tj",
    "'",   "\"", "TJ", "BMC", "MP", "BDC", "DP", "EMC", "ID", "EI", "BX", "EX", "BI", "d0", "d1",
    "m",   "l",  "c",  "v",  "y",   "re", "h",  "S",  "s",   "f",   "F",  "f*", "B",  "B*", "b",
    "b*",  "n",  "W",  "W*", "w",   "M",  "J",  "j",  "d",   "i",   "gs", "ri", "sh"};
constexpr int kOperatorCount = static_cast<int>(sizeof(kOperators) / sizeof(kOperators[0]));
static_assert(kOperatorCount == 73);

}  // namespace

int tavpdf_find_operator(const char* name) {
  for (int i = 0; i < kOperatorCount; ++i)
    if (std::strcmp(kOperators[i], name) == 0) return i;
  return -1;
}

const char* tavpdf_operator_name(int index) {
  return index >= 0 && index < kOperatorCount ? kOperators[index] : nullptr;
}

// Page content is not interpreted yet: every page is unsupported content.
void tavpdf_load_page(int n) {
  tavpdf_page_entry(n);
  tavpdf_error(kTavPdfUnsupported);
}

}  // namespace tav::detail
