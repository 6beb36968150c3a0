/*
 * Links the IFDs of a TIFF file's pages into a chain by going back to patch the previous IFD's
 * next-IFD field. For each page page_start() stores the link, the caller writes the IFD, and
 * update() then records the new field to patch. Between those two calls pending_link_ holds the
 * linked position; if it is still set when the manager ends, the field is put back to 0, so that
 * the chain does not lead to an unfinished IFD.
 */
#include "tav/tiff/write_multi_page.h"

#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"
#include "tav/tiff/detail/write_seek.h"

TavWriteMultiPageManager::~TavWriteMultiPageManager() = default;

// Works only for a manager made with new, and the caller must not use it afterwards.
void TavWriteMultiPageManager::finish() { delete this; }

TavWriteTIFFMultiPageManager* TavWriteTIFFMultiPageManager::create(OutputStorage* storage, std::uint32_t expected_pages,
                                                                   std::int32_t byte_order) {
  if (!storage || storage->is_closed()) {
    tav_report(tav::kBadArgument, "TavWriteTIFFMultiPageManager* TavWriteTIFFMultiPageManager()");
    return nullptr;
  }
  auto* m = new (std::nothrow) TavWriteTIFFMultiPageManager(storage, expected_pages, byte_order);
  if (!m) tav_report(tav::kNoMemory, "TavWriteTIFFMultiPageManager* TavWriteTIFFMultiPageManager()");
  return m;
}

TavWriteTIFFMultiPageManager::TavWriteTIFFMultiPageManager(OutputStorage* storage, std::uint32_t expected_pages,
                                                           std::int32_t byte_order)
    : TavWriteMultiPageManager(storage), expected_pages_(expected_pages), byte_order_(byte_order) {}

TavWriteTIFFMultiPageManager::~TavWriteTIFFMultiPageManager() {
  try {
    end_chain();
  } catch (const TavStatus&) {
    // recorded in the status centre; a destructor must not throw
  }
}

void TavWriteTIFFMultiPageManager::finish() {
  // Deleted also when the report of a failed cut throws.
  struct Delete {
    TavWriteTIFFMultiPageManager* manager;
    ~Delete() { delete manager; }
  } deleted{this};
  end_chain();
}

bool TavWriteTIFFMultiPageManager::page_start() {
  // The first page has no earlier IFD whose field could be patched.
  if (pages_written_ == 0) return true;
  auto p = static_cast<std::uint32_t>(storage_->tell());
  // IFDs start on even offsets: at 101 a zero byte is added and the link becomes 102.
  if (p % 2) {
    if (storage_->put(0) != 0) {
      tav_report(tav::kIOFailure, "TavWriteTIFFMultiPageManager::page_start() - can't seek forward.");
      return false;
    }
    ++p;
  }
  // The previous field already points here, as when update() was given this position as the next
  // IFD.
  if (p == pending_link_) return true;
  DataOutput out(storage_, byte_order_ == 0x4D4D ? 0 : 1);
  // Patches the field, then returns to p, where the caller goes on to write the IFD.
  if (!tav::detail::seek_output(*storage_, next_field_position_) || !out.write_value(p) ||
      !tav::detail::seek_output(*storage_, p)) {
    tav_report(tav::kIOFailure, "TavWriteTIFFMultiPageManager::page_start() - can't seek backward.");
    return false;
  }
  pending_link_ = p;
  return true;
}

// A next_ifd_value of 0 marks the chain as properly ended; any other value is a link still waiting
// for its page.
void TavWriteTIFFMultiPageManager::update(std::uint32_t next_ifd_value, std::uint32_t next_field_position) {
  pending_link_ = next_ifd_value;
  next_field_position_ = next_field_position;
}

void TavWriteTIFFMultiPageManager::end_chain() {
  if (pending_link_ == 0) return;
  // Cleared before the storage is touched: after finish() the destructor calls this again and must
  // find nothing to do, even if the report below threw.
  pending_link_ = 0;
  if (storage_->is_closed()) return;
  const auto p = static_cast<std::uint32_t>(storage_->tell());
  DataOutput out(storage_, byte_order_ == 0x4D4D ? 0 : 1);
  if (!tav::detail::seek_output(*storage_, next_field_position_) || !out.write_value(std::uint32_t{0}) ||
      !tav::detail::seek_output(*storage_, p))
    tav_report(tav::kIOFailure, "TavWriteTIFFMultiPageManager::~TavWriteTIFFMultiPageManager() - can't seek backward.");
}

bool TavWriteTIFFMultiPageManager::cut_at(std::uint32_t field) {
  // The link is being dropped here, so end_chain() must not write to the old field later.
  pending_link_ = 0;
  if (storage_->is_closed()) return false;
  const auto p = static_cast<std::uint32_t>(storage_->tell());
  DataOutput out(storage_, byte_order_ == 0x4D4D ? 0 : 1);
  if (!tav::detail::seek_output(*storage_, field) || !out.write_value(std::uint32_t{0}) ||
      !tav::detail::seek_output(*storage_, p)) {
    tav_report(tav::kIOFailure, "TavWriteTIFFMultiPageManager::cut_at() - can't seek backward.");
    return false;
  }
  // The field now ends the chain, so the next page is linked from it, for example from 4 in the
  // file header when the first page was cut.
  next_field_position_ = field;
  return true;
}
