// Filters that drop labels of a 32-bit label image by the records of a labelling (too small, or
// too thin to hold a solid square), keeping or renumbering the survivors with the record list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/projection.h"

// Common base: the caller's records (entry i for label i) and the table old label -> new label.
class TavRemoveLabel : public TavProcess {
 public:
  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int line_size() const override { return line_size_; }

 protected:
  TavRemoveLabel(TavRead* input, std::vector<TavLabelRectInfo*>* rects, bool renumber)
      : TavProcess(input), rects_(rects), renumber_(renumber) {}

  // Label i keeps i when its record has pixels, else 0.
  bool make_table();
  // Kept labels become 1, 2, ... and their records move down; the list is cut to k + 1 entries.
  bool make_table_renumber();
  bool build_table() { return renumber_ ? make_table_renumber() : make_table(); }
  // table[label]; a label past the list is dropped.
  std::uint32_t mapped(std::uint32_t label) const { return label < table_size_ ? table_[label] : 0; }
  static void drop(TavLabelRectInfo& r) { r = TavLabelRectInfo{0, 0, 0, 0, 0}; }

  std::vector<TavLabelRectInfo*>* rects_;
  bool renumber_;
  TavBuffer<std::uint32_t> table_;
  std::uint32_t table_size_ = 0;
  TavHeader header_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t line_size_ = 0;
  std::int32_t position_ = 0;
};

// The size rule's thresholds.
struct TavAreaLimits {
  std::uint32_t min_count;
  std::uint32_t min_width;
  std::uint32_t min_height;
};

// Drops labels by the size rule, or those whose record the caller has cleared, rewriting each row
// as it streams through (only inside the range's spans when one is given).
class TavRemoveArea final : public TavRemoveLabel {
 public:
  static TavRoot* create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, const TavAreaLimits* limits,
                         int renumber, TavRectangleRange* range);
  static TavRoot* create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, int renumber,
                         TavRectangleRange* range);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;

 private:
  TavRemoveArea(TavRead* input, std::vector<TavLabelRectInfo*>* rects, const TavAreaLimits* limits, bool renumber,
                const TavRectangleRange* range)
      : TavRemoveLabel(input, rects, renumber),
        limits_(limits ? std::optional(*limits) : std::nullopt),
        caller_range_(range) {}
  static TavRoot* make(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, const TavAreaLimits* limits,
                       int renumber, TavRectangleRange* range);

  std::optional<TavAreaLimits> limits_;
  const TavRectangleRange* caller_range_;
  std::optional<TavRectangleRange> range_;
};

// Drops the labels that hold no solid block of 2h + 1 rows by 2h columns (h = width / 2); reads
// the whole image in initiate, holds it as runs of equal labels and serves it from them.
class TavRemoveThinLine final : public TavRemoveLabel {
 public:
  static TavRoot* create(TavRoot* labels, std::vector<TavLabelRectInfo*>* rects, unsigned int width, int renumber);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { position_ = 0; }

 private:
  TavRemoveThinLine(TavRead* input, std::vector<TavLabelRectInfo*>* rects, unsigned int width, bool renumber)
      : TavRemoveLabel(input, rects, renumber), h_(width / 2) {}
  bool make_check();
  bool holds_square(std::uint32_t label, const TavLabelRectInfo& r);

  std::uint32_t h_;
  // Row y's runs of equal non-zero labels are runs_[row_start_[y] .. row_start_[y + 1]).
  std::vector<tav::detail::LabelRun> runs_;
  std::vector<std::size_t> row_start_;
  TavBuffer<std::uint32_t> row_;  // one row of labels, read or written
  TavBuffer<std::uint8_t> flags_;
  TavBuffer<std::uint32_t> column_runs_;  // scratch of holds_square
};
