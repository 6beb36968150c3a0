/*
 * Exercises the links that widen a pixel by extra channels, pick one channel out or append the
 * largest sample, and then the transformers of the same operations on plain buffers. apply() turns
 * a table row into one of the three create() calls, so the example, identity and refusal tests can
 * run different operations through one loop. Where a new link is made, only that link is ended;
 * after a refusal the source is still the test's own and is ended there. The last test uses no
 * links: it calls transform(), inverse() and clone() on buffers it sizes itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/channel_ops.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

enum class Op { extend, select, append };

// Select ignores b and append ignores both numbers, so table rows for those operations leave them
// at 0.
struct Call {
  Op op;
  int a = 0, b = 0;  // extend: offset, channels; select: channel
};

TavRoot* apply(const Call& c, TavRoot* link, TavColorType* type) {
  switch (c.op) {
    case Op::extend: return TavExtendChannel::create(link, c.a, c.b, type);
    case Op::select: return TavSelectChannel::create(link, c.a, type);
    // Append is the default branch rather than a named case, so every path returns a value; a new
    // Op without its own case would be run as an append.
    default: return TavAppendChannelMaxValue::create(link, type);
  }
}

}  // namespace

// Every row asks for CMYK as the output type, whatever the input type and channel count, which
// shows that the given type is only a label put on the result. For extend, a is where the input
// channels start: offset 1 of 4 channels turns 1, 2, 3 into 0, 1, 2, 3, with zeros in the channels
// not covered.
TEST(ChannelOps, ExamplesOfEachOperation) {
  struct Case {
    Call call;
    TavHeader in;
    Bytes line, expected;
    int out_samples;
  } cases[] = {
      {{Op::extend, 3, 4}, header(1, 1, 8, 1), {200}, {0, 0, 0, 200}, 4},
      {{Op::extend, 1, 4}, header(1, 1, 8, 3), {1, 2, 3}, {0, 1, 2, 3}, 4},
      {{Op::extend, 0, 5}, header(2, 1, 8, 3), {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 0, 4, 5, 6, 0, 0}, 5},
      {{Op::extend, 1, 3}, header(2, 1, 1, 1), {0x80}, {0x40}, 3},  // pixels 1, 0 -> 010 000
      {{Op::select, 0}, header(1, 1, 8, 3, TavColorType::s_ycbcr()), {90, 100, 110}, {90}, 1},
      {{Op::select, 2}, header(2, 1, 8, 3), {1, 2, 3, 4, 5, 6}, {3, 6}, 1},
      // 1-bit pixels 101, 010, 110: channel 1 is 0, 1, 1
      {{Op::select, 1}, header(3, 1, 1, 3), {0xAB, 0x00}, {0x60}, 1},
      {{Op::append}, header(1, 1, 8, 3), {12, 200, 7}, {12, 200, 7, 200}, 4},
      {{Op::append}, header(2, 1, 8, 2), {9, 3, 0, 0}, {9, 3, 9, 0, 0, 0}, 3},
      {{Op::append}, header(1, 1, 1, 3), {0x40}, {0x50}, 4},  // 010 -> 0101
  };
  for (const auto& c : cases) {
    TavRoot* link = apply(c.call, tavtest::make_source(c.in, {c.line}), TavColorType::s_cmyk());
    ASSERT_NE(link, nullptr);
    const TavHeader out(link);
    EXPECT_EQ(out.samples_per_pixel, c.out_samples);
    EXPECT_EQ(out.bits_per_sample, c.in.bits_per_sample);
    EXPECT_EQ(out.color_type, TavColorType::s_cmyk());
    const Page lines = colortest::read_and_end(link);
    ASSERT_EQ(lines.size(), 1u);
    Bytes got = lines[0];
    // Only the bytes that hold pixels are compared for 1-bit output, so a line buffer longer than
    // the packed samples does not matter.
    if (c.in.bits_per_sample == 1) got.resize(c.expected.size());
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.call.op) << " " << c.call.a << " " << c.call.b;
  }
}

// In the fixed-point pixel the largest value, -1, has the smallest magnitude, so comparing
// magnitudes would append -8192 instead. The 16-bit line has two pixels and the maximum is taken
// for each: 65535 follows 300, 65535, 2 and 7 follows 7, 1, 0.
TEST(ChannelOps, AppendComparesFixedPointAsSignedAndWordsByValue) {
  const Bytes fixed = colortest::bytes_of<std::int32_t>({-4096, -8192, -1});
  const Page f = colortest::read_and_end(
      TavAppendChannelMaxValue::create(tavtest::make_source(header(1, 1, 32, 3, nullptr, 2), {fixed}), nullptr));
  EXPECT_EQ(colortest::words_of<std::int32_t>(f.at(0)), std::vector<std::int32_t>({-4096, -8192, -1, -1}));
  const Bytes words = colortest::bytes_of<std::uint16_t>({300, 65535, 2, 7, 1, 0});
  const Page w = colortest::read_and_end(
      TavAppendChannelMaxValue::create(tavtest::make_source(header(2, 1, 16, 3), {words}), nullptr));
  EXPECT_EQ(colortest::words_of<std::uint16_t>(w.at(0)),
            std::vector<std::uint16_t>({300, 65535, 2, 65535, 7, 1, 0, 7}));
}

// Two channels at offset 1 of 4 leave one zero on each side, so both the leading and the trailing
// fill are checked for doubles. The word case puts its channel last; 40000 is above the signed
// 16-bit range and must come through unchanged.
TEST(ChannelOps, ExtendWidensWordSamples) {
  const Bytes doubles = colortest::bytes_of<double>({-0.5, 2.25});
  const Page d = colortest::read_and_end(
      TavExtendChannel::create(tavtest::make_source(header(1, 1, 64, 2, nullptr, 2), {doubles}), 1, 4, nullptr));
  EXPECT_EQ(colortest::words_of<double>(d.at(0)), std::vector<double>({0.0, -0.5, 2.25, 0.0}));
  const Bytes words = colortest::bytes_of<std::uint16_t>({40000});
  const Page w = colortest::read_and_end(
      TavExtendChannel::create(tavtest::make_source(header(1, 1, 16, 1), {words}), 3, 4, nullptr));
  EXPECT_EQ(colortest::words_of<std::uint16_t>(w.at(0)), std::vector<std::uint16_t>({0, 0, 0, 40000}));
}

// Extending to the same channel count at offset 0, or selecting channel 0 of a single channel,
// changes nothing, so create() hands back the pointer it was given. There is then one link, not
// two, and it must be ended once.
TEST(ChannelOps, IdentityCasesAreTheLinkItself) {
  struct Case {
    Call call;
    int samples;
  } cases[] = {{{Op::extend, 0, 3}, 3}, {{Op::extend, 0, 1}, 1}, {{Op::select, 0}, 1}};
  for (const auto& c : cases) {
    auto* src = tavtest::make_source(header(2, 1, 8, c.samples), {});
    EXPECT_EQ(apply(c.call, src, nullptr), src);
    src->end();
  }
}

// An extension has to satisfy offset >= 0 and offset + samples <= channels: offset 2 with 3
// samples needs 5 channels and is refused for 4. The row with -2147483647 and 2147483647 has a
// difference that does not fit in an int, so a check written as channels - offset would overflow.
// Code -2 marks arguments that do not fit, -50 a sample format or channel count that has no
// transformer.
TEST(ChannelOps, RefusesChannelsThatDoNotFitThePixel) {
  tavtest::StatusScope scope(true);
  const char* extend = "TavExtendChannel::create()";
  const char* select = "TavSelectChannel::create()";
  const char* append = "TavAppendChannelMaxValue::create()";
  struct Case {
    Call call;
    int bits, samples, format, code;
    const char* text;
    bool initiate_fails;  // the factory found no transformer; initiation then reports -1
  } cases[] = {
      {{Op::extend, 1, 3}, 8, 3, 0, -2, extend, false},
      {{Op::extend, 0, 2}, 8, 3, 0, -2, extend, false},
      {{Op::extend, 2, 4}, 8, 3, 0, -2, extend, false},
      {{Op::extend, -1, 4}, 8, 3, 0, -2, extend, false},  // would write five samples into four
      {{Op::extend, -2147483647, 2147483647}, 8, 1, 0, -2, extend, false},
      {{Op::extend, 0, 4}, 8, 0, 0, -2, extend, false},
      {{Op::extend, 1, 4}, 32, 3, 3, -50, extend, true},
      {{Op::extend, 1, 4}, 4, 3, 0, -50, extend, true},
      {{Op::select, 3}, 8, 3, 0, -2, select, false},
      {{Op::select, -1}, 8, 3, 0, -2, select, false},  // would read before each pixel
      {{Op::select, 1}, 8, 1, 0, -2, select, false},
      {{Op::select, 0}, 32, 3, 2, -50, select, true},
      {{Op::append}, 64, 3, 2, -50, append, true},
      {{Op::append}, 32, 3, 3, -50, append, true},
      {{Op::append}, 8, 0, 0, -50, append, true},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(header(2, 1, c.bits, c.samples, nullptr, c.format), {Bytes(64, 1)});
    // Counted after the source exists, so an equal count later means that the refused create()
    // left no link of its own behind.
    const std::int64_t links = TavRoot::live_count();
    EXPECT_EQ(apply(c.call, src, nullptr), nullptr) << c.text << " " << c.call.a;
    ASSERT_FALSE(scope.messager.reports.empty());
    EXPECT_EQ(scope.messager.reports[0].code, c.code) << c.text << " " << c.call.a;
    EXPECT_EQ(scope.messager.reports[0].text, c.text);
    if (c.initiate_fails)
      EXPECT_TRUE(scope.messager.has(-1, "TavTransformColor::initiate()")) << c.text;
    else
      EXPECT_EQ(TavRoot::live_count(), links);
    src->end();
  }
  // A null source is refused with -2 by all three operations, even with numbers that suit other
  // sources.
  for (const Call& c : {Call{Op::extend, 0, 4}, Call{Op::select, 0}, Call{Op::append}}) {
    scope.messager.reports.clear();
    EXPECT_EQ(apply(c, nullptr, nullptr), nullptr);
    EXPECT_EQ(scope.messager.reports.at(0).code, -2);
  }
}

// Kind 0 comes with a transformer that undoes the operation: the added channels are dropped again.
// Selecting one channel of three loses the other two, so it reports kind 2 and a null transformer.
// The constructor numbers of the extensions are input channels, output channels, offset and fill
// value.
TEST(ChannelOps, InversesUndoOrRefuse) {
  struct Case {
    std::unique_ptr<ColorTransformer> t;
    int kind, in_channels;
  };
  Case cases[] = {
      {std::make_unique<CtExtendChannel<UIntNBit<8>>>(2, 5, 2, 0), 0, 2},
      {std::make_unique<CtExtendChannel<UIntNBit<1>>>(1, 4, 3, 0), 0, 1},
      {std::make_unique<CtExtendChannel<double>>(3, 4, 0, 0.0), 0, 3},
      {std::make_unique<CtAppendChannelOperation<UIntNBit<16>, std::greater<UIntNBit<16>>>>(3), 0, 3},
      {std::make_unique<CtAppendChannelOperation<TavFixed12, std::greater<TavFixed12>>>(2), 0, 2},
      {std::make_unique<CtSelectChannel<UIntNBit<8>>>(3, 1, 1), 2, 3},
  };
  for (const auto& c : cases) {
    const InverseResult inv = c.t->inverse();
    // The caller owns the returned inverse, and the clone further down, so both go straight into a
    // unique_ptr.
    std::unique_ptr<ColorTransformer> back(inv.transformer);
    EXPECT_EQ(inv.kind, c.kind);
    if (c.kind != 0) {
      EXPECT_EQ(back, nullptr);
      continue;
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->input_channels(), c.t->output_channels());
    EXPECT_EQ(back->output_channels(), c.in_channels);
    // Forward then inverse gives the pixels back.
    const unsigned n = 7;
    // Bits are rounded up to whole bytes: seven 1-bit pixels of one channel take 1 byte, and 28
    // bits after extension to four channels take 4. Seven is odd on purpose of the packing: the
    // 1-bit lines end inside a byte.
    const std::size_t in_bytes = (static_cast<std::size_t>(c.t->input_bits()) * c.in_channels * n + 7) / 8;
    Bytes in = tavtest::noise(in_bytes, static_cast<std::uint32_t>(c.in_channels));
    const std::size_t mid_bytes = (static_cast<std::size_t>(c.t->output_bits()) * c.t->output_channels() * n + 7) / 8;
    Bytes mid(mid_bytes), out(in.size());
    c.t->transform(in.data(), mid.data(), n);
    back->transform(mid.data(), out.data(), n);
    // The cleared bit belongs to no pixel, so masking it after the forward run does not change
    // what the clone produces from the same input.
    if (c.t->input_bits() == 1) in.back() &= 0xFE;  // 7 pixels leave the last bit unwritten
    EXPECT_EQ(out, in) << c.in_channels;
    std::unique_ptr<ColorTransformer> copy(c.t->clone());
    Bytes again(mid.size());
    copy->transform(in.data(), again.data(), n);
    // Both buffers start zeroed, so bits past the last pixel agree too and whole bytes can be
    // compared.
    EXPECT_EQ(again, mid);
  }
}
