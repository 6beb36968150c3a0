// The MH, MR and MMR encoder links: a bi-level image in, its T.4 or T.6 code stream out.
#pragma once

#include <cstdint>

#include "tav/bilevel/detail/ccitt_encode.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

// What the three links share: a process over a run-list source that is at the same time its
// line coder. Every read answers the next bytes of the code stream, at least one until the
// end; all reads together are the stream of the page.
template <class Coder>
class TavEncodeCCITTLink : public TavProcess, public Coder {
 public:
  // The source's description with the link's encode type.
  void header(TavHeader& out) const override {
    source()->header(out);
    out.encode_type = encode_type_;
    out.sample_format = 0;
  }
  bool initiate() override {
    this->reserve_run_bytes(source()->line_size());
    return this->init();
  }
  int read(std::uint8_t* buffer) override {
    for (;;) {
      if (this->all_lines_done()) {
        // A page whose last lines were skipped still gets its end and its last bits.
        return this->end_written() ? 0 : this->end_data(buffer);
      }
      // A line that did not complete a byte (or failed) is followed into the same buffer.
      const int n = this->encode_line(buffer);
      if (n > 0) return n;
    }
  }
  // Skipped lines are taken from the source and left out of the stream.
  int skip(int n) override {
    const int passed = source()->skip(n);
    if (passed > 0) this->skip_lines(passed);
    return passed;
  }
  void reset() override {
    source()->reset();
    this->restart();
  }
  int line_size() const override { return static_cast<int>(this->largest_coded_line()); }
  int read_source_line(std::int32_t* runs) override { return source()->read(reinterpret_cast<std::uint8_t*>(runs)); }

 protected:
  template <class Option>
  TavEncodeCCITTLink(TavRead* input, const TavHeader& h, const Option& option, std::int32_t encode_type)
      : TavProcess(input), Coder(h.width, h.height, option), encode_type_(encode_type) {}

 private:
  std::int32_t encode_type_;
};

// T.4 one-dimensional code (encode type 1). Without an option: RTC, EOL before every line,
// no fill.
class TavEncodeMH : public TavEncodeCCITTLink<TavEncodeMHLine> {
 public:
  static TavRoot* create(TavRoot* link, const TavMHOption* option = nullptr);

 private:
  TavEncodeMH(TavRead* input, const TavHeader& h, const TavMHOption& option)
      : TavEncodeCCITTLink(input, h, option, kTavMH) {}
};

// T.4 two-dimensional code (encode type 2). Without an option: RTC, no fill, K 4.
class TavEncodeMR : public TavEncodeCCITTLink<TavEncodeMRLine> {
 public:
  static TavRoot* create(TavRoot* link, const TavMROption* option = nullptr);

 private:
  TavEncodeMR(TavRead* input, const TavHeader& h, const TavMROption& option)
      : TavEncodeCCITTLink(input, h, option, kTavMR) {}
};

// T.6 code (encode type 3). Without an option: EOFB.
class TavEncodeMMR : public TavEncodeCCITTLink<TavEncodeMMRLine> {
 public:
  static TavRoot* create(TavRoot* link, const TavMMROption* option = nullptr);

 private:
  TavEncodeMMR(TavRead* input, const TavHeader& h, const TavMMROption& option)
      : TavEncodeCCITTLink(input, h, option, kTavMMR) {}
};
