// Quarter turns of run-list images without expanding them: the runs of every output line are
// collected while the source is read once, then the source is let go.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/header.h"
#include "tav/core/link.h"

// One output line under construction: its runs as pairs of ints, and the run being extended.
class EdgeVector {
 public:
  EdgeVector() = default;
  EdgeVector(const EdgeVector&) = delete;
  EdgeVector& operator=(const EdgeVector&) = delete;

  // Appends the pair; false after a report when the storage cannot grow (the pair is dropped).
  bool push(std::int32_t first, std::int32_t last);

  std::int32_t count = 0;  // ints stored, two per run
  bool open = false;       // a run is being extended
  std::int32_t start = 0;
  std::int32_t end = 0;
  TavBuffer<std::int32_t> storage;
  std::int32_t capacity = 0;  // ints
};

class TavEdgeList {
 public:
  // vectors is null after a report when the array cannot be allocated.
  explicit TavEdgeList(std::int32_t n);
  ~TavEdgeList() { delete[] vectors; }
  TavEdgeList(const TavEdgeList&) = delete;
  TavEdgeList& operator=(const TavEdgeList&) = delete;

  std::int32_t size = 0;
  EdgeVector* vectors = nullptr;  // owned
};

class TavRotate90RLE : public TavProcess {
 public:
  // The rotated link, the link itself for angle 0 (null included), or null after a report.
  static TavRoot* create(TavRoot* link, int angle);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* dst) override;
  int skip(int n) override;
  void reset() override { position_ = 0; }
  // The run-list buffer size for the output width.
  int line_size() const override;

 protected:
  TavRotate90RLE(TavRead* input, std::int32_t angle);
  ~TavRotate90RLE() override;

 private:
  // Vertical runs of every source column, column x into vector x (90) or W - 1 - x (270).
  bool collect_columns(bool mirrored, const char* text);
  bool rotate90();
  bool rotate180();
  bool rotate270();
  // Reverses every vector and maps each pair (s, e) to (n - 1 - e, n - 1 - s).
  void flip_vectors(std::int32_t n);

  TavHeader source_header_;
  std::int32_t out_width_ = 0;
  std::int32_t out_height_ = 0;
  std::int32_t angle_;
  std::uint32_t position_ = 0;
  TavEdgeList* edges_ = nullptr;  // owned
};
