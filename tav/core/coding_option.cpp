/*
 * Gives coder options their copies, turning a failed allocation into a report and a null result.
 * The CCITT and JBIG options share one helper that copies the whole object. The JPEG options hold
 * their table set through a counted handle: constructing or cloning a plain one copies the set,
 * while assigning it or cloning an encode option shares it.
 */
#include "tav/core/coding_option.h"

#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// T is the static type of the argument, so a class derived further needs its own clone() or is
// sliced.
template <class T>
T* copy_or_report(const T& option, const char* text) {
  T* p = new (std::nothrow) T(option);
  if (!p) tav_report(tav::kNoMemory, text);
  return p;
}

}  // namespace

TavMHOption* TavMHOption::clone() const { return copy_or_report(*this, "TavMHOption::clone()"); }

TavMROption* TavMROption::clone() const { return copy_or_report(*this, "TavMROption::clone()"); }

TavMMROption* TavMMROption::clone() const { return copy_or_report(*this, "TavMMROption::clone()"); }

TavEncodeJBIGT85Option* TavEncodeJBIGT85Option::clone() const {
  return copy_or_report(*this, "TavEncodeJBIGT85Option::clone()");
}

TavEncodeJBIGT43Option* TavEncodeJBIGT43Option::clone() const {
  return copy_or_report(*this, "TavEncodeJBIGT43Option::clone()");
}

TavJPEGOption::TavJPEGOption(const TavJPEGTableSet* set, TavColorType* color, std::int32_t word)
    : flag(word), color_type(color) {
  if (!set) return;
  TavJPEGTableSet* copy = tav_copy_jpeg_table_set(*set);
  if (!copy) {
    tav_report(tav::kNoMemory, "TavJPEGOption::TavJPEGOption()");
    return;
  }
  tables = TavCountedPtr<TavJPEGTableSet>(copy);
}

TavJPEGOption::~TavJPEGOption() = default;

TavJPEGOption& TavJPEGOption::operator=(const TavJPEGOption& o) {
  tables = o.tables;
  color_type = o.color_type;
  return *this;
}

TavJPEGOption* TavJPEGOption::clone() const {
  // Uses the public constructor because the copy constructor would share the table set.
  auto* p = new (std::nothrow) TavJPEGOption(tables.get(), color_type, 0);
  if (!p) tav_report(tav::kNoMemory, "TavJPEGOption::clone()");
  return p;
}

TavEncodeJPEGOption* TavEncodeJPEGOption::clone() const {
  // Slices a derived option on purpose: its clone is an encode option with these fields.
  auto* p = new (std::nothrow) TavEncodeJPEGOption(*this);
  if (!p) tav_report(tav::kNoMemory, "TavEncodeJPEGOption::clone()");
  return p;
}
