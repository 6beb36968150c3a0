// Cursors over run-list lines held in byte buffers: {first, last} pairs of host-order 32-bit
// words ended by first = -1, and valued runs {value, first, last}. Readers never pass the bytes
// they were given; writers never pass the room they were given and keep space for the terminator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tav::detail {

inline constexpr std::uint32_t kRunEnd = 0xFFFFFFFFu;

inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void store_u32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

class RunReader {
 public:
  RunReader(const std::uint8_t* runs, std::uint32_t bytes) : runs_(runs), count_(bytes / 8) {}
  // At the terminator, or past the last whole pair that was read.
  bool done() const { return i_ >= count_ || first() == kRunEnd; }
  std::uint32_t first() const { return load_u32(runs_ + 8 * static_cast<std::size_t>(i_)); }
  std::uint32_t last() const { return load_u32(runs_ + 8 * static_cast<std::size_t>(i_) + 4); }
  void next() { ++i_; }

 private:
  const std::uint8_t* runs_;
  std::uint32_t count_;
  std::uint32_t i_ = 0;
};

class ValuedRunReader {
 public:
  // At most max_runs + 1 runs are looked at: a run after index max_runs counts as the end.
  ValuedRunReader(const std::uint8_t* runs, std::uint32_t bytes, std::uint32_t max_runs)
      : runs_(runs), count_(std::min<std::uint64_t>(bytes / 12, std::uint64_t{max_runs} + 1)) {}
  bool done() const { return i_ >= count_ || first() == kRunEnd; }
  std::uint32_t value() const { return load_u32(at()); }
  std::uint32_t first() const { return load_u32(at() + 4); }
  std::uint32_t last() const { return load_u32(at() + 8); }
  void next() { ++i_; }

 private:
  const std::uint8_t* at() const { return runs_ + 12 * static_cast<std::size_t>(i_); }
  const std::uint8_t* runs_;
  std::uint64_t count_;
  std::uint64_t i_ = 0;
};

class RunWriter {
 public:
  RunWriter(std::uint8_t* out, std::uint32_t bytes)
      : out_(out), capacity_(bytes / 8 ? bytes / 8 - 1 : 0), ok_(bytes >= 8) {}
  // Room for at least the terminator.
  bool ok() const { return ok_; }
  // Runs beyond the room are dropped.
  void put(std::uint32_t first, std::uint32_t last) {
    if (count_ >= capacity_) return;
    std::uint8_t* p = out_ + 8 * static_cast<std::size_t>(count_);
    store_u32(p, first);
    store_u32(p + 4, last);
    ++count_;
  }
  // Writes the terminator and answers the line's byte count.
  int finish() {
    put_end();
    return static_cast<int>(8 * (count_ + 1));
  }

 private:
  void put_end() {
    std::uint8_t* p = out_ + 8 * static_cast<std::size_t>(count_);
    store_u32(p, kRunEnd);
    store_u32(p + 4, kRunEnd);
  }
  std::uint8_t* out_;
  std::uint32_t capacity_;
  std::uint32_t count_ = 0;
  bool ok_;
};

class ValuedRunWriter {
 public:
  ValuedRunWriter(std::uint8_t* out, std::uint32_t bytes)
      : out_(out), capacity_(bytes / 12 ? bytes / 12 - 1 : 0), ok_(bytes >= 12) {}
  bool ok() const { return ok_; }
  std::uint32_t capacity() const { return capacity_; }
  void put(std::uint32_t value, std::uint32_t first, std::uint32_t last) {
    if (count_ >= capacity_) return;
    std::uint8_t* p = out_ + 12 * static_cast<std::size_t>(count_);
    store_u32(p, value);
    store_u32(p + 4, first);
    store_u32(p + 8, last);
    ++count_;
  }
  int finish() {
    std::uint8_t* p = out_ + 12 * static_cast<std::size_t>(count_);
    store_u32(p, 0);
    store_u32(p + 4, kRunEnd);
    store_u32(p + 8, kRunEnd);
    return static_cast<int>(12 * (count_ + 1));
  }

 private:
  std::uint8_t* out_;
  std::uint32_t capacity_;
  std::uint32_t count_ = 0;
  bool ok_;
};

}  // namespace tav::detail
