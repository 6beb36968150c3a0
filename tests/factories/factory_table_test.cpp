// Every row of the table, over every input set, value and real it names, once with an observer
// that returns and once with the default one that throws. A refusal reports an error and hands
// out nothing; a link handed out reports no error while it is made, answers lines of at most its
// line size and no more lines than its header's height; and once the caller has ended what it
// owns, no link is left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

#include "factory_table.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/header.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"

namespace factories {
namespace {

constexpr std::int32_t kWidth = 45;
constexpr std::int32_t kHeight = 17;
// Past its height a lying source answers this many more lines at most, so that nothing hangs.
constexpr int kPastLines = 4096;

TavHeader header_of(Kind k) {
  TavHeader h;
  h.width = kWidth;
  h.height = kHeight;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.color_type = TavColorType::s_gray();
  switch (k) {
    case Kind::gray8: break;
    case Kind::gray16: h.bits_per_sample = 16; break;
    case Kind::rgb8:
      h.samples_per_pixel = 3;
      h.color_type = TavColorType::s_rgb();
      break;
    case Kind::ycbcr8:
      h.samples_per_pixel = 3;
      h.color_type = TavColorType::s_ycbcr();
      break;
    case Kind::lab8:
      h.samples_per_pixel = 3;
      h.color_type = TavColorType::itu_lab();
      break;
    case Kind::cmyk8:
      h.samples_per_pixel = 4;
      h.color_type = TavColorType::s_cmyk();
      break;
    case Kind::bits1: h.bits_per_sample = 1; break;
    case Kind::runs:
      h.bits_per_sample = 1;
      h.encode_type = kTavRLE;
      h.color_type = TavColorType::default_gray_reverse();
      break;
    case Kind::mmr:
      h.bits_per_sample = 1;
      h.encode_type = kTavMMR;
      h.color_type = TavColorType::default_gray_reverse();
      break;
    case Kind::labels32:
      h.bits_per_sample = 32;
      h.color_type = TavColorType::unknown();
      break;
    case Kind::runs_n:
      h.bits_per_sample = 32;
      h.encode_type = kTavRLEValued;
      h.color_type = TavColorType::unknown();
      break;
    case Kind::cmap8: {
      auto* map = new TavColormapUInt8x3(256);
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) map->set(i, c, (i * (c + 3)) & 0xFF);
      h.colormap = TavCountedPtr<TavColormap>(map);
      h.color_type = TavColorType::s_rgb();
      break;
    }
    case Kind::float32:
      h.bits_per_sample = 32;
      h.sample_format = 3;
      break;
    case Kind::no_lines: h.height = 0; break;
    case Kind::no_width: h.width = 0; break;
  }
  return h;
}

const char* name_of(Kind k) {
  static const char* const names[] = {"gray8", "gray16",   "rgb8",   "ycbcr8", "lab8",    "cmyk8",    "bits1",   "runs",
                                      "mmr",   "labels32", "runs_n", "cmap8",  "float32", "no_lines", "no_width"};
  return names[static_cast<int>(k)];
}

// Lines of a kind: raw patterns, run lists of two runs, or code bytes. Counts its lines.
class KindSource : public TavRead {
 public:
  static KindSource* create(const Input& in, std::shared_ptr<bool> freed) {
    TavHolder<TavRoot> holder(new KindSource(in, std::move(freed)));
    return static_cast<KindSource*>(tav_create_end(holder));
  }
  void header(TavHeader& out) const override { out = header_; }
  int line_size() const override { return size_; }
  int read(std::uint8_t* line) override {
    const int limit = header_.height + (past_ ? kPastLines : 0);
    if (next_ >= limit) return 0;
    const int y = next_++;
    if (header_.encode_type == kTavRLE || header_.encode_type == kTavRLEValued) return runs(line, y);
    for (int x = 0; x < size_; ++x) line[x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
    if (header_.sample_format == 3) {
      for (int x = 0; x + 4 <= size_; x += 4) {
        const float v = static_cast<float>((x + y) % 17) / 17.0f;
        std::memcpy(line + x, &v, 4);
      }
    }
    return size_;
  }
  void reset() override { next_ = 0; }
  ~KindSource() override { *freed_ = true; }

 private:
  KindSource(const Input& in, std::shared_ptr<bool> freed)
      : header_(header_of(in.kind)), past_(in.past_height), freed_(std::move(freed)) {
    if (header_.encode_type == kTavRLE)
      size_ = ((header_.width + 1) / 2) * 8 + 8;
    else if (header_.encode_type == kTavRLEValued)
      size_ = ((header_.width + 1) / 2) * 12 + 12;
    else if (header_.encode_type != kTavRaw)
      size_ = 64;
    else
      size_ = static_cast<int>(header_.raw_line_bytes());
  }
  int runs(std::uint8_t* line, int y) const {
    const bool valued = header_.encode_type == kTavRLEValued;
    std::vector<std::int32_t> words;
    const auto run = [&](std::int32_t a, std::int32_t b, std::int32_t v) {
      if (valued) words.push_back(v);
      words.push_back(a);
      words.push_back(b);
    };
    if (header_.width > 30) {
      run(y % 5, y % 5 + 3, 1);
      run(20, 30, 2);
    }
    run(-1, -1, 0);
    std::memcpy(line, words.data(), words.size() * 4);
    return static_cast<int>(words.size() * 4);
  }

  TavHeader header_;
  int size_ = 0;
  bool past_;
  int next_ = 0;
  std::shared_ptr<bool> freed_;
};

std::string describe(const Row& row, const std::vector<Input>& inputs, std::int64_t value, double real, bool throwing) {
  std::ostringstream s;
  s << row.factory << " " << row.form << " over (";
  for (std::size_t i = 0; i < inputs.size(); ++i)
    s << (i ? ", " : "") << name_of(inputs[i].kind) << (inputs[i].past_height ? "+past" : "");
  s << ") value " << value << " real " << real << (throwing ? ", throwing observer" : ", returning observer");
  return s.str();
}

bool has_error(const std::vector<tavtest::Report>& reports) {
  return std::any_of(reports.begin(), reports.end(), [](const tavtest::Report& r) { return r.code <= 0; });
}

std::string reports_text(const std::vector<tavtest::Report>& reports) {
  std::string s;
  for (const auto& r : reports) s += " [" + std::to_string(r.code) + " " + r.text + "]";
  return s;
}

// Reads a link handed out as a consumer would, and answers what is wrong with its lines. Over
// inputs that go on past their height a link may pass on what they offer (allowance), but never
// runs away on its own.
std::string judge_lines(TavRoot* link, std::int64_t allowance) {
  TavRead* r = tav_as_read(link);
  const TavHeader h(link);
  if (!r) {
    TavWrite* w = dynamic_cast<TavWrite*>(link);
    if (!w) return {};
    // Coded input is written a piece at a time, not a line.
    const bool lines = h.encode_type == kTavRaw || h.encode_type == kTavRLE || h.encode_type == kTavRLEValued;
    std::int64_t written = 0;
    const std::int64_t cap = std::min<std::int64_t>(std::max(h.height, 0), 4096) + allowance + 1;
    while (written < cap && w->write()) ++written;
    if (lines && h.height >= 0 && h.height <= 4096 && written > h.height + allowance)
      return "wrote " + std::to_string(written) + " lines where the header says " + std::to_string(h.height);
    return {};
  }
  const int size = r->line_size();
  const std::int64_t raw = h.raw_line_bytes();
  const bool lines = h.encode_type == kTavRaw || h.encode_type == kTavRLE || h.encode_type == kTavRLEValued;
  if (size < 0) return "line size " + std::to_string(size);
  if (h.encode_type == kTavRaw && h.height > 0 && raw > 0 && size < raw)
    return "line size " + std::to_string(size) + " below the header's line of " + std::to_string(raw);
  if (h.height > 0 && h.width > 0 && size == 0) return "line size 0 for an image of lines";
  if (size > (1 << 24)) return {};  // a legitimately huge line is not read here
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(size, 1)));
  const std::int64_t height = std::max(h.height, 0);
  const std::int64_t cap = lines ? std::min<std::int64_t>(height, 20000) + allowance + 1 : 20000;
  std::int64_t got = 0;
  while (got < cap) {
    const int n = r->read(line.data());
    if (n <= 0) break;
    if (n > size) return "read answered " + std::to_string(n) + " bytes for a line size of " + std::to_string(size);
    ++got;
  }
  if (lines && height <= 20000 && got > height + allowance)
    return "handed out " + std::to_string(got) + " lines where the header's height is " + std::to_string(height);
  return {};
}

struct Outcome {
  std::string fault;  // empty when the call was sound
  bool made = false;  // something was handed out
};

Outcome run_one(const Row& row, const std::vector<Input>& inputs, std::int64_t value, double real, int variant,
                bool throwing) {
  Outcome out;
  const std::int64_t live = TavRoot::live_count();
  std::vector<std::shared_ptr<bool>> freed;
  Call call;
  call.value = value;
  call.real = real;
  call.variant = variant;
  for (const Input& in : inputs) {
    freed.push_back(std::make_shared<bool>(false));
    call.links.push_back(KindSource::create(in, freed.back()));
  }
  Product made;
  bool raised = false;
  std::vector<tavtest::Report> reports;
  {
    tavtest::StatusScope scope(!throwing);
    try {
      made = row.call(call);
    } catch (const TavStatus&) {
      raised = true;
    }
    reports = scope.messager.reports;
  }
  if (made.not_called) {
    for (std::size_t i = 0; i < call.links.size(); ++i)
      if (!*freed[i]) call.links[i]->end();
    return out;
  }
  const bool error = has_error(reports);
  const bool nothing = made.empty();
  out.made = !nothing;
  const bool any_null = std::find(made.links.begin(), made.links.end(), nullptr) != made.links.end();
  if (raised && !nothing) out.fault = "raised and handed out a result";
  if (!raised && error && !nothing) out.fault = "reported an error and handed out a result:" + reports_text(reports);
  if (!error && nothing && !(row.quiet_null && row.quiet_null(call))) out.fault = "handed out nothing without an error";
  if (!nothing && any_null) out.fault = "handed out a list with a null entry";
  if (row.expect == Expect::refuse) {
    if (!nothing) out.fault = "made what it should refuse with " + std::to_string(row.code);
    const bool coded =
        std::any_of(reports.begin(), reports.end(), [&](const tavtest::Report& r) { return r.code == row.code; });
    if (!coded) out.fault = "did not report " + std::to_string(row.code) + ":" + reports_text(reports);
  }
  // What was handed out is read, then ended; a refusal leaves the inputs to the caller.
  if (out.fault.empty() && !nothing && !throwing) {
    tavtest::StatusScope quiet(true);
    for (TavRoot* link : made.links) {
      const auto lying = std::count_if(inputs.begin(), inputs.end(), [](const Input& in) { return in.past_height; });
      if (const std::string f = judge_lines(link, lying * kPastLines); !f.empty()) {
        out.fault = f;
        break;
      }
    }
  }
  {
    tavtest::StatusScope quiet(true);
    if (!any_null || nothing)
      for (TavRoot* link : made.links) {
        // A link handed back unchanged is ended once.
        const bool repeated = std::count(made.links.begin(), made.links.end(), link) > 1;
        if (link && !repeated) link->end();
      }
    if (made.release_other) made.release_other();
    for (std::size_t i = 0; i < call.links.size(); ++i)
      if (!*freed[i]) call.links[i]->end();
  }
  if (out.fault.empty() && TavRoot::live_count() != live)
    out.fault = "left " + std::to_string(TavRoot::live_count() - live) + " links alive";
  return out;
}

class FactoryTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FactoryTable, RefusesWhatItCannotTakeAndHandsOutNoMoreThanItsHeader) {
  const Row& row = rows()[GetParam()];
  int calls = 0, faults = 0, made = 0;
  for (const auto& inputs : row.inputs)
    for (std::int64_t value : row.values)
      for (double real : row.reals)
        for (int variant = 0; variant < row.variants; ++variant)
          for (bool throwing : {false, true}) {
            const std::int64_t before = TavRoot::live_count();
            const Outcome o = run_one(row, inputs, value, real, variant, throwing);
            ++calls;
            made += o.made ? 1 : 0;
            EXPECT_TRUE(o.fault.empty()) << describe(row, inputs, value, real, throwing) << " variant " << variant
                                         << ": " << o.fault;
            if (!o.fault.empty() && ++faults == 4) return;  // enough to see the class
            if (TavRoot::live_count() != before) return;    // the rest would only repeat it
          }
  EXPECT_GT(calls, 0);
  // How many calls made something, for a reader of the results: a row that only ever refuses
  // tests its refusals alone.
  RecordProperty("made", made);
  RecordProperty("calls", calls);
}

std::string row_name(const ::testing::TestParamInfo<std::size_t>& info) {
  const Row& row = rows()[info.param];
  std::string name = row.factory + "_" + row.form + "_" + std::to_string(info.param);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<std::size_t> row_indices() {
  std::vector<std::size_t> v(rows().size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i;
  return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, FactoryTable, ::testing::ValuesIn(row_indices()), row_name);

}  // namespace
}  // namespace factories
