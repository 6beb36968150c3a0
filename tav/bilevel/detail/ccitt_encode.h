// The line coders of ITU-T T.4 and T.6: one run-list line in, its code bits out, per call.
#pragma once

#include <cstdint>
#include <optional>

#include "tav/bilevel/detail/ccitt_tables.h"
#include "tav/bilevel/detail/encode_buffer.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/buffer.h"
#include "tav/core/coding_option.h"

// T.4 one-dimensional coding: alternating white and black runs through the run-length tables.
// The lists given to it hold runs in column order (the line coders check them first); a run
// that starts before the end of the previous one is coded as length 0.
class TavEncodeCCITT1DLineCore {
 public:
  explicit TavEncodeCCITT1DLineCore(std::int32_t width);
  virtual ~TavEncodeCCITT1DLineCore();
  TavEncodeCCITT1DLineCore(const TavEncodeCCITT1DLineCore&) = delete;
  TavEncodeCCITT1DLineCore& operator=(const TavEncodeCCITT1DLineCore&) = delete;

  // False when a shared table could not be made (its getter has reported).
  bool valid() const;
  // Codes the line's runs up to its {-1, -1}, then the white rest up to the width.
  // 1 when every bit was written, 0 when the buffer filled up.
  int encode_runs(TavBitsPuttableEncodeBuffer& out, const TavRLELine& line) const;
  // The end-of-line mark of the coder.
  virtual bool put_eol(TavBitsPuttableEncodeBuffer& out) const = 0;
  // Six end-of-line marks.
  bool put_rtc(TavBitsPuttableEncodeBuffer& out) const;

 protected:
  std::int32_t width_;
  TavCountedPtr<TavHuffmanTable> white_;
  std::int32_t white_2560_;
  TavCountedPtr<TavHuffmanTable> black_;
  std::int32_t black_2560_;
};

// EOL: 000000000001.
class TavEncodeCCITT1DLineCoreMH : public TavEncodeCCITT1DLineCore {
 public:
  using TavEncodeCCITT1DLineCore::TavEncodeCCITT1DLineCore;
  bool put_eol(TavBitsPuttableEncodeBuffer& out) const override;
};

// EOL followed by the tag bit 1 of a one-dimensional line.
class TavEncodeCCITT1DLineCoreMR : public TavEncodeCCITT1DLineCore {
 public:
  using TavEncodeCCITT1DLineCore::TavEncodeCCITT1DLineCore;
  bool put_eol(TavBitsPuttableEncodeBuffer& out) const override;
};

// T.4/T.6 two-dimensional coding of a line against the line above it.
class TavEncodeCCITT2DLine {
 public:
  explicit TavEncodeCCITT2DLine(std::int32_t width);
  TavEncodeCCITT2DLine(const TavEncodeCCITT2DLine&) = delete;
  TavEncodeCCITT2DLine& operator=(const TavEncodeCCITT2DLine&) = delete;

  bool valid() const;
  // Codes line against reference. Both hold maximal runs in column order (the line coders
  // keep them so); the walk over the reference keeps its position in reference.cursor, as
  // an index of the reference's changes. 1 when every bit was written, 0 when the buffer
  // filled up.
  int encode_2d_line(TavBitsPuttableEncodeBuffer& out, const TavRLELine& line, TavCPList& reference) const;
  // EOL followed by the tag bit 0 of a two-dimensional line.
  bool put_eol_tag0(TavBitsPuttableEncodeBuffer& out) const;
  // EOFB: two EOLs.
  bool put_eofb(TavBitsPuttableEncodeBuffer& out) const;

 private:
  std::int32_t pass_position_;
  std::int32_t horizontal_position_;
  std::int32_t width_;
  TavCountedPtr<TavHuffmanTable> black_;
  std::int32_t black_2560_;
  TavCountedPtr<TavHuffmanTable> white_;
  std::int32_t white_2560_;
  TavCountedPtr<TavHuffmanTable> mode_;
};

// Common base of the line coders: image size, line count, the run buffer of the line being
// coded and the unfinished last byte carried from one line to the next.
class TavEncodeRLEToCCITTBW {
 public:
  TavEncodeRLEToCCITTBW(std::int32_t width, std::int32_t height);
  TavEncodeRLEToCCITTBW(const TavEncodeRLEToCCITTBW&) = delete;
  TavEncodeRLEToCCITTBW& operator=(const TavEncodeRLEToCCITTBW&) = delete;

  // Codes the next line into buffer (largest_coded_line bytes of room) and answers the whole
  // bytes written; the last line also writes the end of the page. 0 when every line has been
  // coded or the line failed.
  virtual int encode_line(std::uint8_t* buffer) = 0;
  // Ends the page: the end-of-page marks when the option asks for them, then the pending
  // bits; every line counts as done. Answers the bytes written.
  virtual int end_data(std::uint8_t* buffer) = 0;
  virtual ~TavEncodeRLEToCCITTBW();
  // Counts n lines as coded without coding them, up to the height.
  virtual void skip_lines(std::int32_t n);
  // Starts again at line 1; pending bits are dropped.
  virtual void restart();
  // Allocates the run buffer; false after a report.
  virtual bool init();
  // Reads the next source line into runs and answers its byte count (0 at the end).
  virtual int read_source_line(std::int32_t* runs) = 0;

  // Largest coded line of a width, in bytes, computed in 64 bits: the one-dimensional and
  // the two-dimensional bound. Empty for a width below 1 or a size past 32 bits.
  static std::optional<std::int32_t> mh_line_bound(std::int64_t width);
  static std::optional<std::int32_t> two_d_line_bound(std::int64_t width);

  std::uint32_t largest_coded_line() const { return largest_coded_line_; }
  std::uint32_t line_count() const { return line_count_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  bool all_lines_done() const { return line_count_ >= static_cast<std::uint32_t>(height_ > 0 ? height_ : 0); }
  // The end of the page (marks and last byte) has been written, or the stream was given up.
  bool end_written() const { return end_written_; }

 protected:
  // Makes the run buffer hold source lines of n bytes too; before init.
  void reserve_run_bytes(std::int64_t n);
  // Reads the next source line into the run buffer and brings it into maximal runs in
  // column order. A source that ended, or a list out of order or past the width, is
  // reported with text (-11, -4) and ends the stream; false then.
  bool fetch_line(const char* text);
  // Keeps the bit putter's unfinished byte for the next line.
  void carry(const TavBitsPuttableEncodeBuffer& out) {
    pending_ = out.pending();
    pending_bits_ = out.pending_bits();
  }
  // After the page's end: nothing pending, every line done.
  void finish();
  // The end of a coded line: one that failed is reported with text and left out (0), what was
  // carried staying for the next line; after a good one the page is finished when it was the last,
  // else its bits are carried. Answers the line's bytes.
  int end_line(const TavBitsPuttableEncodeBuffer& out, bool ok, bool last, const char* text);
  // Writes the end code (when asked) and the pending bits once the last line is coded, then finishes.
  template <class PutEnd>
  int write_end(std::uint8_t* buffer, bool end_code, const char* text, PutEnd put_end);

  TavBuffer<std::int32_t> run_buffer_;
  std::int64_t run_buffer_bytes_;  // usable bytes; one more pair follows them
  std::uint32_t largest_coded_line_ = 0;
  std::uint8_t pending_ = 0;
  std::int32_t pending_bits_ = 0;
  std::uint32_t line_count_ = 0;
  std::int32_t width_;
  std::int32_t height_;
  bool end_written_ = false;
};

// T.4 one-dimensional lines (MH).
class TavEncodeMHLine : public TavEncodeRLEToCCITTBW {
 public:
  TavEncodeMHLine(std::int32_t width, std::int32_t height, const TavMHOption& option);
  int encode_line(std::uint8_t* buffer) override;
  int end_data(std::uint8_t* buffer) override;
  bool init() override;

  const TavMHOption& option() const { return option_; }

 private:
  TavEncodeCCITT1DLineCoreMH core_;
  TavMHOption option_;
};

// Adds the reference line, the previous coded line, to the base.
class TavEncodeMMRAndMRLineBase : public TavEncodeRLEToCCITTBW {
 public:
  TavEncodeMMRAndMRLineBase(std::int32_t width, std::int32_t height);
  ~TavEncodeMMRAndMRLineBase() override;
  bool init() override;
  void restart() override;

 protected:
  // The coded line becomes the reference of the next one.
  void swap_reference();
  // end_line, after which a good line that was not the last becomes the reference; a line left
  // out leaves the reference as it was, so the stream decodes without it.
  int end_reference_line(const TavBitsPuttableEncodeBuffer& out, bool ok, bool last, const char* text);

  TavBuffer<std::int32_t> reference_;  // the same size as the run buffer
};

// T.6 lines (MMR): every line two-dimensional, no EOL.
class TavEncodeMMRLine : public TavEncodeMMRAndMRLineBase {
 public:
  TavEncodeMMRLine(std::int32_t width, std::int32_t height, const TavMMROption& option);
  int encode_line(std::uint8_t* buffer) override;
  int end_data(std::uint8_t* buffer) override;
  bool init() override;

  const TavMMROption& option() const { return option_; }

 private:
  TavEncodeCCITT2DLine coder_;
  TavMMROption option_;
};

// T.4 two-dimensional lines (MR): groups of one one-dimensional and K - 1 two-dimensional
// lines, each after an EOL and its tag bit.
class TavEncodeMRLine : public TavEncodeMMRAndMRLineBase {
 public:
  TavEncodeMRLine(std::int32_t width, std::int32_t height, const TavMROption& option);
  int encode_line(std::uint8_t* buffer) override;
  int end_data(std::uint8_t* buffer) override;
  bool init() override;
  void restart() override;

  const TavMROption& option() const { return option_; }

 private:
  std::int32_t two_d_left_ = 0;  // two-dimensional lines before the next one-dimensional one
  TavEncodeCCITT1DLineCoreMR core_;
  TavEncodeCCITT2DLine coder_;
  TavMROption option_;
};
