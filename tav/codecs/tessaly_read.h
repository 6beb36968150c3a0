// Pull readers over codec instances: links whose lines come from a reading node, and the record
// through which such a node pulls the lines of the reader's own source link.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "tav/codecs/tessaly.h"
#include "tav/core/link.h"
#include "tav/core/status.h"

// A link whose lines come from a reading node. Its TavInstanceTessaly base is the upstream node a
// procedural module can pull the source link's lines from.
class TavReadTessaly : public TavRead, public TavInstanceTessaly {
 public:
  void header(TavHeader& out) const override;
  // One line from the node, line_size bytes; 0 after the header's height or a failing node.
  int read(std::uint8_t* line) override;
  // A plain reader cannot go back: -5, nothing changes.
  void reset() override;
  int line_size() const override;
  bool initiate() override { return true; }

  TessalyNode* node() const { return node_; }
  std::int32_t lines_read() const { return lines_read_; }
  TavInstanceTessaly* instance() { return this; }
  // The source link, or null for a reader over a storage.
  TavRead* source() const { return tav_as_read(first_upstream()); }

 protected:
  TavReadTessaly();
  explicit TavReadTessaly(TavRead* source);
  ~TavReadTessaly() override;

  // Asks the node for its description once per node life and makes it this reader's header.
  void fetch_info() const;
  // Frees the node through its own entry.
  void free_node();

  TessalyNode* node_ = nullptr;
  mutable bool info_fetched_ = false;
  std::int32_t lines_read_ = 0;
  mutable TavHeaderTessaly header_tessaly_;

 private:
  void fill_instance();
  static TavReadTessaly* of(TessalyNode* instance);
  static std::int32_t instance_header(TessalyNode* instance, TessalyImageInfo* out);
  static std::int32_t instance_read(TessalyNode* instance, std::uint8_t* buffer);
  static std::int32_t instance_reset(TessalyNode* instance);

  // The source's description handed to the node; kept here so that its palette outlives the call.
  TavHeaderTessaly source_header_;
};

// A reader over a source link whose node a creator makes from the reader's instance:
//   TessalyNode* Creator::create(TavInstanceTessaly* instance, Arg& argument)
// Arg's member `owned` points to an array made with new[] (or is null); the reader takes it over
// from the caller and frees it when it ends, after the node.
template <class Creator, class Arg>
class TavReadTessalyCreator : public TavReadTessaly {
 public:
  TavReadTessalyCreator(TavRead* source, Creator creator, Arg& argument)
      : TavReadTessaly(source), creator_(std::move(creator)), argument_(argument) {
    argument.owned = nullptr;
  }

  // Makes the node; its status is looked at only when lines are read.
  bool initiate() override {
    node_ = creator_.create(instance(), argument_);
    return node_ != nullptr;
  }

  // Frees the node (which lets its upstream instance go back to the start), resets the source
  // and makes the node again. When that fails nothing more is delivered.
  void reset() override {
    free_node();
    info_fetched_ = false;
    lines_read_ = 0;
    if (TavRead* s = source()) s->reset();
    node_ = creator_.create(instance(), argument_);
    if (!node_) tav_report(-1, "TavReadTessalyCreator::reset()");
  }

  const Creator& creator() const { return creator_; }
  const Arg& argument() const { return argument_; }

 protected:
  ~TavReadTessalyCreator() override {
    free_node();
    delete[] argument_.owned;
  }

 private:
  Creator creator_;
  Arg argument_;
};
