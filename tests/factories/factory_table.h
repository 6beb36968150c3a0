// The table every public factory is tried against: inputs of the wrong kind, extreme sizes and
// counts, non-numbers. A row names the factory (its class, as the header declares it) and calls
// it over the inputs it is given; the judge checks what came back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/core/link.h"
#include "tav/core/storage.h"

namespace factories {

// The kinds of input link a caller can get wrong.
enum class Kind {
  gray8,
  gray16,
  rgb8,
  ycbcr8,
  lab8,
  cmyk8,
  bits1,
  runs,      // run lists of a 1-bit image
  mmr,       // 1-bit lines labelled MMR-coded
  labels32,  // 32-bit label image
  runs_n,    // run lists whose runs carry a 32-bit value
  cmap8,     // 8-bit indices with an RGB colormap
  float32,
  no_lines,  // gray8 of width 45 and no lines
  no_width,  // gray8 of no width
};

struct Input {
  Kind kind = Kind::gray8;
  bool past_height = false;  // goes on answering lines past its header's height
};

// What a factory handed out: its links (a list factory's entries, nulls kept), and for a factory
// of something that is not a link, whether it made one and how to let it go.
struct Product {
  std::vector<TavRoot*> links;
  bool other = false;
  bool not_called = false;  // the row has no call to make of these arguments
  std::function<void()> release_other;

  static Product of(TavRoot* link) {
    Product p;
    if (link) p.links.push_back(link);
    return p;
  }
  static Product of(const std::vector<TavRoot*>& list) {
    Product p;
    p.links = list;
    return p;
  }
  template <class T>
  static Product of_object(T* object, std::function<void(T*)> release) {
    Product p;
    p.other = object != nullptr;
    if (object) p.release_other = [object, release] { release(object); };
    return p;
  }
  bool empty() const { return links.empty() && !other; }
  static Product none() {
    Product p;
    p.not_called = true;
    return p;
  }
};

// What a row's call is given: its input links, in order, and a value for the rows of numbers.
struct Call {
  std::vector<TavRoot*> links;
  std::int64_t value = 0;
  double real = 0;
  int variant = 0;
};

enum class Expect {
  judge,   // refused with an error, or made and consistent
  refuse,  // refused with the row's code
};

struct Row {
  std::string factory;                     // the class whose create is called
  std::string form;                        // what the call is
  std::vector<std::vector<Input>> inputs;  // one call per input set ({} for a call without links)
  std::vector<std::int64_t> values{0};     // one call per value as well
  std::vector<double> reals{0.0};          // and per real
  int variants = 1;                        // and per variant the row's call tells apart
  std::function<Product(const Call&)> call;
  Expect expect = Expect::judge;
  int code = 0;
  // The calls that may hand out nothing and say nothing (a probe that finds no format).
  std::function<bool(const Call&)> quiet_null;
};

// A row of the call f over inputs.
Row make_row(std::string factory, std::string form, std::vector<std::vector<Input>> inputs,
             std::function<Product(const Call&)> f = {});

// A reader made over a storage of the given bytes; the storage is freed after the links, and also
// when the call raises.
Product over_storage(std::vector<std::uint8_t> bytes, const std::function<TavRoot*(InputStorage*)>& make);

// Every row of the table.
const std::vector<Row>& rows();

// Sets of inputs: every kind alone (and those that go on past their height); pairs and triples
// of a good kind beside every kind, in both places.
std::vector<std::vector<Input>> each_kind();
std::vector<std::vector<Input>> pairs_with(Kind good);
std::vector<std::vector<Input>> triples_with(Kind good);
std::vector<std::vector<Input>> just(std::vector<Kind> kinds);

// Extreme counts and sizes, and non-numbers.
const std::vector<std::int64_t>& extreme_values();
const std::vector<double>& extreme_reals();

// Rows of the common shapes.
using One = std::function<TavRoot*(TavRoot*)>;
using OneValue = std::function<TavRoot*(TavRoot*, std::int64_t)>;
using OneReal = std::function<TavRoot*(TavRoot*, double)>;
using Many = std::function<TavRoot*(const std::vector<TavRoot*>&)>;
using ManyValue = std::function<TavRoot*(const std::vector<TavRoot*>&, std::int64_t)>;
using OneList = std::function<std::vector<TavRoot*>(TavRoot*)>;
using OneListValue = std::function<std::vector<TavRoot*>(TavRoot*, std::int64_t)>;

// Over every kind; with values, over the kinds given and the extreme values.
Row one(std::string factory, std::string form, One f);
Row one_value(std::string factory, std::string form, std::vector<Kind> kinds, OneValue f);
Row one_real(std::string factory, std::string form, std::vector<Kind> kinds, OneReal f);
Row one_list(std::string factory, std::string form, OneList f);
Row one_list_value(std::string factory, std::string form, std::vector<Kind> kinds, OneListValue f);
// Over each pair (or triple) with a good kind; the links in one list.
Row many(std::string factory, std::string form, int count, Kind good, Many f);
Row many_value(std::string factory, std::string form, int count, Kind good, ManyValue f);
// The same call expected to refuse with code over the inputs given.
Row refusal(std::string factory, std::string form, std::vector<std::vector<Input>> inputs, int code,
            std::function<Product(const Call&)> f);

void add_core_rows(std::vector<Row>& rows);
void add_pixel_rows(std::vector<Row>& rows);
void add_geometry_rows(std::vector<Row>& rows);
void add_color_rows(std::vector<Row>& rows);
void add_codec_rows(std::vector<Row>& rows);
void add_mrc_rows(std::vector<Row>& rows);
void add_formats_rows(std::vector<Row>& rows);
void add_tiff_rows(std::vector<Row>& rows);

}  // namespace factories
