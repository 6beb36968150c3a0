// What the MH, MR and MMR decoders share: the bit reader over the coded bytes, the
// one-dimensional line decoder with its EOL search, the tests for RTC and EOFB, and the
// process base that turns a line's status into a warning.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tav/bilevel/detail/ccitt_decode_tables.h"
#include "tav/bilevel/detail/ccitt_tables.h"
#include "tav/core/link.h"
#include "tav/core/nested_process.h"
#include "tav/core/status_codes.h"

// Outcome of one line: status 1 decoded; -4 bad code, -11 end of the data, -201 an EOL (or the
// zeros that begin one) where a code was expected. The links add 4, 201 and 202 after they
// resynchronised. The position is the column where the failure was noticed.
struct TavCCITTStatus {
  std::int32_t status;
  std::int32_t position;
};

// Bytes of a caller's array, for decoding a stream held in memory.
class TavByteArrayBytes {
 public:
  TavByteArrayBytes(const std::uint8_t* data, std::int64_t n) : begin_(data), next_(data), end_(data + n) {}
  int next() { return next_ < end_ ? *next_++ : -1; }
  void clear() { next_ = begin_; }
  // What is left, for a reader that takes several bytes at once.
  std::int64_t held() const { return end_ - next_; }
  const std::uint8_t* held_bytes() const { return next_; }
  void advance(std::int64_t n) { next_ += n; }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

namespace tav::ccitt {

inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

}  // namespace tav::ccitt

// Reads a code stream most significant bit first. The unread bits sit in the low end of a
// 64-bit accumulator, the next one the highest of them; it is topped up from Bytes (which
// offers int next(), -1 at the end, clear(), and held(), held_bytes() and advance(n) for
// the bytes it can hand out at once), as far as it goes.
template <class Bytes>
class TavBitsGettableCodeBufferT {
 public:
  template <class... A>
  explicit TavBitsGettableCodeBufferT(A&&... a) : bytes(std::forward<A>(a)...) {}
  virtual ~TavBitsGettableCodeBufferT() = default;
  TavBitsGettableCodeBufferT(const TavBitsGettableCodeBufferT&) = delete;
  TavBitsGettableCodeBufferT& operator=(const TavBitsGettableCodeBufferT&) = delete;

  // The next n bits (n <= 24) right-aligned, not consumed; answers n, or the k < n bits left
  // at the end of the data (0 when none are left).
  int look(int n, std::uint32_t& out) {
    if (count_ < n) top_up();
    if (count_ >= n) {
      out = static_cast<std::uint32_t>(acc_ >> (count_ - n)) & ((1u << n) - 1);
      return n;
    }
    out = count_ > 0 ? static_cast<std::uint32_t>(acc_) & ((1u << count_) - 1) : 0;
    return count_;
  }
  void consume(int k) { count_ -= k; }
  // 0 or 1; -1 at the end of the data.
  int read_bit() {
    std::uint32_t b;
    if (look(1, b) < 1) return -1;
    --count_;
    return static_cast<int>(b);
  }
  // Drops the rest of a partly read byte (bits arrive in whole bytes, so count mod 8 is it).
  void align_to_byte() { count_ -= count_ & 7; }
  // Forgets every buffered bit and byte.
  void clear() {
    acc_ = 0;
    count_ = 0;
    ended_ = false;
    bytes.clear();
  }
  int bit_count() const { return count_; }

  // For decoders that keep the unread bits in locals while they decode a line: the
  // accumulator, its hand-back, and the top-up of a local copy (to more than 56 bits, or
  // as far as the data goes).
  std::uint64_t window() const { return acc_; }
  void set_window(std::uint64_t acc, int count) {
    acc_ = acc;
    count_ = count;
  }
  // The same by value, for callers that keep the window in registers.
  struct Window {
    std::uint64_t acc;
    int count;
  };
  Window topped_up(std::uint64_t acc, int count) {
    top_up(acc, count);
    return {acc, count};
  }
  void top_up(std::uint64_t& acc, int& count) {
    if (ended_) return;
    if (count < 56 && bytes.held() >= 8) {
      // Whole bytes up to 63 bits, from one big-endian word.
      const int k = (63 - count) >> 3;
      const std::uint64_t v = tav::ccitt::load_be64(bytes.held_bytes());
      bytes.advance(k);
      acc = (acc << (8 * k)) | (v >> (64 - 8 * k));
      count += 8 * k;
    }
    while (count <= 56) {
      const int b = bytes.next();
      if (b < 0) {
        ended_ = true;
        return;
      }
      acc = (acc << 8) | static_cast<std::uint64_t>(b);
      count += 8;
    }
  }

  Bytes bytes;

 private:
  void top_up() { top_up(acc_, count_); }

  std::uint64_t acc_ = 0;
  int count_ = 0;
  bool ended_ = false;  // the bytes ran out; nothing more is asked of them until clear
};

// The bit reader of the decoder links, over their source's coded lines.
class TavBitsGettableCodeBuffer : public TavBitsGettableCodeBufferT<TavCodeBuffer> {
 public:
  explicit TavBitsGettableCodeBuffer(TavRead* source) : TavBitsGettableCodeBufferT<TavCodeBuffer>(source) {}
};

// A bit reader over bytes in memory.
using TavBitsGettableBytes = TavBitsGettableCodeBufferT<TavByteArrayBytes>;

namespace tav::ccitt {

// decode_run's answer when make-up codes alone pass the room left on the line.
inline constexpr std::int32_t kRunTooLong = -2;

// The unread bits of a bit reader copied into locals for the length of a line, so that they
// stay in registers; store() hands them back before anything reads through the reader itself.
template <class Bits>
class LocalBits {
 public:
  explicit LocalBits(Bits& bits) : bits_(bits) { load(); }
  LocalBits(const LocalBits&) = delete;
  LocalBits& operator=(const LocalBits&) = delete;

  void load() {
    acc = bits_.window();
    count = bits_.bit_count();
  }
  void store() const { bits_.set_window(acc, count); }
  // Whether n bits are held, after a top-up when fewer were.
  bool has(int n) {
    if (count >= n) return true;
    // By value: the window's address never leaves, so it can stay in registers.
    const auto w = bits_.topped_up(acc, count);
    acc = w.acc;
    count = w.count;
    return count >= n;
  }
  Bits& bits() { return bits_; }

  std::uint64_t acc = 0;
  int count = 0;

 private:
  Bits& bits_;
};

// A code reader's lookup table held in locals. value() answers what the reader's get_value
// would and leaves the reader's code and length as it would: a full look-up is done here, and
// the reader's own path is taken at the end of the data and for codes longer than the table.
class FastCodes {
 public:
  explicit FastCodes(TavHuffmanCodeReader& reader)
      : reader_(reader),
        slots_(reader.lookup_slots()),
        short_(reader.short_slots()),
        width_(reader.lookup_width()),
        short_shift_(reader.short_shift()),
        mask_((1u << reader.lookup_width()) - 1) {}

  template <class Bits>
  std::int32_t value(LocalBits<Bits>& bits) {
    if (bits.has(width_)) {
      const std::uint32_t b = static_cast<std::uint32_t>(bits.acc >> (bits.count - width_)) & mask_;
      // The short codes first: their table stays in the first-level cache.
      const std::uint32_t e = short_[b >> short_shift_];
      if (e != 0) {
        reader_.code = b;
        reader_.length = static_cast<std::int32_t>(e & 0xFF);
        bits.count -= static_cast<int>(e & 0xFF);
        return static_cast<std::int32_t>(e) >> 8;
      }
      const TavHuffmanSlot s = slots_[b];
      if (s.length <= static_cast<std::uint32_t>(width_)) {
        reader_.code = b;
        reader_.length = static_cast<std::int32_t>(s.length);
        bits.count -= static_cast<int>(s.length);
        return s.value;
      }
    }
    bits.store();
    const std::int32_t v = reader_.get_value(bits.bits());
    bits.load();
    return v;
  }

  TavHuffmanCodeReader& reader() { return reader_; }

 private:
  TavHuffmanCodeReader& reader_;
  const TavHuffmanSlot* slots_;
  const std::uint32_t* short_;
  int width_;
  int short_shift_;
  std::uint32_t mask_;
};

// The two runs of a horizontal mode or of a one-dimensional pair at once, white first ([0])
// and black first ([1]): entry x tells what the next kRunPairBits bits begin with when both
// are terminating codes within them: run 1 in bits 0-5, run 2 in bits 6-11, the length of
// both codes from bit 12; 0 else.
inline constexpr int kRunPairBits = 10;
struct RunPairs {
  std::uint32_t entry[2][1 << kRunPairBits];
};

// The pair table of two run tables' lookup slots (widths of kRunPairBits or more).
constexpr RunPairs make_run_pairs(const TavHuffmanSlot* white, int white_width, const TavHuffmanSlot* black,
                                  int black_width) {
  // A terminating code in the top `bits` of the bits x (of kRunPairBits), as its table finds
  // it under any bits that follow: {value, length}, or {-1, 0}.
  struct Found {
    std::int32_t value;
    int length;
  };
  auto terminating = [](const TavHuffmanSlot* slots, int width, std::uint32_t x, int bits) -> Found {
    if (bits <= 0) return {-1, 0};
    const TavHuffmanSlot s = slots[x << (width - kRunPairBits)];
    if (s.length == 0 || s.length > static_cast<std::uint32_t>(bits) || s.value < 0 || s.value >= 64) return {-1, 0};
    return {s.value, static_cast<int>(s.length)};
  };
  RunPairs t{};
  for (int black_first = 0; black_first < 2; ++black_first) {
    const TavHuffmanSlot* one = black_first ? black : white;
    const TavHuffmanSlot* then = black_first ? white : black;
    const int one_width = black_first ? black_width : white_width;
    const int then_width = black_first ? white_width : black_width;
    for (std::uint32_t x = 0; x < (1u << kRunPairBits); ++x) {
      const Found r1 = terminating(one, one_width, x, kRunPairBits);
      if (r1.value < 0) continue;
      const Found r2 =
          terminating(then, then_width, (x << r1.length) & ((1u << kRunPairBits) - 1), kRunPairBits - r1.length);
      if (r2.value < 0) continue;
      t.entry[black_first][x] = static_cast<std::uint32_t>(r1.value) | static_cast<std::uint32_t>(r2.value) << 6 |
                                static_cast<std::uint32_t>(r1.length + r2.length) << 12;
    }
  }
  return t;
}

// The pair table of the run readers, which every decoder takes from the same process-wide
// tables: made at compile time for those, all 0 (so never used) while they are missing.
const RunPairs* run_pairs_of(const TavHuffmanCodeReader& white, const TavHuffmanCodeReader& black);

// A run reader's lookup tables, for the loops that take codes straight from a top-aligned
// window of bits: the short codes under their first short bits, then the slots of the table.
struct WindowCodes {
  explicit WindowCodes(const TavHuffmanCodeReader& r)
      : short_codes(r.short_slots()),
        slots(r.lookup_slots()),
        width(r.lookup_width()),
        short_width(r.lookup_width() - r.short_shift()) {}
  // The value of the code at the top of window (its bits shifted out and added to taken), or
  // -1 for what only the reader's own path takes: no code, a code longer than the table, EOL.
  std::int32_t value(std::uint64_t& window, int& taken) const {
    const std::uint32_t e = short_codes[window >> (64 - short_width)];
    std::int32_t v;
    int length;
    if (e != 0) {
      v = static_cast<std::int32_t>(e) >> 8;
      length = static_cast<int>(e & 0xFF);
    } else {
      const TavHuffmanSlot s = slots[window >> (64 - width)];
      if (s.length == 0 || s.length > static_cast<std::uint32_t>(width)) return -1;
      v = s.value;
      length = static_cast<int>(s.length);
    }
    window <<= length;
    taken += length;
    return v;
  }
  // A run of at most one make-up code and its terminating code; -1 for any other.
  std::int32_t run(std::uint64_t& window, int& taken) const {
    const std::int32_t v = value(window, taken);
    if (static_cast<std::uint32_t>(v) < 64 || v < 0) return v;
    const std::int32_t t = value(window, taken);
    return static_cast<std::uint32_t>(t) < 64 ? v + t : -1;
  }

  const std::uint32_t* short_codes;
  const TavHuffmanSlot* slots;
  int width;
  int short_width;
};

// One run of one colour: the sum of its make-up codes and its terminating code. A failure
// value of the reader (-1, EOL -1000, empty slot -9999) ends it; so does a sum of make-up
// codes that passes limit (kRunTooLong), so a run never grows past the line.
template <class Codes, class Bits>
inline std::int32_t decode_run(Codes& codes, Bits& bits, std::int32_t limit) {
  std::int32_t v = codes.value(bits);
  if (static_cast<std::uint32_t>(v) < 64) return v;
  std::int32_t sum = 0;
  for (;;) {
    if (v < 0) return v;
    sum += v;
    if (v < 64) return sum;
    if (sum > limit) return kRunTooLong;
    v = codes.value(bits);
  }
}

// The line status of a failed run (not kRunTooLong); eol_consumed tells whether the reader
// took an EOL code.
inline std::int32_t failed_run_status(std::int32_t value, const TavHuffmanCodeReader& reader, bool& eol_consumed) {
  if (value == kTavCCITTEOL) {
    eol_consumed = true;
    return -201;
  }
  if (value == reader.end_of_data && reader.length == 0) return -11;  // no bits were left to look at
  if (reader.code <= 1) return -201;                                  // the zeros that begin an EOL
  return value == reader.end_of_data ? -11 : -4;
}

// Writes a line's run list. put appends the run {first, last} (first >= 0), joining it to
// the last run when they touch, so that runs stay maximal and a line of width w never holds
// more than (w + 1) / 2 of them; close writes the closing pair and answers the list's bytes.
class RunWriter {
 public:
  explicit RunWriter(std::int32_t* out) : begin_(out), next_(out) {}
  void put(std::int32_t first, std::int32_t last) {
    if (last_ + 1 == first) {
      next_[-1] = last;
    } else {
      next_[0] = first;
      next_[1] = last;
      next_ += 2;
    }
    last_ = last;
  }
  // put when c holds, without a branch: the pair is written in any case, past the last run
  // when it is not taken (there is room for the closing pair there).
  void put_if(bool c, std::int32_t first, std::int32_t last) {
    const bool join = c && last_ + 1 == first;
    std::int32_t* p = next_ - std::ptrdiff_t{join};
    p[0] = join ? last : first;
    p[1] = last;
    next_ += c && !join ? 2 : 0;
    last_ = c ? last : last_;
  }
  std::int32_t close() {
    next_[0] = -1;
    next_[1] = -1;
    return static_cast<std::int32_t>((next_ - begin_ + 2) * 4);
  }

 private:
  std::int32_t* begin_;
  std::int32_t* __restrict next_;
  std::int32_t last_ = -2;  // no run yet: nothing touches it
};

}  // namespace tav::ccitt

// Whether the next n codes are EOLs (the end of an RTC or an EOFB). EOLs found before a
// mismatch stay consumed; the mismatching bits stay unread.
template <class Bits>
bool has_eols(Bits& bits, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t b;
    if (bits.look(12, b) < 12 || b != 1) return false;
    bits.consume(12);
  }
  return true;
}

// The same for EOLs each followed by the tag bit 1 (the RTC of two-dimensional T.4).
template <class Bits>
bool has_tagged_eols(Bits& bits, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t b;
    if (bits.look(13, b) < 13 || b != 3) return false;
    bits.consume(13);
  }
  return true;
}

// Decodes lines coded one-dimensionally (T.4 MH, and MR lines with tag 1) into run lists.
class TavDecodeCCITT1DLine {
 public:
  explicit TavDecodeCCITT1DLine(std::int32_t width);
  virtual ~TavDecodeCCITT1DLine();
  TavDecodeCCITT1DLine(const TavDecodeCCITT1DLine&) = delete;
  TavDecodeCCITT1DLine& operator=(const TavDecodeCCITT1DLine&) = delete;

  // Writes the line's black runs and the terminator into out (room for the line's run-list
  // size); on failure the runs decoded before it are kept.
  template <class Bits>
  TavCCITTStatus decode_line(Bits& bits, std::int32_t* out);

  // After a failed line: moves past the next EOL (MR: the next EOL followed by the tag 1,
  // whose tag bit is left unread). {1, 0} when found, else {-4, 0} or {-11, 0}.
  template <class Bits>
  TavCCITTStatus find_eol(Bits& bits);

  // Before a line that must begin with an EOL: takes it, or searches for it with a warning
  // when other bits stand there. Reports an error when none is found.
  template <class Bits>
  TavCCITTStatus get_eol(Bits& bits);

  // Takes over the failure of a two-dimensional line, for the search that follows it.
  void set_failure(std::uint32_t code, std::int32_t length, bool eol_consumed) {
    failed_code = code;
    failed_length = length;
    failed_eol = eol_consumed;
  }

  std::uint32_t failed_code = 0;  // bits the failing reader looked at
  TavHuffmanCodeReader black;
  TavHuffmanCodeReader white;
  std::int32_t width;
  std::int32_t failed_length = 0;
  bool failed_eol = false;      // the failing reader consumed an EOL: the search has nothing to do
  std::int32_t line_bytes = 8;  // byte size of the last run list written

 protected:
  bool tagged_ = false;  // search for EOLs followed by the tag 1

 private:
  template <class Bits>
  TavCCITTStatus find_any_eol(Bits& bits);

  // Pairs of a white and a black run from column t as long as nothing needs decode_line's own
  // path (a run that reaches the end or fails, more than one make-up code, the last bits of
  // the data); answers the column reached. Only whole pairs are taken.
  template <class Bits>
  static std::int32_t common_pairs(tav::ccitt::LocalBits<Bits>& bits, std::int32_t t, std::int32_t w,
                                   tav::ccitt::RunWriter& runs, const std::uint32_t* run_pairs,
                                   const tav::ccitt::WindowCodes& white, const tav::ccitt::WindowCodes& black);

  const tav::ccitt::RunPairs* run_pairs_;  // of white and black
};

class TavDecodeCCITT1DLineMH : public TavDecodeCCITT1DLine {
 public:
  explicit TavDecodeCCITT1DLineMH(std::int32_t width) : TavDecodeCCITT1DLine(width) {}
};

class TavDecodeCCITT1DLineMR : public TavDecodeCCITT1DLine {
 public:
  explicit TavDecodeCCITT1DLineMR(std::int32_t width) : TavDecodeCCITT1DLine(width) { tagged_ = true; }
};

// Base of the three decoder links: the coded source in, run lists (encode type 15) out, one
// line per read up to the source header's height.
class TavDecodeCCITTBWToRLE : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  void reset() override;
  int line_size() const override { return static_cast<int>(run_list_size); }

  // Reports the last line's status (not 1) as a warning: prefix, reason and position.
  void report_status(const char* prefix);

  std::uint32_t line_count = 0;
  std::uint32_t height;
  TavBitsGettableCodeBuffer bits;
  std::int32_t status = tav::kOk;
  std::int32_t position = 0;
  std::uint32_t run_list_size;

 protected:
  // The run-list size comes from the factory, which refused widths without one.
  TavDecodeCCITTBWToRLE(TavRead* source, std::uint32_t line_bytes);

  // Every further line is white: one terminator.
  static int white_line(std::uint8_t* line);
  void set(const TavCCITTStatus& s) {
    status = s.status;
    position = s.position;
  }
};

// Base of the decoders that code lines against the previous one.
class TavDecodeCCITT2D : public TavDecodeCCITTBWToRLE {
 public:
  ~TavDecodeCCITT2D() override;
  bool initiate() override;
  void reset() override;

  std::int32_t* reference = nullptr;  // owned: the last good line as changing elements
  std::int32_t* decoded = nullptr;    // owned: the line being decoded as changing elements
  bool reference_empty_runs = false;  // whether the reference keeps empty runs
  std::int32_t width;

 protected:
  TavDecodeCCITT2D(TavRead* source, std::uint32_t line_bytes, std::int32_t line_width)
      : TavDecodeCCITTBWToRLE(source, line_bytes), width(line_width) {}
  // Makes the line just decoded the reference for the next one.
  void keep_reference(const std::uint8_t* line, int bytes);
  // The same for a line decode_changes left in decoded, with how many empty runs it kept.
  void keep_decoded(std::int32_t empty_runs) {
    std::swap(reference, decoded);
    reference_empty_runs = empty_runs > 0;
  }
};

// ---------------------------------------------------------------------------------------

template <class Bits>
TavCCITTStatus TavDecodeCCITT1DLine::decode_line(Bits& bits, std::int32_t* __restrict out) {
  using namespace tav::ccitt;
  const std::int32_t w = width;
  std::int32_t t = 0;
  RunWriter runs(out);
  TavCCITTStatus result{1, 0};
  failed_eol = false;
  TavHuffmanCodeReader* failing = nullptr;
  std::int32_t failed_value = 0;
  LocalBits<Bits> local(bits);
  FastCodes white_codes(white), black_codes(black);
  const WindowCodes white_window(white), black_window(black);
  while (t < w) {
    t = common_pairs(local, t, w, runs, run_pairs_->entry[0], white_window, black_window);
    if (t >= w) break;
    const std::int32_t wr = decode_run(white_codes, local, w - t);
    if (wr < 0) {
      if (wr == kRunTooLong) {
        result = {-4, t};
        break;
      }
      failing = &white;
      failed_value = wr;
      break;
    }
    if (wr >= w - t) {
      if (wr > w - t) result = {-4, t};
      break;
    }
    const std::int32_t br = decode_run(black_codes, local, w - t - wr);
    if (br < 0) {
      if (br == kRunTooLong) {
        result = {-4, t};
        break;
      }
      failing = &black;
      failed_value = br;
      break;
    }
    if (br > w - t - wr) {
      result = {-4, t};
      break;
    }
    if (br > 0) runs.put(t + wr, t + wr + br - 1);
    t += wr + br;
  }
  local.store();
  if (failing) {
    failed_code = failing->code;
    failed_length = failing->length;
    result = {failed_run_status(failed_value, *failing, failed_eol), 0};
  }
  line_bytes = runs.close();
  return result;
}

template <class Bits>
std::int32_t TavDecodeCCITT1DLine::common_pairs(tav::ccitt::LocalBits<Bits>& bits, std::int32_t t, const std::int32_t w,
                                                tav::ccitt::RunWriter& runs, const std::uint32_t* run_pairs,
                                                const tav::ccitt::WindowCodes& white,
                                                const tav::ccitt::WindowCodes& black) {
  using tav::ccitt::kRunPairBits;
  // A pair takes at most two codes of each table, most far fewer bits: it is decoded from the
  // bits held and done again after a top-up when it took more than them.
  if (2 * (white.width + black.width) > 56) return t;
  constexpr int kLow = 32;
  std::uint64_t acc = bits.acc;
  int count = bits.count;
  auto top_up = [&](int n) {
    bits.acc = acc;
    bits.count = count;
    const bool enough = bits.has(n);
    acc = bits.acc;
    count = bits.count;
    return enough;
  };
  for (;;) {
    if (count < kLow && !top_up(kLow)) break;
    std::uint64_t window = acc << (64 - count);
    int taken = 0;
    std::int32_t wr, br;
    // Two terminating codes within the pair table's bits take one look-up.
    if (const std::uint32_t both = run_pairs[window >> (64 - kRunPairBits)]; both != 0) {
      wr = static_cast<std::int32_t>(both & 63);
      br = static_cast<std::int32_t>((both >> 6) & 63);
      taken = static_cast<int>(both >> 12);
      if (wr >= w - t || br > w - t - wr) break;
    } else {
      wr = white.run(window, taken);
      if (wr < 0 || wr >= w - t) break;
      br = black.run(window, taken);
      if (br < 0 || br > w - t - wr) break;
    }
    if (taken > count) [[unlikely]] {
      if (!top_up(count + 1) || taken > count) break;
      continue;
    }
    count -= taken;
    if (br > 0) runs.put(t + wr, t + wr + br - 1);
    t += wr + br;
    if (t >= w) break;
  }
  bits.acc = acc;
  bits.count = count;
  return t;
}

template <class Bits>
TavCCITTStatus TavDecodeCCITT1DLine::find_any_eol(Bits& bits) {
  if (failed_eol) {
    failed_eol = false;
    failed_code = 0;
    failed_length = 0;
    return {1, 0};
  }
  // Error path only: a bit at a time is fine here.
  int zeros = 0;
  for (;;) {
    const int bit = bits.read_bit();
    if (bit < 0) return {zeros == 0 ? -11 : -4, 0};
    if (bit == 0) {
      ++zeros;
    } else {
      if (zeros >= 11) return {1, 0};
      zeros = 0;
    }
  }
}

template <class Bits>
TavCCITTStatus TavDecodeCCITT1DLine::find_eol(Bits& bits) {
  for (;;) {
    const TavCCITTStatus s = find_any_eol(bits);
    if (s.status != tav::kOk || !tagged_) return s;
    std::uint32_t tag;
    if (bits.look(1, tag) < 1) return {-11, 0};
    if (tag == 1) return {1, 0};
  }
}

template <class Bits>
TavCCITTStatus TavDecodeCCITT1DLine::get_eol(Bits& bits) {
  std::uint32_t b;
  if (bits.look(12, b) < 12) {
    tav_report(tav::kIOFailure, "TavDecodeCCITT1DLine::get_eol() - can't find eol.");
    return {-11, width};
  }
  if (b == 1) {
    bits.consume(12);
    return {1, 0};
  }
  const bool garbage = b != 0;
  if (garbage)
    tav_report(tav::kWarnBadCode, "TavDecodeCCITT1DLine::get_eol() - can't find eol, but try to search eol.");
  failed_code = 0;
  failed_length = 0;
  failed_eol = false;
  // Fill zeros end at this line's own EOL, whatever its tag: only garbage makes MR skip
  // two-dimensional lines (they would all be lost in a stream with fill).
  const TavCCITTStatus s = garbage ? find_eol(bits) : find_any_eol(bits);
  if (s.status != tav::kOk) {
    tav_report(s.status, "TavDecodeCCITT1DLine::get_eol() - can't find eol.");
    return s;
  }
  return garbage ? TavCCITTStatus{4, width} : s;
}
