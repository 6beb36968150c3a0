// Links: the pull-driven stages every image operation is made of, and their release protocol.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/header.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

class TavRead;

// Base of every link. Links are never deleted by clients: they finish with end().
// A subclass that overrides end(TavRoot*) adds `using TavRoot::end;` so that end() stays visible.
class TavRoot {
 public:
  TavRoot(const TavRoot&) = delete;
  TavRoot& operator=(const TavRoot&) = delete;

  // Fills out with the description of this link's output lines.
  virtual void header(TavHeader& out) const = 0;
  // The release protocol; caller is a consumer, this link itself, or another link.
  virtual void end(TavRoot* caller);
  // The client's way to finish with a link. The whole teardown runs first; a status raised
  // on the way is raised again afterwards.
  virtual void end();
  // Prepares what read needs; the default has nothing to do.
  virtual bool initiate() { return true; }

  // Runs initiate the first time; later calls answer the first result again.
  bool initiate_once();
  // Lock commands of the creation protocol: 0 unlock, 1 lock, 2 defer end, 3 abandon.
  int lock(int command);

  // The first input, unchecked: null for a link without inputs.
  TavRoot* first_upstream() const { return upstream_.empty() ? nullptr : upstream_.front(); }
  const std::vector<TavRoot*>& upstream() const { return upstream_; }
  const std::vector<TavRoot*>& downstream() const { return downstream_; }
  const std::vector<TavRoot*>& holders() const { return holders_; }  // downstream links still holding this one
  const std::vector<TavRoot*>& held() const { return held_; }        // the upstream links this one still holds
  bool initiated() const { return initiated_; }
  std::int32_t lock_state() const { return lock_state_; }
  std::int32_t lock_count() const { return lock_count_; }

  // Links constructed and not yet freed, process-wide: tests check that chains free every link.
  static std::int64_t live_count();

 protected:
  TavRoot();
  explicit TavRoot(TavRoot* input);
  virtual ~TavRoot();

  // Makes input an input of this link (and this link a holder of input).
  void add_upstream(TavRoot* input);
  // Lets go of every input, last first. Links that read their whole input in initiate use it.
  void end_upstream();
  // Ends the links built on this one: first those that do not hold it, then its holders, last first.
  void end_downstream();

  // For end(TavRoot*) overrides: runs a step that may report. While an end is in progress a raised
  // status is kept and the teardown goes on; the outermost end raises the first one afterwards.
  template <class F>
  static void end_step(F&& step) {
    try {
      step();
    } catch (const TavStatus& s) {
      if (!keep_status(s.code)) throw;
    }
  }

 private:
  friend class TavLinkProtocol;

  // False when no protocol call is running (the status must then be raised at once).
  static bool keep_status(std::int32_t code);

  bool initiated_ = false;
  bool initiate_result_ = false;
  bool dead_ = false;  // spliced out; freed when the outermost protocol call returns
  std::int32_t lock_count_ = 0;
  std::int32_t lock_state_ = 0;  // 0 free, 1 locked, 2 end deferred, 3 abandoned
  std::vector<TavRoot*> upstream_;
  std::vector<TavRoot*> downstream_;
  std::vector<TavRoot*> holders_;
  std::vector<TavRoot*> held_;
};

// A link that delivers lines.
class TavRead : public TavRoot {
 public:
  // Writes the next line (line_size bytes of room) and answers its byte count; 0 at the end or after a failure.
  virtual int read(std::uint8_t* line) = 0;
  // Passes over up to n lines; answers how many were passed.
  virtual int skip(int n);
  // Goes back to the first line.
  virtual void reset() = 0;
  // Bytes the caller must provide for one read: 1024 for coded lines, else the raw line bytes.
  virtual int line_size() const;

 protected:
  TavRead() = default;
  explicit TavRead(TavRoot* input) : TavRoot(input) {}
  ~TavRead() override;

 private:
  TavBuffer<std::uint8_t> skip_buffer_;  // made on the first default skip
};

// A link over one input.
class TavProcess : public TavRead {
 public:
  // The input, or null when it has none (after end_upstream in initiate, for instance).
  TavRead* source() const { return static_cast<TavRead*>(first_upstream()); }

 protected:
  explicit TavProcess(TavRead* input) : TavRead(input) {}
};

// A link over several inputs, added in order.
class TavCompose : public TavRead {
 public:
  // The first input's description unless a subclass says otherwise.
  void header(TavHeader& out) const override;
  TavRead* input(std::size_t i) const { return static_cast<TavRead*>(upstream()[i]); }
  std::size_t inputs() const { return upstream().size(); }

 protected:
  TavCompose() = default;
  void add_input(TavRead* input) { add_upstream(input); }
};

// Passes every operation through to its input unless a subclass overrides it.
class TavReadDecorator : public TavProcess {
 public:
  void header(TavHeader& out) const override { source()->header(out); }
  int read(std::uint8_t* line) override { return source()->read(line); }
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return source()->line_size(); }

 protected:
  explicit TavReadDecorator(TavRead* input) : TavProcess(input) {}
};

// A sink link: pulls lines from its input and stores them.
class TavWrite : public TavRoot {
 public:
  // The input's description.
  void header(TavHeader& out) const override;
  // Pulls one line and stores it; non-zero while lines were stored, 0 at the end or after a failure.
  virtual int write() = 0;
  std::int32_t status() const { return status_; }

 protected:
  explicit TavWrite(TavRoot* input) : TavRoot(input) {}
  std::int32_t status_ = tav::kOk;
};

// The input as a reader, or null when it is not one.
inline TavRead* tav_as_read(TavRoot* link) { return dynamic_cast<TavRead*>(link); }
