/*
 * Tests colour transformers on their own, and then the links that TavTransformColor builds from
 * them. A transformer states its channels, bits and sample format; create() checks these against
 * the input link, takes the transformer over and deletes it even when it refuses. On a refusal the
 * source stays with the caller, which the tests confirm by counting live links and then ending it.
 * A list of transformers becomes a chain with one link per step, and the list keeps its own
 * objects. The last tests compare links that reuse runs of equal pixels with a direct transform of
 * the whole line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/channel_ops.h"
#include "tav/color/curves.h"
#include "tav/color/reverse_channel.h"
#include "tav/color/transform_color.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

// 3 to 1: the sum of the three samples over 3, truncated. Counts its live objects.
class MeanOfThree : public CtColorTransformerMToN<UIntNBit<8>, UIntNBit<8>> {
 public:
  // Raised by the constructor and lowered by the destructor. Clones go through the same
  // constructor, so a count of 0 at the end of a test means that none of them leaked.
  static int live;
  // Passing false makes a transformer that fits three 8-bit samples but reports itself not valid,
  // so a test can reach the validity check alone.
  explicit MeanOfThree(bool valid = true) : CtColorTransformerMToN(3, 1), valid_(valid) { ++live; }
  ~MeanOfThree() override { --live; }
  // Three samples cannot be recovered from their mean, so there is no transformer to hand back.
  InverseResult inverse() const override { return {nullptr, 3}; }
  bool is_valid() const override { return valid_; }
  // The flag is carried over so that a clone of an invalid transformer is refused too.
  ColorTransformer* clone() const override { return new MeanOfThree(valid_); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    ++calls;
    // Reads 3 * n samples and writes n. The sum is formed in int, so 255 + 255 + 255 = 765 does
    // not wrap before the division gives 255.
    for (unsigned p = 0; p < n; ++p)
      dst[p] = static_cast<std::uint8_t>((src[3 * p] + src[3 * p + 1] + src[3 * p + 2]) / 3);
  }
  // Counts calls, not pixels, so a test can tell whether lines arrive whole.
  static int calls;

 private:
  bool valid_;
};
int MeanOfThree::live = 0;
int MeanOfThree::calls = 0;

}  // namespace

TEST(ColorTransformer, SampleTypesReportTheirBitsAndFormat) {
  struct Case {
    std::unique_ptr<ColorTransformer> t;
    int bits, format;
  };
  // Each transformer takes two channels and gives one, so a mix-up of input and output counts
  // would show as well.
  Case cases[] = {
      {std::make_unique<CtSelectChannel<UIntNBit<1>>>(2, 1, 0), 1, 0},
      {std::make_unique<CtSelectChannel<UIntNBit<8>>>(2, 1, 0), 8, 0},
      {std::make_unique<CtSelectChannel<UIntNBit<16>>>(2, 1, 0), 16, 0},
      {std::make_unique<CtSelectChannel<TavFixed12>>(2, 1, 0), 32, 2},
      {std::make_unique<CtSelectChannel<float>>(2, 1, 0), 32, 3},
      {std::make_unique<CtSelectChannel<double>>(2, 1, 0), 64, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t->input_bits(), c.bits);
    EXPECT_EQ(c.t->output_bits(), c.bits);
    EXPECT_EQ(c.t->input_sample_format(), c.format) << c.bits;
    EXPECT_EQ(c.t->output_sample_format(), c.format) << c.bits;
    EXPECT_EQ(c.t->input_channels(), 2);
    EXPECT_EQ(c.t->output_channels(), 1);
  }
}

TEST(ColorTransformer, OneBitWritesTouchOnlyTheirOwnBits) {
  CtSelectChannel<UIntNBit<1>> copy(1, 1, 0);
  Bytes dst = {0xFF, 0xFF, 0xFF};
  // Ten pixels fill byte 0 and the top two bits of byte 1. That turns 0xFF into 0x3F there and
  // leaves byte 2 alone. The temporary source lives until the end of the full expression, so its
  // pointer holds during the call.
  copy.transform(Bytes{0x00, 0x00}.data(), dst.data(), 10);
  EXPECT_EQ(dst, Bytes({0x00, 0x3F, 0xFF}));
  Bytes ones = {0x00, 0x00};
  // This time ones are written over zeros: 0xA5 is copied whole, and the top two bits of 0xC0 land
  // in the second byte.
  copy.transform(Bytes{0xA5, 0xC0}.data(), ones.data(), 10);
  EXPECT_EQ(ones, Bytes({0xA5, 0xC0}));
}

TEST(ColorTransformer, NoPixelsWriteNothing) {
  // A pattern that is neither all zeros nor all ones shows a stray write of either kind. The 1-bit
  // case matters because its writer works on parts of a byte.
  Bytes dst(8, 0x5A);
  CtReverseChannelN<UIntNBit<8>, 3>().transform(Bytes(8, 1).data(), dst.data(), 0);
  CtExtendChannel<UIntNBit<1>>(1, 3, 1, 0).transform(Bytes(8, 1).data(), dst.data(), 0);
  EXPECT_EQ(dst, Bytes(8, 0x5A));
}

TEST(ColorTransformer, AttributesOfALink) {
  TavRoot* src = tavtest::make_source(header(4, 1, 8, 3, TavColorType::s_rgb()), {});
  // Attributes made from a link describe the samples it delivers, which are what a following
  // transformer has to take as input.
  const TavColorAttributes a(src);
  EXPECT_EQ(a.output_bits(), 8);
  EXPECT_EQ(a.output_channels(), 3);
  EXPECT_EQ(a.output_sample_format(), 0);
  src->end();
}

TEST(TransformColor, ConvertsLinesAndDescribesThemByTheTransformer) {
  // The counter is static and other tests use the class as well, so it is cleared before the calls
  // are counted.
  MeanOfThree::calls = 0;
  TavHeader h = header(5, 2, 8, 3, TavColorType::s_rgb());
  auto* src = tavtest::make_source(h, {{3, 6, 9, 0, 0, 3, 255, 255, 255, 1, 2, 3, 9, 9, 9},
                                       {30, 60, 90, 10, 20, 30, 0, 0, 0, 200, 100, 0, 7, 8, 9}});
  TavRoot* link = TavTransformColor::create(src, new MeanOfThree, TavColorType::s_gray());
  ASSERT_NE(link, nullptr);
  const TavHeader out(link);
  EXPECT_EQ(out.width, 5);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.bits_per_sample, 8);
  EXPECT_EQ(out.samples_per_pixel, 1);
  EXPECT_EQ(out.sample_format, 0);
  EXPECT_EQ(out.encode_type, kTavRaw);
  EXPECT_EQ(out.color_type, TavColorType::s_gray());
  EXPECT_EQ(tav_as_read(link)->line_size(), 5);
  // The fourth pixel of the second line is (200 + 100 + 0) / 3 = 100, and (0, 0, 3) in the first
  // gives 1.
  EXPECT_EQ(colortest::read_and_end(link), Page({{6, 1, 255, 2, 9}, {60, 20, 0, 100, 8}}));
  EXPECT_EQ(MeanOfThree::calls, 2);  // once per line, never at the end
  // Ending the link must delete the transformer that was handed to create().
  EXPECT_EQ(MeanOfThree::live, 0);
}

TEST(TransformColor, KeepsTheInputColourTypeWhenNoneIsGiven) {
  TavRoot* link = TavTransformColor::create(tavtest::make_source(header(1, 1, 8, 3, TavColorType::s_ycbcr()), {}),
                                            new CtReverseChannelN<UIntNBit<8>, 3>, nullptr);
  EXPECT_EQ(TavHeader(link).color_type, TavColorType::s_ycbcr());
  link->end();
}

TEST(TransformColor, RefusesAndDeletesTheTransformer) {
  tavtest::StatusScope scope(true);
  // Taken before any source exists, so the comparison at the end of each case holds only once the
  // source has been ended as well.
  const std::int64_t links = TavRoot::live_count();
  // The codes tell the stages apart: -2 for a missing argument, -3 for coded input, and -1 from
  // the initiation when the transformer is not valid.
  struct Case {
    bool link, transformer, valid;
    int encode, code;
    const char* text;
  } cases[] = {
      {false, true, true, kTavRaw, -2, "TavTransformColor::create()"},
      {true, false, true, kTavRaw, -2, "TavTransformColor::create()"},
      {true, true, true, kTavMMR, -3, "TavTransformColor::create()"},
      {true, true, false, kTavRaw, -1, "TavTransformColor::initiate()"},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavHeader h = header(5, 1, 8, 3);
    h.encode_type = c.encode;
    TavRoot* src = c.link ? tavtest::make_source(h, {Bytes(15, 1)}) : nullptr;
    // The transformer is passed without keeping a pointer, because create() owns it from here on
    // whatever the outcome.
    EXPECT_EQ(TavTransformColor::create(src, c.transformer ? new MeanOfThree(c.valid) : nullptr, nullptr), nullptr);
    ASSERT_NE(scope.messager.last(), nullptr);
    EXPECT_EQ(scope.messager.last()->code, c.code) << c.text;
    EXPECT_EQ(scope.messager.last()->text, c.text);
    if (src) src->end();
    EXPECT_EQ(MeanOfThree::live, 0) << c.text;
    EXPECT_EQ(TavRoot::live_count(), links) << c.text;
  }
}

// A transformer of other samples than the link's would read its lines with the wrong size.
TEST(TransformColor, RefusesATransformerThatDoesNotFitTheLink) {
  tavtest::StatusScope scope(true);
  struct Case {
    const char* name;
    int bits, samples, format;
    // A function rather than an object, so that each transformer is built just as its case runs
    // and is handed straight to create(), which takes it over.
    std::function<ColorTransformer*()> make;
  } cases[] = {
      {"8-bit gamma over 16-bit", 16, 3, 0, [] { return new CtGamma<UIntNBit<8>, UIntNBit<8>>(3, 2.2); }},
      {"16-bit gamma over 8-bit", 8, 3, 0, [] { return new CtGamma<UIntNBit<16>, UIntNBit<16>>(3, 2.2); }},
      {"3 to 3 over one sample", 8, 1, 0, [] { return new CtReverseChannelN<UIntNBit<8>, 3>; }},
      {"3 to 1 over four samples", 8, 4, 0, [] { return new MeanOfThree; }},
      {"64-bit over 32-bit", 32, 2, 3, [] { return new CtSelectChannel<double>(2, 1, 0); }},
      {"1-bit over 8-bit", 8, 1, 0, [] { return new CtSelectChannel<UIntNBit<1>>(1, 1, 0); }},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    const std::int64_t links = TavRoot::live_count();
    TavRoot* src =
        tavtest::make_source(header(4, 2, c.bits, c.samples, nullptr, c.format), {Bytes(64, 7), Bytes(64, 7)});
    EXPECT_EQ(TavTransformColor::create(src, c.make(), nullptr), nullptr) << c.name;
    ASSERT_FALSE(scope.messager.reports.empty()) << c.name;
    // The first report is the one checked, since the call may add others as it unwinds.
    EXPECT_EQ(scope.messager.reports.front().code, -3) << c.name;
    EXPECT_EQ(scope.messager.reports.front().text, "TavTransformColor::initiate()") << c.name;
    // The input still delivers its own lines, untouched.
    const Bytes line(static_cast<std::size_t>(4 * c.bits * c.samples / 8), 7);
    EXPECT_EQ(tavtest::read_all(tav_as_read(src)), Page({line, line})) << c.name;
    src->end();
    EXPECT_EQ(TavRoot::live_count(), links) << c.name;
    EXPECT_EQ(MeanOfThree::live, 0) << c.name;
  }
  // The same transformers over the samples they take are made.
  TavRoot* fits = TavTransformColor::create(tavtest::make_source(header(1, 1, 16, 3), {Bytes(6, 0)}),
                                            new CtGamma<UIntNBit<16>, UIntNBit<16>>(3, 2.2), nullptr);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(colortest::read_and_end(fits), Page({Bytes(6, 0)}));
}

// A step of a path that does not take the samples of the step before it stops the path.
TEST(TransformColor, APathWhoseStepsDoNotFitIsRefused) {
  tavtest::StatusScope scope(true);
  TavTransformerList list;
  list.push_back(new CtReverseChannelN<UIntNBit<8>, 3>);
  list.push_back(new CtSelectChannel<UIntNBit<8>>(4, 1, 0));  // wants four channels, gets three
  list.push_back(new CtReverseChannelN<UIntNBit<8>, 3>);
  auto* src = tavtest::make_source(header(1, 1, 8, 3), {{1, 2, 3}});
  // Counted with the source already alive, so an equal count after the refusal means that the link
  // built for the first step is gone again.
  const std::int64_t links = TavRoot::live_count();
  EXPECT_EQ(TavTransformColor::create(src, list, nullptr), nullptr);
  ASSERT_FALSE(scope.messager.reports.empty());
  EXPECT_EQ(scope.messager.reports.front().code, -3);
  EXPECT_EQ(TavRoot::live_count(), links);
  // The first step fitted the source and had to be attached to it, so this shows that the
  // attachment was undone.
  EXPECT_TRUE(src->downstream().empty());
  src->end();
}

TEST(TransformColor, PixelCountComesFromTheBytesDelivered) {
  // 1-bit gray of width 10: lines of 2 bytes become 16 pixels, 6 bytes of three channels.
  TavRoot* link = TavExtendChannel::create(tavtest::make_source(header(10, 1, 1, 1), {{0xC0, 0x01}}), 1, 3, nullptr);
  ASSERT_NE(link, nullptr);
  // The size follows the delivered bytes, not the width: 2 bytes are 16 pixels, and 16 * 3 bits
  // are 6 bytes, where the 10 pixels of the header would need only 4.
  EXPECT_EQ(tav_as_read(link)->line_size(), 6);
  // pixel bits b become 0 b 0: 1 1 0 ... 0 1 -> 010 010 000 ... 000 010
  EXPECT_EQ(colortest::read_and_end(link), Page({{0x48, 0x00, 0x00, 0x00, 0x00, 0x02}}));
}

TEST(TransformColor, APathBecomesOneLinkPerStep) {
  TavTransformerList list;
  list.push_back(new CtReverseChannelN<UIntNBit<8>, 3>);
  // Takes three samples and gives four, which is why the next step is built for four channels.
  // With std::greater the appended sample is the largest of the pixel: 6 5 7 becomes 6 5 7 7.
  list.push_back(new CtAppendChannelOperation<UIntNBit<8>, std::greater<UIntNBit<8>>>(3));
  list.push_back(new CtSelectChannel<UIntNBit<8>>(4, 1, 0));
  auto* src = tavtest::make_source(header(2, 1, 8, 3, TavColorType::s_rgb()), {{10, 20, 30, 7, 5, 6}});
  TavRoot* last = TavTransformColor::create(src, list, TavColorType::s_gray());
  ASSERT_NE(last, nullptr);
  // The chain is walked from its end back to the source to show one link per step and nothing in
  // between.
  TavRoot* second = last->first_upstream();
  TavRoot* first = second->first_upstream();
  EXPECT_EQ(first->first_upstream(), src);
  // The links inside the path keep the type of the source; only the last one takes the type that
  // was given.
  EXPECT_EQ(TavHeader(first).color_type, TavColorType::s_rgb());
  EXPECT_EQ(TavHeader(second).color_type, TavColorType::s_rgb());
  EXPECT_EQ(TavHeader(second).samples_per_pixel, 4);
  EXPECT_EQ(TavHeader(last).color_type, TavColorType::s_gray());
  // reversed (30 20 10), then the maximum appended, then channel 0
  EXPECT_EQ(colortest::read_and_end(last), Page({{30, 6}}));
  EXPECT_EQ(list.size(), 3u);  // the caller's list and its transformers survive
  EXPECT_EQ(list[2]->input_channels(), 4);
}

TEST(TransformColor, APathOfOneStepBuildsNothingBeforeIt) {
  TavTransformerList list;
  list.push_back(new MeanOfThree);
  auto* src = tavtest::make_source(header(1, 1, 8, 3), {{1, 2, 3}});
  const std::int64_t links = TavRoot::live_count();
  // create_previous() builds the links for every step but the last, so with a single step there is
  // nothing to build and it returns the source itself.
  EXPECT_EQ(TavTransformColor::create_previous(src, list), src);
  EXPECT_EQ(TavRoot::live_count(), links);
  TavRoot* link = TavTransformColor::create(src, list, nullptr);
  EXPECT_EQ(link->first_upstream(), src);
  EXPECT_EQ(colortest::read_and_end(link), Page({{2}}));
}

TEST(TransformColor, AFailedPathTakesDownWhatItBuiltAndLeavesTheInput) {
  tavtest::StatusScope scope(true);
  // Steps 0 and 1 fail while create_previous() is building, and step 2, the last, fails in the
  // link's own initiation, which is why the expected text below depends on the step. The cases
  // with a later bad step also make the call take down links it has already built.
  struct Case {
    int bad_step;  // this step is null or not valid
    bool null_step;
  } cases[] = {{0, true}, {1, true}, {1, false}, {2, false}};
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavTransformerList list;
    for (int i = 0; i < 3; ++i) {
      if (i == c.bad_step && c.null_step)
        list.push_back(static_cast<ColorTransformer*>(nullptr));
      else if (i == c.bad_step)
        list.push_back(new MeanOfThree(false));
      else
        list.push_back(new CtReverseChannelN<UIntNBit<8>, 3>);
    }
    auto* src = tavtest::make_source(header(1, 1, 8, 3), {{1, 2, 3}});
    const std::int64_t links = TavRoot::live_count();
    EXPECT_EQ(TavTransformColor::create(src, list, nullptr), nullptr) << c.bad_step;
    ASSERT_FALSE(scope.messager.reports.empty());
    const int code = scope.messager.reports.front().code;
    const std::string text = scope.messager.reports.front().text;
    EXPECT_EQ(code, -1);
    EXPECT_EQ(text, c.bad_step == 2 ? "TavTransformColor::initiate()" : "TavTransformColor::create_previous()");
    EXPECT_EQ(TavRoot::live_count(), links) << c.bad_step;
    EXPECT_TRUE(src->downstream().empty());
    // The input is still the caller's and delivers its lines.
    EXPECT_EQ(tavtest::read_all(src), Page({{1, 2, 3}}));
    src->end();
  }
  // Each list went out of scope with its pass of the loop, so its own transformers must be gone
  // along with any copies made for the links.
  EXPECT_EQ(MeanOfThree::live, 0);
}

namespace {

// M samples in, N out, each output a mix of every input: a pure function of the pixel, as every
// transformer is. Asks for runs to be reused and counts the pixels it is given.
template <class In, class Out, int M, int N>
class MixOfSamples : public CtColorTransformerMToN<In, Out> {
  using Base = CtColorTransformerMToN<In, Out>;

 public:
  MixOfSamples() : Base(M, N) {}
  InverseResult inverse() const override { return {nullptr, 3}; }
  bool is_valid() const override { return true; }
  // This answer is what lets the link pass on one pixel per run; it holds good only because equal
  // input pixels always give equal output here.
  bool reuses_runs() const override { return true; }
  ColorTransformer* clone() const override { return new MixOfSamples; }
  void transform_samples(typename Base::Src src, typename Base::Dst dst, unsigned n) override {
    // Adds up the pixels actually handed over, which is how a test sees whether runs were
    // gathered.
    pixels += n;
    using V = typename CtSamples<Out>::value;
    for (unsigned p = 0; p < n; ++p)
      for (int c = 0; c < N; ++c) {
        // Starting from c and weighting by position makes outputs and inputs distinct, so a
        // swapped sample changes the result. For input 1, 2, 3 output 0 is 2 + 8 + 18 = 28, and
        // output 1 is 1 + 3 + 12 + 27 = 43. The cast below keeps the low bits that fit the sample.
        std::uint32_t v = static_cast<std::uint32_t>(c);
        for (int j = 0; j < M; ++j) v += static_cast<std::uint32_t>((j + 1) * (c + 2)) * src[p * M + j];
        dst[p * N + c] = static_cast<V>(v);
      }
  }
  // One counter exists for each combination of sample types and channel counts, shared by all
  // objects of that combination, so it has to be reset between cases.
  static inline std::uint64_t pixels = 0;
};

// A line of width pixels made of runs: lengths[i % size] pixels of colour i (an index colour
// spread over the samples), then noise (a new colour each pixel) from noise_from on.
template <class S, int M>
Bytes runs_line(int width, const std::vector<int>& lengths, int noise_from) {
  using V = typename CtSamples<S>::value;
  std::vector<V> samples;
  std::uint32_t colour = 0;
  for (int x = 0, i = 0, left = 0; x < width; ++x) {
    // Noise takes precedence over a run that is still open. The unsigned product wraps by
    // definition, and its odd factor gives neighbouring pixels different colours.
    if (x >= noise_from) {
      colour = static_cast<std::uint32_t>(x) * 2654435761u;
    } else if (left == 0) {
      // The lengths repeat in a cycle, while the colour number goes on rising, so two neighbouring
      // runs do not share a colour and merge into one.
      left = lengths[static_cast<std::size_t>(i) % lengths.size()];
      colour = static_cast<std::uint32_t>(++i) * 40503u;
    }
    if (left > 0) --left;
    // Each sample starts at another bit of the colour. The remainder keeps the shift under the 32
    // bits of the type: sample 6 uses 30 % 27 = 3.
    for (int c = 0; c < M; ++c) samples.push_back(static_cast<V>(colour >> (5 * c % 27)));
  }
  return colortest::bytes_of(samples);
}

// gathers: the pixels are narrow enough for runs to be gathered.
template <class In, class Out, int M, int N>
void check_runs_reused(const char* what, bool gathers = true) {
  using Mix = MixOfSamples<In, Out, M, N>;
  struct Case {
    const char* name;
    int width;
    std::vector<int> lengths;
    int noise_from;
    bool fewer;  // fewer than half the pixels transformed
  } cases[] = {
      {"one colour", 1000, {1000}, 1000, true},
      {"one pixel", 1, {1}, 1, false},
      {"runs of 1 to 7", 997, {1, 2, 3, 4, 5, 6, 7}, 997, true},
      {"more runs than one gathering holds", 3001, {3}, 3001, true},
      {"noise", 700, {1}, 0, false},
      {"long runs, then noise", 2000, {50}, 1200, true},
      {"single pixels between runs of two", 1500, {2, 1, 1, 2, 1}, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(what) + ", " + c.name);
    const Bytes line = runs_line<In, M>(c.width, c.lengths, c.noise_from);
    Bytes want(static_cast<std::size_t>(c.width) * N * sizeof(typename CtSamples<Out>::value));
    Mix direct;
    // The expected line comes from a transformer called directly on every pixel, with no link that
    // could gather runs.
    colortest::run(direct, line, want, static_cast<unsigned>(c.width));
    // The direct call above has raised the counter too, so it is cleared just before the link is
    // read.
    Mix::pixels = 0;
    // Two equal lines also show that nothing kept from the first line spoils the second.
    auto* src = tavtest::make_source(header(c.width, 2, CtSampleTraits<In>::bits, M), {line, line});
    TavRoot* link = TavTransformColor::create(src, new Mix, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(colortest::read_and_end(link), Page({want, want}));
    const auto whole = static_cast<std::uint64_t>(2 * c.width);
    const std::uint64_t given = Mix::pixels;
    // Pixels too wide to gather must all be passed on, exactly 2 * width of them. Otherwise the
    // count must fall under half where runs are long, and elsewhere it may only not exceed the
    // whole, which leaves the link free to pass a line on ungathered.
    if (!gathers)
      EXPECT_EQ(given, whole);
    else if (c.fewer)
      EXPECT_LT(given, whole / 2);
    else
      EXPECT_LE(given, whole);
  }
}

}  // namespace

// A transformer that asks for it gets each run of equal pixels once; the lines are those of
// transforming every pixel.
TEST(TransformColor, RunsOfEqualPixelsAreTransformedOnce) {
  using U8 = UIntNBit<8>;
  using U16 = UIntNBit<16>;
  check_runs_reused<U8, U8, 3, 3>("8-bit RGB");
  check_runs_reused<U16, U16, 3, 3>("16-bit RGB");
  // Input and output samples differ in size here and in the next call, so a result copied back to
  // its run with the input's pixel size would land in the wrong place.
  check_runs_reused<U16, U8, 3, 3>("16-bit RGB to 8 bits");
  check_runs_reused<U8, U16, 3, 3>("8-bit RGB to 16 bits");
  check_runs_reused<U8, U8, 4, 4>("8-bit CMYK");
  check_runs_reused<U8, U8, 5, 1>("five 8-bit samples to one");
  // Eight 16-bit samples are 16 bytes a pixel and still gathered, while the nine in the next call
  // make 18 and are not.
  check_runs_reused<U16, U16, 8, 8>("eight 16-bit samples");
  check_runs_reused<U16, U16, 9, 9>("nine 16-bit samples", false);
}
