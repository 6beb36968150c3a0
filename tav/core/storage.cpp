/*
 * Supplies the default seeks, each a jump to one end of the data followed by a relative move, and
 * defines the interfaces' virtual destructors.
 */
#include "tav/core/storage.h"

Ungettable::~Ungettable() = default;
Unputtable::~Unputtable() = default;
Namable::~Namable() = default;
Bufferable::~Bufferable() = default;
InputStream::~InputStream() = default;
OutputStream::~OutputStream() = default;

std::int32_t InputStorage::seek_from_begin(std::int32_t offset) {
  // From position 0 the distance moved is itself the new position, even when move clamps.
  if (to_begin()) return move(offset);
  return tell();
}

std::int32_t InputStorage::seek_from_end(std::int32_t offset) {
  if (to_end()) return move(offset);
  return tell() - size();
}

bool InputStorage::at_end() {
  std::int32_t s = size();
  return s == 0 || s == tell();
}

std::int32_t OutputStorage::seek_from_begin(std::int32_t offset) {
  to_begin();
  return move(offset);
}

std::int32_t OutputStorage::seek_from_end(std::int32_t offset) {
  to_end();
  return move(offset);
}
