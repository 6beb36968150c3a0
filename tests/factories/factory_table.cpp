/*
 * Supplies the input sets, extreme numbers and row builders from which the table of factory calls
 * is put together. A builder chooses the inputs and any numbers to try, then wraps the caller's
 * function so that it takes its arguments from a Call and returns its links as a Product. Nothing
 * is called while a row is built; the row carries the function for later. rows() gathers the rows
 * of all groups once and hands out the same table from then on.
 */
#include "factory_table.h"

#include <cmath>
#include <limits>

#include "tav/core/memory_storage.h"

namespace factories {

namespace {

// The set builders below loop over this array, not over the enum, so a new Kind is tried by them
// once it is added here too.
constexpr Kind kAllKinds[] = {Kind::gray8,  Kind::gray16, Kind::rgb8,    Kind::ycbcr8,   Kind::lab8,
                              Kind::cmyk8,  Kind::bits1,  Kind::runs,    Kind::mmr,      Kind::labels32,
                              Kind::runs_n, Kind::cmap8,  Kind::float32, Kind::no_lines, Kind::no_width};

}  // namespace

// Gives 22 sets of one link: the 15 kinds as they are, then 7 of them again with lines past their
// height.
std::vector<std::vector<Input>> each_kind() {
  std::vector<std::vector<Input>> sets;
  for (Kind k : kAllKinds) sets.push_back({{k, false}});
  for (Kind k : {Kind::gray8, Kind::bits1, Kind::runs, Kind::rgb8, Kind::ycbcr8, Kind::lab8, Kind::labels32})
    sets.push_back({{k, true}});
  return sets;
}

// Gives 30 sets: two with the good kind in both places, then two for each of the 14 other kinds.
// The good kind is skipped in the loop because its pair is already there.
std::vector<std::vector<Input>> pairs_with(Kind good) {
  std::vector<std::vector<Input>> sets;
  sets.push_back({{good, false}, {good, false}});
  sets.push_back({{good, true}, {good, true}});
  for (Kind k : kAllKinds) {
    if (k == good) continue;
    sets.push_back({{good, false}, {k, false}});
    sets.push_back({{k, false}, {good, false}});
  }
  return sets;
}

// The other kind takes each of the three places in turn, which gives 2 + 14 * 3 = 44 sets.
std::vector<std::vector<Input>> triples_with(Kind good) {
  std::vector<std::vector<Input>> sets;
  sets.push_back({{good, false}, {good, false}, {good, false}});
  sets.push_back({{good, true}, {good, true}, {good, true}});
  for (Kind k : kAllKinds) {
    if (k == good) continue;
    sets.push_back({{k, false}, {good, false}, {good, false}});
    sets.push_back({{good, false}, {k, false}, {good, false}});
    sets.push_back({{good, false}, {good, false}, {k, false}});
  }
  return sets;
}

std::vector<std::vector<Input>> just(std::vector<Kind> kinds) {
  std::vector<std::vector<Input>> sets;
  for (Kind k : kinds) sets.push_back({{k, false}});
  return sets;
}

// The values are 64-bit so that a factory's narrowing is tried as well: the largest uint32_t,
// 4294967295, becomes -1 when cut to 32 bits.
const std::vector<std::int64_t>& extreme_values() {
  static const std::vector<std::int64_t> v = {0,
                                              1,
                                              -1,
                                              2,
                                              std::numeric_limits<std::int32_t>::max(),
                                              std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::uint32_t>::max(),
                                              std::numeric_limits<std::int64_t>::max()};
  return v;
}

const std::vector<double>& extreme_reals() {
  static const std::vector<double> v = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        0.0,
                                        -1.0,
                                        1e300,
                                        1.0};
  return v;
}

// Fields not set here keep the defaults of Row: one value of 0, one real of 0.0 and one variant,
// hence one call per input set.
Row make_row(std::string factory, std::string form, std::vector<std::vector<Input>> inputs,
             std::function<Product(const Call&)> f) {
  Row r;
  r.factory = std::move(factory);
  r.form = std::move(form);
  r.inputs = std::move(inputs);
  r.call = std::move(f);
  return r;
}

// The storage is given a pointer into data, so both are held by shared pointers that the release
// function copies. If make raises, the local pointers free them on the way out.
Product over_storage(std::vector<std::uint8_t> bytes, const std::function<TavRoot*(InputStorage*)>& make) {
  auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  auto storage = std::make_shared<ByteArrayInputStorage>(data->data(), static_cast<std::int32_t>(data->size()));
  Product p = Product::of(make(storage.get()));
  // The storage goes before the bytes it was given. The lambda is mutable because reset changes
  // its captured copies. other stays false, so a null link still makes the product empty.
  p.release_other = [storage, data]() mutable {
    storage.reset();
    data.reset();
  };
  return p;
}

Row one(std::string factory, std::string form, One f) {
  Row r = make_row(std::move(factory), std::move(form), each_kind());
  // f is captured by value, since the row outlives this function. links[0] exists because each set
  // from each_kind holds one input.
  r.call = [f](const Call& c) { return Product::of(f(c.links[0])); };
  return r;
}

Row one_value(std::string factory, std::string form, std::vector<Kind> kinds, OneValue f) {
  Row r = make_row(std::move(factory), std::move(form), just(std::move(kinds)));
  r.values = extreme_values();
  r.call = [f](const Call& c) { return Product::of(f(c.links[0], c.value)); };
  return r;
}

Row one_real(std::string factory, std::string form, std::vector<Kind> kinds, OneReal f) {
  Row r = make_row(std::move(factory), std::move(form), just(std::move(kinds)));
  r.reals = extreme_reals();
  r.call = [f](const Call& c) { return Product::of(f(c.links[0], c.real)); };
  return r;
}

Row one_list(std::string factory, std::string form, OneList f) {
  Row r = make_row(std::move(factory), std::move(form), each_kind());
  r.call = [f](const Call& c) { return Product::of(f(c.links[0])); };
  return r;
}

Row one_list_value(std::string factory, std::string form, std::vector<Kind> kinds, OneListValue f) {
  Row r = make_row(std::move(factory), std::move(form), just(std::move(kinds)));
  r.values = extreme_values();
  r.call = [f](const Call& c) { return Product::of(f(c.links[0], c.value)); };
  return r;
}

// A count of 3 gives triples; any other count gives pairs.
Row many(std::string factory, std::string form, int count, Kind good, Many f) {
  Row r = make_row(std::move(factory), std::move(form), count == 3 ? triples_with(good) : pairs_with(good));
  r.call = [f](const Call& c) { return Product::of(f(c.links)); };
  return r;
}

// Here the links are all good and the number varies, so a refusal comes from the value: one input
// set with 8 extreme values makes 8 calls.
Row many_value(std::string factory, std::string form, int count, Kind good, ManyValue f) {
  std::vector<Input> same(static_cast<std::size_t>(count), Input{good, false});
  Row r = make_row(std::move(factory), std::move(form), {same});
  r.values = extreme_values();
  r.call = [f](const Call& c) { return Product::of(f(c.links, c.value)); };
  return r;
}

Row refusal(std::string factory, std::string form, std::vector<std::vector<Input>> inputs, int code,
            std::function<Product(const Call&)> f) {
  Row r = make_row(std::move(factory), std::move(form), std::move(inputs));
  r.call = std::move(f);
  r.expect = Expect::refuse;
  r.code = code;
  return r;
}

// The static is filled on the first call, so references to rows stay valid for the rest of the
// run. The order of the add calls is the order of the table.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = [] {
    std::vector<Row> v;
    add_core_rows(v);
    add_pixel_rows(v);
    add_geometry_rows(v);
    add_color_rows(v);
    add_codec_rows(v);
    add_mrc_rows(v);
    add_formats_rows(v);
    add_tiff_rows(v);
    return v;
  }();
  return all;
}

}  // namespace factories
