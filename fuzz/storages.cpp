// Input storages of every kind, alone or under a buffer, a window, an own position over a shared
// storage, a byte-order reader or a bit reverser, driven by random operation sequences; every
// answer and every byte is compared with a model: a byte array and a position.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tav/core/consecutive_storage.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

namespace {

// The fuzzer's bytes as a source of choices. A drained input answers zeros instead of failing, so
// a choice can be taken without a test for the end; the operation loops stop once n is 0.
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  // Big-endian, with room for four bytes. The shift happens even when nothing is left: with the
  // single byte 0x12 remaining, take(2) gives 0x1200.
  std::uint32_t take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = (v << 8) | (n ? *p : 0);
      if (n) ++p, --n;
    }
    return v;
  }
  std::int32_t signed16() { return static_cast<std::int16_t>(take(2)); }
};

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at
// last 0x80.
std::uint8_t reversed(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Saturates at the 32-bit limits, as an unclamped position has no data bounds to stop it.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// What every storage here must answer.
struct Model {
  std::vector<std::uint8_t> data;
  // Stays in 0..size(), except for a bare file after a seek past the end and for an own position,
  // which may also be negative.
  std::int64_t p = 0;
  bool file = false;       // a bare file: a negative seek from the start fails, one past the end lands there
  bool unclamped = false;  // an own position over a shared storage: moves are not clamped to the data

  std::int64_t size() const { return static_cast<std::int64_t>(data.size()); }
  bool in_data() const { return p >= 0 && p < size(); }
  // Returns the distance really moved, which is what the storage must answer. With 10 bytes, p at
  // 8 and a delta of 5, the target is clamped to 10 and the answer is 2; unclamped, p becomes 13
  // and the answer is 5.
  std::int32_t move(std::int64_t delta) {
    // Without this a zero move would pull back a position beyond the end. After seek_from_end(5)
    // on a 10-byte file p is 15 and must stay there, while a move by -1 lands on 10 and answers
    // -5.
    if (delta == 0) return 0;
    const std::int64_t target = unclamped ? clamp32(p + delta) : std::clamp<std::int64_t>(p + delta, 0, size());
    const auto moved = static_cast<std::int32_t>(target - p);
    p = target;
    return moved;
  }
};

// The storage under test and what it is made of.
struct Rig {
  std::vector<std::unique_ptr<InputStorage>> keep;  // parts and the layers below the top
  InputStorage* top = nullptr;
  InputStorage* shared = nullptr;  // the shared storage under an own position
  std::int32_t shared_at = 0;      // where it must stay
  DataInput* data_input = nullptr;
  Bufferable* buffer = nullptr;
  std::string file;
  ~Rig() {
    // The storages go first, so that the file is removed after the storage reading it is gone.
    keep.clear();
    if (!file.empty()) std::remove(file.c_str());
  }
  template <class S>
  S* add(std::unique_ptr<S> s) {
    // Taken before the move empties s. The object does not shift when keep grows, so the pointer
    // stays good, and its type lets the caller reach more than InputStorage offers.
    S* raw = s.get();
    keep.push_back(std::move(s));
    top = raw;
    return raw;
  }
};

// The process id keeps fuzzers running side by side off one another's file; run_outputs adds its
// own suffix.
std::string temp_path() { return "/tmp/tav_fuzz_storages_" + std::to_string(static_cast<long>(::getpid())) + ".bin"; }

// The base storage over bytes; false when it could not be made (the file).
bool make_base(int kind, const std::vector<std::uint8_t>& bytes, Input& in, Rig& rig, Model& m) {
  // data() of an empty vector may be null, so empty input gets the address of a real byte with
  // length 0. Being static, the byte outlives this call, as the storage does.
  static const std::uint8_t nothing = 0;
  const std::uint8_t* d = bytes.empty() ? &nothing : bytes.data();
  const auto n = static_cast<std::int32_t>(bytes.size());
  m.data = bytes;
  switch (kind) {
    case 0: rig.add(std::make_unique<ByteArrayInputStorage>(d, n)); return true;
    case 1: {
      ByteArrayPair pair{d, n};
      rig.add(std::make_unique<ByteArrayInputStorage>(pair));
      return true;
    }
    case 2: {
      // The writer is destroyed when this case returns, so the input made from it must work
      // without it.
      MemoryOutputStorage out(1 + static_cast<std::int32_t>(in.take(1) % 64));
      FUZZ_CHECK(out.write(d, n) == n);
      rig.add(std::unique_ptr<InputStorage>(out.to_input()));
      return rig.top != nullptr;
    }
    case 3: {
      // Up to four parts of any lengths, empty ones among them, each left anywhere.
      std::vector<InputStorage*> parts;
      // The first three parts get 0 to 8 bytes and the last takes the rest, so together they cover
      // the n bytes in order: 20 bytes with lengths 3, 0 and 8 leave 9.
      std::int32_t at = 0;
      for (int i = 0; i < 4; ++i) {
        const std::int32_t len =
            i == 3 ? n - at : std::min<std::int32_t>(n - at, static_cast<std::int32_t>(in.take(1)) % 9);
        auto part = std::make_unique<ByteArrayInputStorage>(d + at, len);
        part->seek_from_begin(static_cast<std::int32_t>(in.take(1)) % 5);
        parts.push_back(part.get());
        // Straight into keep, not through add, as top must become the joined storage; parts holds
        // bare pointers and owns nothing.
        rig.keep.push_back(std::move(part));
        at += len;
      }
      // Reading starts at the first part's position: put it at its start.
      parts[0]->to_begin();
      rig.add(std::make_unique<ConsecutiveInputStorage>(parts));
      return true;
    }
    case 4:
      m.data.clear();
      rig.add(std::make_unique<EmptyInputStorage>());
      return true;
    default: {
      // Set before the file is opened, so the destructor also removes it on the failing returns
      // below.
      rig.file = temp_path();
      std::FILE* f = std::fopen(rig.file.c_str(), "wb");
      if (!f) return false;
      const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      // Closing writes out what stdio still holds, so that the storage opened next sees the whole
      // file.
      std::fclose(f);
      if (!written) return false;
      auto s = std::make_unique<FileInputStorage>();
      if (!s->open(rig.file)) return false;
      rig.add(std::move(s));
      m.file = true;
      return true;
    }
  }
}

// Puts at most one layer on top and changes the model to match. Kind 0 adds nothing, so a file
// stays bare and keeps its own seek rules; the three layers clear m.file because they must not
// show those rules.
void layer(int kind, Input& in, Rig& rig, Model& m) {
  InputStorage* below = rig.top;
  switch (kind) {
    case 1: {  // a read-ahead buffer of any capacity, also none
      // The capacity runs from -8 to 247, so negative values are tried as well as zero.
      auto* b = rig.add(std::make_unique<InputStorageBuffer>(below, static_cast<std::int32_t>(in.take(1)) - 8));
      rig.buffer = b;
      m.file = false;
      break;
    }
    case 2: {  // a window inside the data
      // The window opens where the storage below stands, hence the seek before it is made. From
      // 100 bytes, a start of 30 and a length of 90 give bytes 30..99, the length being cut to 70.
      const auto start = std::min<std::int64_t>(in.take(1), m.size());
      const auto length = std::min<std::int64_t>(in.take(1), m.size() - start);
      below->seek_from_begin(static_cast<std::int32_t>(start));
      rig.add(std::make_unique<NestedInputStorage>(below, static_cast<std::int32_t>(length)));
      m.data = std::vector<std::uint8_t>(m.data.begin() + start, m.data.begin() + start + length);
      m.file = false;
      break;
    }
    case 3: {  // an own position over a shared storage, which stays where it stands
      const auto at = std::min<std::int64_t>(in.take(1), m.size());
      below->seek_from_begin(static_cast<std::int32_t>(at));
      rig.shared = below;
      rig.shared_at = below->tell();
      FUZZ_CHECK(rig.shared_at == at);
      rig.add(std::make_unique<MoveInMoveOutInputStorage>(below));
      // The new position begins where the shared one stands. From here on the two part: run_ops
      // moves p, while shared_at has to hold.
      m.p = at;
      m.unclamped = true;
      m.file = false;
      break;
    }
    default: break;
  }
}

// Goes on last, over whatever the layer lets through. DataInput leaves plain bytes as they are, so
// the model needs no change; the bit reverser changes values but not positions.
void pass_through(int kind, Input& in, Rig& rig, Model& m) {
  if (kind == 1) {
    rig.data_input = rig.add(std::make_unique<DataInput>(rig.top, static_cast<std::int32_t>(in.take(1) % 3)));
  } else if (kind == 2) {
    rig.add(std::make_unique<BitReverseInput>(rig.top));
    for (auto& b : m.data) b = reversed(b);
  }
}

void run_ops(Rig& rig, Model& m, Input& in, bool trace) {
  InputStorage* s = rig.top;
  std::vector<std::uint8_t> got(512), want(512);
  for (int op = 0; op < 2000 && in.n; ++op) {
    const std::uint32_t what = in.take(1) % 15;
    if (trace)
      std::fprintf(stderr, "op %u at %lld of %lld\n", what, static_cast<long long>(m.p),
                   static_cast<long long>(m.size()));
    switch (what) {
      case 0: {
        const std::int32_t b = s->get();
        if (m.in_data()) {
          FUZZ_CHECK(b == m.data[static_cast<std::size_t>(m.p)]);
          ++m.p;
        } else {
          FUZZ_CHECK(b == -1);
        }
        break;
      }
      case 1:
      case 2: {
        // The range is -8..511: negative counts are tried, and the largest still fits the 512
        // bytes of got.
        const std::int32_t n = static_cast<std::int32_t>(in.take(2) % 520) - 8;
        const std::int32_t k = s->read(got.data(), n);
        const std::int64_t left = m.p >= 0 && m.p <= m.size() ? m.size() - m.p : 0;
        const std::int64_t expect = n <= 0 ? 0 : std::min<std::int64_t>(n, left);
        FUZZ_CHECK(k == expect);
        // When nothing was read p may lie outside the data, and an iterator made from it would be
        // invalid, so begin() is used then.
        FUZZ_CHECK(std::equal(got.begin(), got.begin() + k, m.data.begin() + (k ? m.p : 0)));
        m.p += k;
        break;
      }
      case 3: {
        const std::int32_t n = static_cast<std::int32_t>(in.take(1));
        FUZZ_CHECK(s->skip(n) == m.move(n));
        break;
      }
      case 4: {
        const std::int32_t d = in.signed16();
        FUZZ_CHECK(s->move(d) == m.move(d));
        break;
      }
      case 5: FUZZ_CHECK(s->tell() == m.p); break;
      case 6: FUZZ_CHECK(s->size() == m.size()); break;
      case 7:
        FUZZ_CHECK(s->to_begin());
        m.p = 0;
        break;
      case 8:
        FUZZ_CHECK(s->to_end());
        m.p = m.size();
        break;
      case 9: {
        const std::int32_t off = in.signed16();
        const std::int32_t r = s->seek_from_begin(off);
        if (m.unclamped) {
          // Counting from 0 makes move(off) answer off itself, even beyond the data.
          m.p = 0;
          FUZZ_CHECK(r == m.move(off));
        } else if (m.file && off < 0) {
          FUZZ_CHECK(r == 0);  // the seek failed; the position stays
        } else {
          // An offset past the end stops at the end, for a file as well, and the answer is the new
          // position.
          m.p = std::clamp<std::int64_t>(off, 0, m.size());
          FUZZ_CHECK(r == m.p);
        }
        break;
      }
      case 10: {
        const std::int32_t off = in.signed16();
        const std::int32_t r = s->seek_from_end(off);
        if (m.unclamped) {
          m.p = m.size();
          FUZZ_CHECK(r == m.move(off));
        } else {
          // A bare file is held at the start but not at the end. With 10 bytes an offset of 5
          // gives position 15 and answer 5; the clamped storages give 10 and 0.
          m.p = m.file ? std::max<std::int64_t>(m.size() + off, 0)
                       : std::clamp<std::int64_t>(m.size() + off, 0, m.size());
          FUZZ_CHECK(r == m.p - m.size());
        }
        break;
      }
      case 11:
        // An own position answers for the shared storage, which stays where it stood.
        FUZZ_CHECK(s->at_end() == (m.size() == 0 || (m.unclamped ? rig.shared_at : m.p) == m.size()));
        break;
      case 12: {
        const bool moved = s->unget();
        // The check also steps the model. At position 0 move answers 0, so unget must say false.
        FUZZ_CHECK(moved == (m.move(-1) == -1));
        break;
      }
      case 13: {
        if (!rig.data_input) break;
        // A typed read: what arrived, the rest as the item held it, all in the host's order.
        const std::int32_t n = 1 + static_cast<std::int32_t>(in.take(1) % 4);
        std::uint8_t item[4] = {0xC1, 0xC2, 0xC3, 0xC4}, model[4] = {0xC1, 0xC2, 0xC3, 0xC4};
        const std::int64_t left = m.in_data() ? m.size() - m.p : 0;
        const std::int64_t k = std::min<std::int64_t>(n, left);
        for (std::int64_t i = 0; i < k; ++i) model[i] = m.data[static_cast<std::size_t>(m.p + i)];
        m.p += k;
        // The item is converted whole even when cut short: with n at 4 and bytes 10 20 left, the
        // model is 10 20 C3 C4 before this call, and read_converted must answer false.
        rig.data_input->convert(model, n);
        FUZZ_CHECK(rig.data_input->read_converted(item, n) == (k == n));
        FUZZ_CHECK(std::equal(item, item + n, model));
        break;
      }
      default:
        // A new buffer capacity or a top-up changes nothing that can be seen.
        if (!rig.buffer) break;
        if (in.take(1) & 1)
          rig.buffer->set_buffer_size(static_cast<std::int32_t>(in.take(1)) - 8);
        else
          rig.buffer->flush();
    }
    if (rig.shared) FUZZ_CHECK(rig.shared->tell() == rig.shared_at);
  }
}

// Output storages that grow (memory, file), alone or under a write-back buffer: every answer
// against a byte array and a position, and the bytes read back through to_input.
void run_outputs(std::uint32_t shape, Input& in) {
  // Bits 0 and 1 of shape give four set-ups: memory or file, bare or buffered.
  const bool file = shape & 1;
  const bool buffered = shape & 2;
  std::unique_ptr<OutputStorage> base;
  std::string path;
  if (file) {
    path = temp_path() + ".out";
    auto f = std::make_unique<FileOutputStorage>();
    if (!f->open(path)) return;
    base = std::move(f);
  } else {
    base = std::make_unique<MemoryOutputStorage>(1 + static_cast<std::int32_t>(in.take(1) % 64));
  }
  std::unique_ptr<OutputStorageBuffer> buffer;
  if (buffered) buffer = std::make_unique<OutputStorageBuffer>(base.get(), static_cast<std::int32_t>(in.take(1)) - 8);
  OutputStorage* s = buffer ? static_cast<OutputStorage*>(buffer.get()) : base.get();
  std::vector<std::uint8_t> d;
  std::int64_t p = 0;
  // p never passes the end of d, as move clamps it and a skip grows the data, so a byte either
  // replaces one or is appended.
  auto store = [&](std::uint8_t b) {
    if (p == static_cast<std::int64_t>(d.size()))
      d.push_back(b);
    else
      d[static_cast<std::size_t>(p)] = b;
    ++p;
  };
  auto move = [&](std::int64_t delta) {
    if (delta == 0) return std::int32_t{0};
    const std::int64_t target = std::clamp<std::int64_t>(p + delta, 0, static_cast<std::int64_t>(d.size()));
    const auto moved = static_cast<std::int32_t>(target - p);
    p = target;
    return moved;
  };
  std::vector<std::uint8_t> src(300);
  for (int op = 0; op < 1000 && in.n; ++op) {
    switch (in.take(1) % 12) {
      case 0: {
        const std::int32_t v = static_cast<std::int32_t>(in.take(2));
        FUZZ_CHECK(s->put(v) == (v & 0xFF));
        store(static_cast<std::uint8_t>(v));
        break;
      }
      case 1:
      case 2: {
        // The range is -4..295, within the 300 bytes of src. A count of zero or less must write
        // nothing and answer 0.
        const std::int32_t n = static_cast<std::int32_t>(in.take(2) % 300) - 4;
        for (auto& b : src) b = static_cast<std::uint8_t>(in.take(1));
        FUZZ_CHECK(s->write(src.data(), n) == std::max(n, 0));
        for (std::int32_t i = 0; i < n; ++i) store(src[static_cast<std::size_t>(i)]);
        break;
      }
      case 3: {
        // Past the end of the data a skip writes zeros.
        const std::int32_t n = static_cast<std::int32_t>(in.take(1) % 40);
        FUZZ_CHECK(s->skip(n) == n);
        // From position 8 in 10 bytes a skip of 5 leads to 13, and bytes 10 to 12 become zeros.
        p += n;
        if (p > static_cast<std::int64_t>(d.size())) d.resize(static_cast<std::size_t>(p), 0);
        break;
      }
      case 4: {
        const std::int32_t delta = in.signed16();
        FUZZ_CHECK(s->move(delta) == move(delta));
        break;
      }
      case 5: FUZZ_CHECK(s->tell() == p); break;
      case 6:
        FUZZ_CHECK(s->to_begin());
        p = 0;
        break;
      case 7:
        FUZZ_CHECK(s->to_end());
        p = static_cast<std::int64_t>(d.size());
        break;
      case 8: {
        const std::int32_t off = in.signed16();
        // p goes to the start first, so that move gives the clamped offset, which is also the new
        // position.
        p = 0;
        FUZZ_CHECK(s->seek_from_begin(off) == move(off));
        break;
      }
      case 9: {
        const std::int32_t off = in.signed16();
        // Counted from the end, the answer is zero or negative: with 10 bytes, -3 leads to 7 and
        // answers -3, while 4 answers 0.
        p = static_cast<std::int64_t>(d.size());
        FUZZ_CHECK(s->seek_from_end(off) == move(off));
        break;
      }
      case 10: FUZZ_CHECK(s->unput() == (move(-1) == -1)); break;
      default:
        if (buffer) {
          if (in.take(1) & 1)
            buffer->set_buffer_size(static_cast<std::int32_t>(in.take(1)) - 8);
          else
            FUZZ_CHECK(buffer->flush());
        } else {
          FUZZ_CHECK(s->size() == static_cast<std::int64_t>(d.size()));
        }
    }
  }
  // What the buffer still holds has to reach base, which is read back directly.
  if (buffer) FUZZ_CHECK(buffer->flush());
  std::unique_ptr<InputStorage> back(base->to_input());
  FUZZ_CHECK(back != nullptr);
  // Room for one byte more than expected, so that a storage returning too much shows up in the
  // count.
  std::vector<std::uint8_t> got(d.size() + 1);
  FUZZ_CHECK(back->size() == static_cast<std::int64_t>(d.size()));
  FUZZ_CHECK(back->read(got.data(), static_cast<std::int32_t>(got.size())) == static_cast<std::int32_t>(d.size()));
  FUZZ_CHECK(std::equal(d.begin(), d.end(), got.begin()));
  // The reader and the buffer go before the base they were made from, and the file is removed
  // last.
  back.reset();
  buffer.reset();
  base.reset();
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

// The first byte picks the set-up. From 240 up it is an output run; below that 59, for example,
// gives base 5, layer 1 and pass 2: a file under a buffer with its bits reversed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint32_t shape = in.take(1);
  if (shape >= 240) {
    run_outputs(shape, in);
    return 0;
  }
  // min takes in.n by reference, so it sees the count left after take(2) has used its two bytes.
  const std::size_t length = std::min<std::size_t>(in.take(2) % 2048, in.n);
  // Declared before rig, so the bytes are still there while the storages built over them are
  // destroyed.
  const std::vector<std::uint8_t> bytes(in.p, in.p + length);
  in.p += length;
  in.n -= length;
  Rig rig;
  Model m;
  if (!make_base(static_cast<int>(shape % 6), bytes, in, rig, m)) return 0;
  layer(static_cast<int>(shape / 6 % 4), in, rig, m);
  pass_through(static_cast<int>(shape / 24 % 3), in, rig, m);
  // FUZZ_TRACE=1 shows what a failing input did.
  const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "base %u layer %u pass %u\n", shape % 6, shape / 6 % 4, shape / 24 % 3);
  run_ops(rig, m, in, trace);
  return 0;
}
