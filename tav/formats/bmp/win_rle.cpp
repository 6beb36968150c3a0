#include "tav/formats/bmp/win_rle.h"

#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

template <class D>
TavRoot* TavDecodeWinRLE::make(TavRoot* link, int bits, const char* text) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(link);
  const auto row = tav::packed_line_bytes32(h.width, 1, bits);
  if (h.encode_type != kTavWindowsRLE || h.bits_per_sample != bits || h.samples_per_pixel != 1 || h.width <= 0 ||
      h.height < 0 || !row) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) D(input, h.width, h.height, *row), guard);
}

TavRoot* TavDecodeWinRLE8::create(TavRoot* link) {
  return make<TavDecodeWinRLE8>(link, 8, "TavDecodeWinRLE8::create()");
}
TavRoot* TavDecodeWinRLE4::create(TavRoot* link) {
  return make<TavDecodeWinRLE4>(link, 4, "TavDecodeWinRLE4::create()");
}

void TavDecodeWinRLE::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRaw;
}

bool TavDecodeWinRLE::initiate() {
  code_.reset(new (std::nothrow) TavCodeBuffer(source()));
  if (!code_ || !code_->valid()) {
    code_.reset();
    tav_report(tav::kNoMemory, bits_ == 8 ? "TavDecodeWinRLE8::initiate()" : "TavDecodeWinRLE4::initiate()");
    return false;
  }
  return true;
}

const char* TavDecodeWinRLE::read_text() const {
  return bits_ == 8 ? "TavDecodeWinRLE8::read()" : "TavDecodeWinRLE4::read()";
}

void TavDecodeWinRLE::put(std::uint8_t* line, std::int64_t x, std::uint8_t value) const {
  if (x < 0 || x >= width_) return;  // beyond the line: dropped
  if (bits_ == 8) {
    line[x] = value;
  } else {
    std::uint8_t& b = line[x / 2];
    b = x % 2 ? static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F))
              : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
  }
}

bool TavDecodeWinRLE::literal(std::uint8_t* line, std::int32_t n) {
  const std::int32_t bytes = bits_ == 8 ? n : (n + 1) / 2;
  for (std::int32_t i = 0; i < bytes; ++i) {
    const int b = code_->next();
    if (b < 0) return false;
    if (bits_ == 8) {
      put(line, x_ + i, static_cast<std::uint8_t>(b));
    } else {
      put(line, x_ + 2 * i, static_cast<std::uint8_t>(b >> 4));
      if (2 * i + 1 < n) put(line, x_ + 2 * i + 1, static_cast<std::uint8_t>(b & 0x0F));
    }
  }
  x_ += n;
  if (bytes % 2 && code_->next() < 0) return false;  // the pad to an even byte count
  return true;
}

bool TavDecodeWinRLE::end_of_full_line() {
  int a = code_->next();
  int b = a < 0 ? -1 : code_->next();
  if (b < 0) return false;
  if (a == 0 && (b == 0 || b == 1)) return true;
  status_ = 252;
  tav_report(tav::kWarnBadCode, read_text(), this);
  // Codes past the line's end (writers pad lines to whole words) are parsed and dropped up to
  // the next end of line, so that the lines after it keep their data.
  for (;;) {
    if (a == 0 && b == 0) return true;
    if (a == 0 && b == 1) {
      end_of_bitmap_ = true;
      return true;
    }
    if (a == 0 && b == 2) {
      if (code_->next() < 0 || code_->next() < 0) return false;
    } else if (a == 0) {
      const std::int32_t bytes = bits_ == 8 ? b : (b + 1) / 2;
      for (std::int32_t i = 0; i < bytes + bytes % 2; ++i)
        if (code_->next() < 0) return false;
    }
    a = code_->next();
    b = a < 0 ? -1 : code_->next();
    if (b < 0) return false;
  }
}

int TavDecodeWinRLE::read(std::uint8_t* line) {
  if (lines_left_ <= 0) return 0;
  --lines_left_;
  std::memset(line, 0, static_cast<std::size_t>(line_bytes_));
  if (end_of_bitmap_ || end_of_data_) return line_bytes_;
  if (decoder_line_ > output_line_) {
    ++output_line_;  // passed over by a delta
    return line_bytes_;
  }
  while (x_ < width_) {
    const int n = code_->next();
    const int v = n < 0 ? -1 : code_->next();
    if (v < 0) {
      end_of_data_ = true;
      return line_bytes_;
    }
    if (n > 0) {
      for (int i = 0; i < n && x_ + i < width_; ++i) {
        const std::uint8_t p =
            bits_ == 8 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>(i % 2 ? v & 0x0F : v >> 4);
        put(line, x_ + i, p);
      }
      x_ += n;
      continue;
    }
    if (v == 0) {
      x_ = 0;
      ++decoder_line_;
      ++output_line_;
      return line_bytes_;
    }
    if (v == 1) {
      end_of_bitmap_ = true;
      ++output_line_;
      return line_bytes_;
    }
    if (v == 2) {
      const int dx = code_->next();
      const int dy = dx < 0 ? -1 : code_->next();
      if (dy < 0) {
        end_of_data_ = true;
        return line_bytes_;
      }
      x_ += dx;
      if (dy > 0) {
        decoder_line_ += dy;
        ++output_line_;
        return line_bytes_;
      }
      continue;
    }
    if (!literal(line, v)) {
      end_of_data_ = true;
      return line_bytes_;
    }
  }
  if (!end_of_full_line()) end_of_data_ = true;
  x_ = 0;
  ++decoder_line_;
  ++output_line_;
  return line_bytes_;
}

void TavDecodeWinRLE::reset() {
  source()->reset();
  if (code_) code_->clear();
  lines_left_ = height_;
  status_ = 1;
  x_ = 0;
  decoder_line_ = output_line_ = 0;
  end_of_bitmap_ = end_of_data_ = false;
}
