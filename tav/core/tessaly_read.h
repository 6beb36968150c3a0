// Pull readers over codec instances: links whose lines come from a reading node, and the record
// through which such a node pulls the lines of the reader's own source link.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "tav/core/tessaly.h"
#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/read_raw.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

// A link whose lines come from a reading node. Its TavInstanceTessaly base is the upstream node a
// procedural module can pull the source link's lines from.
class TavReadTessaly : public TavRead, public TavInstanceTessaly {
 public:
  void header(TavHeader& out) const override;
  // One line from the node, line_size bytes; 0 after the header's height or a failing node (a
  // node that failed to open is reported at every read).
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

  // Makes the node. A node that failed to open is reported here: it describes no image, and
  // the reader would look like an empty one.
  bool initiate() override {
    node_ = creator_.create(instance(), argument_);
    if (node_ && node_->status < 1) {
      tav_report(node_->status, "TavReadTessalyCreator::initiate()");
      return false;
    }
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
    if (!node_) tav_report(tav::kNoMemory, "TavReadTessalyCreator::reset()");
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

// A reader whose node decodes bytes of a storage, from the storage's position when the reader is
// made to its end. Derived readers make the node in create_instance, reading from stream().
class TavReadRasterTessaly : public TavReadTessaly {
 public:
  bool initiate() override { return init(); }
  // Exactly the header's height in lines. Once the node fails, every later line is delivered as
  // zeros and reported (a negative node status as warning 4, 0 as an error), unless the node
  // says that lines follow bad data.
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  // Back to the window's start with a new node; the description stays.
  void reset() override { init(); }

  std::int32_t lines_left() const { return lines_left_; }
  std::int32_t last_status() const { return last_status_; }
  NestedInputStorage* nested() { return &nested_; }

 protected:
  explicit TavReadRasterTessaly(InputStorage* storage);
  ~TavReadRasterTessaly() override;

  // A reading node over stream() from its start; an error node or null when it cannot be made.
  virtual TessalyNode* create_instance() = 0;
  // Whether the node still hands out good lines after a line with bad data (-3): it is then asked
  // for every line, the failed ones delivered as zeros with warning 4.
  virtual bool lines_follow_bad_data() const { return false; }
  // The stream over the window, made on first use; null when it cannot be allocated.
  LorvenaStream* stream();
  // Rewinds the window and makes a new node.
  bool init();

 private:
  LorvenaStream* stream_ = nullptr;
  std::int32_t lines_left_ = 0;
  std::int32_t last_status_ = tav::kOk;
  InputStorage* storage_;
  NestedInputStorage nested_;
  ReadAheadInput ahead_;  // over the window, unless the storage reads cheaply by itself
};

// Decodes a link of coded bytes with a reader that expects a storage: copies all the bytes into an
// output storage (the caller's, or memory), and opens the reader over them through the creator:
//   Reader* Creator::create(InputStorage* input) const
// The source link is ended once its bytes have all been taken, whether or not the reader opens.
template <class Reader>
class TavReadProcessBridge {
 public:
  template <class Creator>
  static TavInputOwningRead<Reader>* create(TavRoot* source, const Creator& creator, OutputStorage* output);
  // create with the instance's default creator and no output storage; defined with each reader.
  static TavInputOwningRead<Reader>* create_default(TavRoot* source);
};

template <class Reader>
template <class Creator>
TavInputOwningRead<Reader>* TavReadProcessBridge<Reader>::create(TavRoot* source, const Creator& creator,
                                                                 OutputStorage* output) {
  static constexpr const char* kText = "TavReadProcessBridge<Reader>::create()";
  TavRead* in = tav_as_read(source);
  if (!in) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  TavBuffer<std::uint8_t> line;
  const int size = in->line_size();
  if (!line.allocate(size > 0 ? size : 0, kText)) return nullptr;
  TavHolder<MemoryOutputStorage> memory;
  if (!output) {
    memory = TavHolder<MemoryOutputStorage>(new (std::nothrow) MemoryOutputStorage(8192));
    if (!memory) {
      tav_report(tav::kNoMemory, kText);
      return nullptr;
    }
    output = memory.get();
  }
  for (int n; (n = in->read(line.data())) > 0;) {
    if (output->write(line.data(), n) < n) {
      tav_report(tav::kIOFailure, kText);
      return nullptr;
    }
  }
  TavHolder<InputStorage> input(output->to_input());
  if (!input) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  TavHolder<TavRoot> taken(source);  // ended on every path from here on
  TavInputOwningRead<Reader>* wrapped = nullptr;
  Reader* reader = creator.create(input.get());
  if (reader) {
    TavInputOwningRead<Reader>* made = nullptr;
    {
      TavCreateGuard guard(reader);
      made = new (std::nothrow) TavInputOwningRead<Reader>(reader, input.get());
      wrapped = tav_create_end(made, guard);
    }
    if (wrapped) {
      input.release();
    } else {
      // A wrapper that failed is ended already; the reader is over the input, which goes now.
      reader->end();
    }
  }
  taken.reset();
  if (!reader) tav_report(tav::kNoMemory, "tav_create_end()");
  return wrapped;
}
