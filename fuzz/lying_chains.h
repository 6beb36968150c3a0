// Chains over a source that lies about its lines: a line size apart from its header's line, and
// reads that answer short, nothing, or past the line. Each family builds one bridge, writer or
// process over the source and runs it; the fuzz target and the tests judge what came out against
// the same chain over an honest source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/raw_header.h"
#include "tav/bilevel/rle_link.h"
#include "tav/codecs/coded_data_write.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/color/colorize.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/write_data.h"
#include "tav/geometry/mirror.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/pixel_not.h"
#include "tav/pixel/select_plane.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"

namespace lying {

// What the source gets wrong. Line sizes are relative to the header's raw line.
struct Lie {
  int line_delta = 0;        // line_size() is the line plus this (at least 0)
  int bad_line = -1;         // the read of this line answers `answer` instead; -1 none
  int answer = 0;            // bytes that read answers (it writes at most the line size)
  bool answer_line = false;  // reads answer the header's line, not the line size
};

// Raw lines of a header, line y byte x a pattern of both; lies as told.
class Source : public TavRead {
 public:
  static Source* create(const TavHeader& h, const Lie& lie) {
    TavHolder<Source> holder(new Source(h, lie));
    return static_cast<Source*>(tav_create_end(holder));
  }
  void header(TavHeader& out) const override { out = header_; }
  int line_size() const override { return size_; }
  int read(std::uint8_t* line) override {
    if (next_ >= header_.height) return 0;
    const int y = next_++;
    int answer = lie_.answer_line ? line_ : size_;
    if (y == lie_.bad_line) answer = lie_.answer;
    const int fill = std::clamp(answer, 0, size_);
    for (int x = 0; x < fill; ++x) line[x] = byte_at(x, y);
    if (header_.bits_per_sample == 1 && header_.width % 8 && fill >= line_ && line_ > 0)
      line[line_ - 1] &= static_cast<std::uint8_t>(0xFF << (8 - header_.width % 8));
    return answer;
  }
  void reset() override { next_ = 0; }
  ~Source() override {
    if (freed) *freed = true;
  }
  bool* freed = nullptr;  // raised when the source is freed
  int shade = 0;          // added to every byte, so that two sources differ
  std::uint8_t byte_at(int x, int y) const {
    return static_cast<std::uint8_t>(
        shade + (header_.bits_per_sample == 1 ? (x * 37 + y * 11) ^ 0x5A : 30 + (x * 7 + y * 13) % 190));
  }

 private:
  Source(const TavHeader& h, const Lie& lie) : header_(h), lie_(lie) {
    line_ = static_cast<int>(std::max<std::int64_t>(h.raw_line_bytes(), 0));
    size_ = std::max(line_ + lie.line_delta, 0);
  }
  TavHeader header_;
  Lie lie_;
  int line_ = 0;
  int size_ = 0;
  int next_ = 0;
};

inline TavHeader header(int width, int height, int bits, int samples, TavColorType* type) {
  return tavbench::raw_header(width, height, bits, samples, type);
}

// What a chain gave: a writer's status and bytes, a process's status (1 unless a factory,
// initiate or read reported an error) and lines.
struct Outcome {
  bool made = false;        // the factory handed back a link
  std::int32_t status = 1;  // the writer's status, or the first error reported
  std::vector<std::uint8_t> bytes;
  std::vector<std::vector<std::uint8_t>> lines;
  bool error_reported = false;
};

enum class Kind { writer, process };

struct Family {
  const char* name;
  Kind kind;
  int bits, samples;  // of the source
  TavColorType* (*type)();
  // Builds the chain over the source; a writer over out, a process otherwise. Null after a report.
  TavRoot* (*build)(TavRead* source, MemoryOutputStorage* out, TavWriteTIFFMultiPageManager** manager);
};

// The coded-data writer over a line coder, unless the coder was refused.
inline TavRoot* code_writer(TavRoot* coder, MemoryOutputStorage* out) {
  return coder ? TavWriteCode::create(coder, out, 0) : nullptr;
}

inline TavRoot* tiff_page(TavRead* s, MemoryOutputStorage* out, int coding) {
  const TavWriteTIFFOption option(200, 200, coding, 0, nullptr);
  return TavWriteTIFF::create(s, out, &option);
}

// The lying source as the 1-bit mask choosing between two honest gray pictures of its size. The
// pictures stay this chain's when the factory refuses.
inline TavRoot* select_by_mask(TavRead* mask, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) {
  TavHeader h(mask);
  h.bits_per_sample = 8;
  h.color_type = TavColorType::s_gray();
  Source* back = Source::create(h, Lie{});
  Source* fore = Source::create(h, Lie{});
  if (fore) fore->shade = 77;
  const auto end_pictures = [&] {
    for (Source* p : {back, fore}) {
      try {
        if (p && p->downstream().empty()) p->end();
      } catch (const TavStatus&) {
      }
    }
  };
  TavRoot* r = nullptr;
  try {
    r = TavSelectPlaneMask::create({mask, back, fore});
  } catch (const TavStatus&) {
    end_pictures();
    throw;
  }
  if (!r) end_pictures();
  return r;
}

inline const std::vector<Family>& families() {
  using T = TavColorType;
  static const std::vector<Family> all = {
      {"jpeg", Kind::writer, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) -> TavRoot* {
         return TavWriteJPEG::create(s, o, nullptr, false);
       }},
      {"jpeg_rgb", Kind::writer, 8, 3, &T::s_rgb,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) -> TavRoot* {
         return TavWriteJPEG::create(s, o, nullptr, false);
       }},
      {"t85", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) -> TavRoot* {
         return TavWriteJBIGT85::create(s, o, nullptr, false);
       }},
      {"t43", Kind::writer, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) -> TavRoot* {
         return TavWriteJBIGT43::create(s, o, nullptr, false);
       }},
      {"raw", Kind::writer, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) -> TavRoot* {
         return TavWriteRaw::create(s, o, static_cast<int>(TavHeader(s).raw_line_bytes()), false, false);
       }},
      {"mmr_code", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) {
         return code_writer(TavEncodeMMR::create(s), o);
       }},
      {"mh_code", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) {
         return code_writer(TavEncodeMH::create(s), o);
       }},
      {"tiff_raw", Kind::writer, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 0); }},
      {"tiff_packbits", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 10); }},
      {"tiff_mh", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 1); }},
      {"tiff_mmr", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 3); }},
      {"tiff_jpeg", Kind::writer, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 4); }},
      {"tiff_t85", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 6); }},
      {"tiff_pages", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager** m) -> TavRoot* {
         *m = TavWriteTIFFMultiPageManager::create(o, 0, 0x4949);
         if (!*m) return nullptr;
         const TavWriteTIFFOption option(200, 200, 10, 0, nullptr);
         return TavWriteTIFF::create(s, *m, &option);
       }},
      {"mr_code", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) {
         return code_writer(TavEncodeMR::create(s), o);
       }},
      {"tiff_mr", Kind::writer, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage* o, TavWriteTIFFMultiPageManager**) { return tiff_page(s, o, 2); }},
      {"select_mask", Kind::process, 1, 1, &T::default_gray_reverse, &select_by_mask},
      {"threshold", Kind::process, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) {
         return TavConvertBits8To1Threshold::create(s, 128);
       }},
      {"tone2", Kind::process, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) {
         return TavReduceTone256To2Threshold::create(s, 128, 0, 255);
       }},
      {"floyd", Kind::process, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) {
         return TavConvertBits8To1EDType1::create(s);
       }},
      {"colorize", Kind::process, 1, 1, &T::default_gray,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) {
         return TavColorizeTo8C::create(s, TavColorType::s_rgb(), nullptr, nullptr);
       }},
      {"mirror", Kind::process, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) { return TavMirrorX::create(s); }},
      {"mirror_runs", Kind::process, 1, 1, &T::default_gray_reverse,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) -> TavRoot* {
         TavRoot* runs = TavEncodeRLE::create(s);
         return runs ? TavMirrorX::create(runs) : nullptr;
       }},
      {"not", Kind::process, 8, 1, &T::s_gray,
       [](TavRead* s, MemoryOutputStorage*, TavWriteTIFFMultiPageManager**) { return TavPixelNot::create(s); }},
  };
  return all;
}

// Runs one family over a source of the given size with the lie; every status is caught.
inline Outcome run(const Family& f, int width, int height, const Lie& lie) {
  Outcome out;
  MemoryOutputStorage storage(256);
  TavWriteTIFFMultiPageManager* manager = nullptr;
  const TavErrorWatch errors;
  TavRoot* link = nullptr;
  Source* s = nullptr;
  bool freed = false;
  try {
    s = Source::create(header(width, height, f.bits, f.samples, f.type()), lie);
    if (s) s->freed = &freed;
    link = s ? f.build(s, &storage, &manager) : nullptr;
  } catch (const TavStatus& e) {
    out.status = e.code;
  }
  out.made = link != nullptr;
  // A refused source stays the caller's.
  if (!link && s && !freed && s->downstream().empty()) {
    try {
      s->end();
    } catch (const TavStatus&) {
    }
  }
  if (link) {
    try {
      if (auto* w = dynamic_cast<TavWrite*>(link)) {
        while (w->write() != 0) {
        }
        out.status = w->status();
      } else if (TavRead* r = tav_as_read(link)) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(r->line_size(), 1)) + 64);
        for (int i = 0; i <= height + 1; ++i) {
          const int n = r->read(line.data());
          if (n <= 0) break;
          out.lines.emplace_back(line.begin(), line.begin() + std::min<int>(n, static_cast<int>(line.size())));
        }
      }
    } catch (const TavStatus& e) {
      out.status = e.code;
    }
    try {
      link->end();
    } catch (const TavStatus& e) {
      if (out.status > 0) out.status = e.code;
    }
  }
  if (manager) {
    // finish ends the manager's work and deletes it.
    try {
      manager->finish();
    } catch (const TavStatus&) {
    }
  }
  out.error_reported = errors.seen();
  // A factory that handed back nothing refused the chain: with the code it reported.
  if (!out.made && out.status > 0) out.status = out.error_reported ? errors.code() : tav::kError;
  if (out.error_reported && f.kind == Kind::process && out.status > 0) out.status = errors.code();
  if (const MemoryBlockList* list = storage.block_list().get()) {
    for (std::int32_t k = 0, left = list->used(); k < list->block_count() && left > 0; ++k) {
      const std::int32_t n = std::min(left, list->block_size());
      out.bytes.insert(out.bytes.end(), list->block(k), list->block(k) + n);
      left -= n;
    }
  }
  // A source a refused factory left alive must not write to this frame when it goes.
  if (s && !freed) s->freed = nullptr;
  return out;
}

// What must hold of a chain over a lying source, given the same chain over an honest one; empty
// when it holds, else what broke.
inline std::string judge(const Family& f, const Lie& lie, int width, int height, const Outcome& honest,
                         const Outcome& got) {
  const bool shorter = lie.line_delta < 0;
  // A read that answers from the line to the line size delivered a line.
  const int line = static_cast<int>(header(width, 1, f.bits, f.samples, nullptr).raw_line_bytes());
  const int size = std::max(line + lie.line_delta, 0);
  const bool bad_read = lie.bad_line >= 0 && lie.bad_line < height && (lie.answer < line || lie.answer > size);
  if (f.kind == Kind::writer) {
    // Shorter lines are refused before a byte is written; a broken read fails the page.
    if (shorter && (got.status > 0 || !got.bytes.empty())) return "a source of shorter lines was written";
    if (bad_read && got.status > 0) return "a broken read was written as success";
    if (got.status > 0 && got.bytes != honest.bytes) return "success with bytes that differ";
    if (got.status <= 0 && !got.error_reported) return "failure without a report";
    return {};
  }
  // A process delivers only lines the honest chain delivers, in order, and never a line whose
  // input was short; shorter lines are refused.
  if (shorter && (!got.lines.empty() || !got.error_reported)) return "a source of shorter lines was read";
  const std::size_t good = bad_read ? static_cast<std::size_t>(lie.bad_line) : honest.lines.size();
  if (got.lines.size() > good) return "a line past a broken read was delivered";
  // A process may pass a larger line size on: the header's line is what must match.
  for (std::size_t i = 0; i < got.lines.size(); ++i) {
    if (i >= honest.lines.size() || got.lines[i].size() < honest.lines[i].size() ||
        !std::equal(honest.lines[i].begin(), honest.lines[i].end(), got.lines[i].begin()))
      return "a delivered line differs";
  }
  return {};
}

}  // namespace lying
