// Nested views (lines and coded bytes) and every kind of divide with several readers, over random
// read, skip, reset, bound and finish sequences; every line and byte count is compared with a model
// of the source's lines, and ending the readers frees every link.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_source.h"
#include "tav/core/divide.h"
#include "tav/core/nested_process.h"

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint32_t take() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

using Lines = std::vector<std::vector<std::uint8_t>>;

// Delivers the given lines, then 0; skips by moving on; reset starts again.
class Source : public TavRead {
 public:
  static TavRead* create(const TavHeader& h, const Lines& lines, int line_size) {
    TavHolder<Source> holder(new Source(h, lines, line_size));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (next_ >= lines_.size()) return 0;
    const auto& l = lines_[next_++];
    std::copy(l.begin(), l.end(), line);
    return static_cast<int>(l.size());
  }
  int skip(int n) override {
    const auto k =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), lines_.size() - next_));
    next_ += static_cast<std::size_t>(k);
    return k;
  }
  void reset() override { next_ = 0; }
  int line_size() const override { return line_size_; }

 private:
  Source(const TavHeader& h, const Lines& lines, int line_size) : header_(h), lines_(lines), line_size_(line_size) {}
  TavHeader header_;
  Lines lines_;
  std::size_t next_ = 0;
  int line_size_;
};

bool same(const std::uint8_t* got, int n, const std::vector<std::uint8_t>& want) {
  return n == static_cast<int>(want.size()) && std::equal(want.begin(), want.end(), got);
}

// A view of lines: bound b, lines left in it r, lines the input still has a, source position s.
void lines_view(TavRead* src, const Lines& lines, Input& in) {
  const auto h = static_cast<std::int32_t>(lines.size());
  const std::int64_t first = 1 + in.take() % 40;
  TavNestedProcessRaw* v = TavNestedProcessRaw::create(src, first);
  FUZZ_CHECK(v != nullptr);
  std::int64_t b = std::min<std::int64_t>(first, h), r = b, a = h, s = 0;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(v->line_size()) + 1);
  for (int op = 0; op < 200 && in.n; ++op) {
    switch (in.take() % 6) {
      case 0:
      case 1: {
        const int n = v->read(line.data());
        if (r <= 0) {
          FUZZ_CHECK(n == 0);
          break;
        }
        --r;
        a = std::max<std::int64_t>(a - 1, 0);
        if (s < h)
          FUZZ_CHECK(same(line.data(), n, lines[static_cast<std::size_t>(s++)]));
        else
          FUZZ_CHECK(n == 0);
        break;
      }
      case 2: {
        const int n = static_cast<int>(in.take() % 12) - 2;
        const std::int64_t k = std::clamp<std::int64_t>(n, 0, r);
        r -= k;
        a = std::max<std::int64_t>(a - k, 0);
        const std::int64_t moved = std::min<std::int64_t>(k, h - s);
        s += moved;
        FUZZ_CHECK(v->skip(n) == moved);
        break;
      }
      case 3:
        // The view's bound again, from the input's first line.
        a += b - r;
        r = b;
        s = 0;
        v->reset();
        break;
      case 4: {
        const std::int64_t n = static_cast<std::int64_t>(in.take() % 16) - 2;
        const bool taken = a > 0 && n >= 0;
        FUZZ_CHECK(v->set_bound(n) == taken);
        if (taken) b = r = std::min(n, a);
        break;
      }
      default: v->finish(); b = r = 0;
    }
    FUZZ_CHECK(TavHeader(v).height == b);
  }
  v->end();
}

// A view of coded bytes: bound b, bytes left r, bytes consumed c of the stream.
void bytes_view(TavRead* src, const Lines& lines, Input& in) {
  std::vector<std::uint8_t> stream;
  for (const auto& l : lines) stream.insert(stream.end(), l.begin(), l.end());
  const auto total = static_cast<std::int64_t>(stream.size());
  const std::int64_t first = in.take() % 64;
  TavNestedProcessCode* v = TavNestedProcessCode::create(src, first);
  FUZZ_CHECK(v != nullptr);
  const std::int64_t most = std::max(src->line_size(), 0);
  std::int64_t b = first, r = first, c = 0;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max<std::int64_t>(most, 1)));
  for (int op = 0; op < 200 && in.n; ++op) {
    switch (in.take() % 5) {
      case 0:
      case 1: {
        const int n = v->read(line.data());
        const std::int64_t want = std::max<std::int64_t>(std::min({r, most, total - c}), 0);
        FUZZ_CHECK(n == want);
        FUZZ_CHECK(std::equal(line.begin(), line.begin() + n, stream.begin() + c));
        c += n;
        r -= n;
        break;
      }
      case 2: FUZZ_CHECK(v->skip(static_cast<int>(in.take())) == 0); break;
      case 3:
        r = b;
        c = 0;
        v->reset();
        break;
      default: {
        const std::int64_t n = static_cast<std::int64_t>(in.take() % 40) - 2;
        FUZZ_CHECK(v->set_bound(n) == (n >= 0));
        if (n >= 0) b = r = n;
        if (in.take() % 4 == 0) {
          v->finish();
          b = r = 0;
        }
      }
    }
  }
  v->end();
}

// Readers of a divide, each with its own position.
void divide(TavRead* src, const Lines& lines, bool raw, Input& in) {
  const auto h = static_cast<std::int32_t>(lines.size());
  const int mode = static_cast<int>(in.take() % 5);
  const int n = static_cast<int>(in.take() % 5);
  TavDivide* d = nullptr;
  try {
    d = TavDivide::create(src, mode, n);
  } catch (const TavStatus&) {
    FUZZ_CHECK(mode == 4 && !raw);  // a page of coded lines is refused
    src->end();
    return;
  }
  FUZZ_CHECK(d != nullptr);
  std::vector<TavDivideReader*> readers;
  std::vector<std::int32_t> at;
  const int count = 1 + static_cast<int>(in.take() % 4);
  for (int i = 0; i < count; ++i) {
    readers.push_back(d->create_reader());
    FUZZ_CHECK(readers.back() != nullptr);
    at.push_back(0);
  }
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(d->line_size(), 1)));
  for (int op = 0; op < 300 && in.n; ++op) {
    const auto i = static_cast<std::size_t>(in.take() % static_cast<std::uint32_t>(count));
    switch (in.take() % 4) {
      case 0:
      case 1: {
        const int got = readers[i]->read(line.data());
        if (at[i] >= h) {
          FUZZ_CHECK(got == 0);
        } else {
          FUZZ_CHECK(same(line.data(), got, lines[static_cast<std::size_t>(at[i]++)]));
        }
        break;
      }
      case 2: {
        const int k = static_cast<int>(in.take() % 8);
        const int moved = std::min(k, h - at[i]);
        FUZZ_CHECK(readers[i]->skip(k) == moved);
        at[i] += moved;
        break;
      }
      default: readers[i]->reset(); at[i] = 0;
    }
  }
  // Ending the readers in any order ends the divide and its source with the last of them.
  for (int i = count; i > 0; --i) {
    const auto k = static_cast<std::size_t>(in.take() % static_cast<std::uint32_t>(i));
    readers[k]->end();
    readers.erase(readers.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint32_t what = in.take();
  const bool raw = what & 4;
  TavHeader h;
  h.width = 1 + static_cast<std::int32_t>(in.take() % 24);
  h.height = static_cast<std::int32_t>(in.take() % 24);
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  // The byte view takes coded lines only; its raw-width lines are labelled coded.
  h.encode_type = raw && what % 4 != 1 ? kTavRaw : kTavMMR;
  // Raw lines are of the width; coded lines of any length up to a line size of their own.
  const int line_size = raw ? h.width : 1 + static_cast<int>(in.take() % 40);
  Lines lines;
  for (std::int32_t y = 0; y < h.height; ++y) {
    const std::size_t n =
        raw ? static_cast<std::size_t>(h.width) : 1 + in.take() % static_cast<std::uint32_t>(line_size);
    std::vector<std::uint8_t> l(n);
    for (auto& b : l) b = static_cast<std::uint8_t>(in.take() ^ (y * 37));
    lines.push_back(std::move(l));
  }
  const std::int64_t base = TavRoot::live_count();
  TavRead* src = Source::create(h, lines, line_size);
  switch (what % 4) {
    case 0: lines_view(src, lines, in); break;
    case 1: bytes_view(src, lines, in); break;
    default: divide(src, lines, raw, in);
  }
  FUZZ_CHECK(TavRoot::live_count() == base);
  return 0;
}
