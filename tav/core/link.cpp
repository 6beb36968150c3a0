#include "tav/core/link.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "tav/core/detail/link_protocol.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/status_codes.h"

#ifdef TAV_LIVE_LINKS
#include <mutex>
#include <unordered_set>
#endif

namespace {

std::atomic<std::int64_t> g_live_links{0};

#ifdef TAV_LIVE_LINKS
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: links may still be freed while static objects go away.
std::unordered_set<const TavRoot*>& registry() {
  static auto* r = new std::unordered_set<const TavRoot*>;
  return *r;
}
#endif

// Per thread: links are used by one thread at a time, but different chains may live on different threads.
struct ProtocolContext {
  int depth = 0;
  std::vector<TavRoot*> graveyard;     // freed in the order they were ended
  std::optional<std::int32_t> status;  // the first status an end raised during the outermost call
};
thread_local ProtocolContext t_protocol;

// The lists are ordered multisets: a link over (A, A) holds A twice.
bool contains(const std::vector<TavRoot*>& v, const TavRoot* x) { return std::find(v.begin(), v.end(), x) != v.end(); }

void remove_first(std::vector<TavRoot*>& v, const TavRoot* x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) v.erase(it);
}

void append_missing(std::vector<TavRoot*>& to, const std::vector<TavRoot*>& from) {
  for (TavRoot* x : from)
    if (!contains(to, x)) to.push_back(x);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Protocol machinery

TavLinkProtocol::Scope::Scope() noexcept : outer_(t_protocol.depth == 0) { ++t_protocol.depth; }

std::optional<std::int32_t> TavLinkProtocol::Scope::close() noexcept {
  if (closed_) return std::nullopt;
  closed_ = true;
  --t_protocol.depth;
  if (!outer_) return std::nullopt;
  free_graveyard();
  std::optional<std::int32_t> s = t_protocol.status;
  t_protocol.status.reset();
  return s;
}

void TavLinkProtocol::free_graveyard() noexcept {
  ProtocolContext& p = t_protocol;
  // A destructor may end links of its own; they join the queue and are freed in this loop.
  ++p.depth;
  for (std::size_t i = 0; i < p.graveyard.size(); ++i) {
    TavRoot* link = p.graveyard[i];
    delete link;
  }
  p.graveyard.clear();
  --p.depth;
}

void TavLinkProtocol::raise(std::optional<std::int32_t> status) {
  if (status && std::uncaught_exceptions() == 0) throw TavStatus(*status);
}

bool TavRoot::keep_status(std::int32_t code) {
  if (t_protocol.depth == 0) return false;
  if (!t_protocol.status) t_protocol.status = code;
  return true;
}

void TavLinkProtocol::check(const TavRoot* link, const char* what) {
#ifdef TAV_LIVE_LINKS
  bool live;
  {
    std::lock_guard<std::mutex> g(registry_mutex());
    live = registry().count(link) != 0;
  }
  if (!live || link->dead_) {
    std::fprintf(stderr, "tav: %s on a link that was ended or never made (%p)\n", what, static_cast<const void*>(link));
    std::abort();
  }
#else
  (void)link;
  (void)what;
#endif
}

void TavLinkProtocol::born(TavRoot* link) {
#ifdef TAV_LIVE_LINKS
  {
    std::lock_guard<std::mutex> g(registry_mutex());
    registry().insert(link);
  }
#else
  (void)link;
#endif
  g_live_links.fetch_add(1, std::memory_order_relaxed);
}

void TavLinkProtocol::died(TavRoot* link) {
#ifdef TAV_LIVE_LINKS
  {
    std::lock_guard<std::mutex> g(registry_mutex());
    registry().erase(link);
  }
#else
  (void)link;
#endif
  g_live_links.fetch_sub(1, std::memory_order_relaxed);
}

void TavLinkProtocol::call_end(TavRoot* target, TavRoot* caller) {
  check(target, "end");
  try {
    target->end(caller);
  } catch (const TavStatus& s) {
    TavRoot::keep_status(s.code);
  }
}

void TavLinkProtocol::unlink(TavRoot* x) {
  // Splice: the links around x stay connected.
  for (TavRoot* u : x->upstream_) {
    remove_first(u->downstream_, x);
    append_missing(u->downstream_, x->downstream_);
  }
  for (TavRoot* d : x->downstream_) {
    remove_first(d->upstream_, x);
    append_missing(d->upstream_, x->upstream_);
  }
  // Normally empty by now; a link whose constructor failed after add_upstream still has these pairs.
  for (TavRoot* u : x->held_) remove_first(u->holders_, x);
  for (TavRoot* h : x->holders_) remove_first(h->held_, x);
  x->upstream_.clear();
  x->downstream_.clear();
  x->holders_.clear();
  x->held_.clear();
}

void TavLinkProtocol::destroy(TavRoot* x) {
  if (x->dead_) return;
  unlink(x);
  x->dead_ = true;
  if (t_protocol.depth > 0) {
    t_protocol.graveyard.push_back(x);
  } else {
    delete x;
  }
}

void TavLinkProtocol::end_upstream(TavRoot* x) {
  // The list changes under the calls (ends, splices): re-read it and check the index at each step.
  for (std::size_t i = x->upstream_.size(); i-- > 0;) {
    if (x->dead_) return;
    if (i >= x->upstream_.size()) continue;
    call_end(x->upstream_[i], x);
  }
}

void TavLinkProtocol::end_downstream(TavRoot* x) {
  const std::size_t nd = x->downstream_.size();
  const std::size_t nh = x->holders_.size();
  for (std::size_t i = nd; i-- > 0;) {
    if (x->dead_) return;
    if (i >= x->downstream_.size()) continue;
    TavRoot* d = x->downstream_[i];
    if (!contains(x->holders_, d)) call_end(d, x);
  }
  for (std::size_t i = nh; i-- > 0;) {
    if (x->dead_) return;
    if (i >= x->holders_.size()) continue;
    call_end(x->holders_[i], x);
  }
}

void TavLinkProtocol::release(TavRoot* x, TavRoot* caller) {
  if (x->dead_) return;
  switch (x->lock_state_) {
    case 1:
    case 2: {
      if (caller == x) {
        if (x->lock_state_ == 1) {
          lock(x, 2);
        } else if (x->lock_count_ == 0) {
          // The last unlock of a deferred end. Asked again while a factory still locks it, the
          // end stays deferred: the link must not go under that factory.
          end_upstream(x);
          destroy(x);
        }
        return;
      }
      // A letting-go consumer leaves the lists in both states, so none of them can dangle later.
      if (caller) {
        remove_first(x->holders_, caller);
        remove_first(caller->held_, x);
      }
      if (x->lock_state_ == 1 && x->holders_.empty()) lock(x, 2);
      return;
    }
    default:  // 0 free, 3 abandoned
      break;
  }
  if (caller == x) {
    if (!x->downstream_.empty()) {
      end_downstream(x);  // x is ended there, when its last holder lets go
      return;
    }
    end_upstream(x);
    destroy(x);
    return;
  }
  if (caller && contains(x->downstream_, caller)) {
    remove_first(x->holders_, caller);
    remove_first(caller->held_, x);
    if (!x->holders_.empty()) return;
    end_upstream(x);
    destroy(x);
    return;
  }
  // Another link, in practice an input ending what was built on it: let go of it first.
  if (caller) call_end(caller, x);
  if (x->dead_ || !x->held_.empty()) return;
  if (!x->downstream_.empty()) {
    end_downstream(x);
    return;
  }
  destroy(x);
}

namespace {
// A failed factory gives its input back to whoever guards it still: while an outer factory runs
// over the input, the input stays locked (and an end asked meanwhile stays deferred) for that
// factory to decide; only when the last guard abandons it is it the caller's, never ended by an
// unlock again.
void abandon(std::int32_t& state, std::int32_t& count) {
  if (--count <= 0) {
    count = 0;
    state = 3;
  }
}
}  // namespace

void TavLinkProtocol::lock(TavRoot* x, int command) {
  std::int32_t& state = x->lock_state_;
  std::int32_t& count = x->lock_count_;
  switch (state) {
    case 0:
      if (command == 1) {
        ++count;
        state = 1;
      }
      break;
    case 1:
      if (command == 0) {
        if (--count == 0) state = 0;
      } else if (command == 1) {
        ++count;
      } else if (command == 2) {
        state = 2;
      } else if (command == 3) {
        abandon(state, count);
      }
      break;
    case 2:
      if (command == 0) {
        // A factory may have built a new holder meanwhile; the link then lives on, free.
        if (--count == 0) {
          if (x->holders_.empty()) {
            call_end(x, x);
          } else {
            state = 0;
          }
        }
      } else if (command == 1) {
        ++count;  // a nested factory over a deferred link protects it like any other
      } else if (command == 3) {
        abandon(state, count);
      }
      break;
    case 3:
      // Abandoned by the last factory over it, but still the caller's: a new factory over it
      // protects it again, or ending an intermediate (or a whole-image link letting go) would
      // delete it under that factory.
      if (command == 1) {
        count = 1;
        state = 1;
      }
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// TavRoot

TavRoot::TavRoot() { TavLinkProtocol::born(this); }

TavRoot::TavRoot(TavRoot* input) {
  add_upstream(input);
  TavLinkProtocol::born(this);
}

TavRoot::~TavRoot() {
  // A link freed by the protocol is already spliced out; one whose constructor threw is not.
  if (!dead_) TavLinkProtocol::unlink(this);
  TavLinkProtocol::died(this);
}

std::int64_t TavRoot::live_count() { return g_live_links.load(std::memory_order_relaxed); }

void TavRoot::add_upstream(TavRoot* input) {
  if (!input) return;
  TavLinkProtocol::check(input, "add_upstream");
  // Room first, so that a failed allocation leaves no half-made pair.
  upstream_.reserve(upstream_.size() + 1);
  held_.reserve(held_.size() + 1);
  input->downstream_.reserve(input->downstream_.size() + 1);
  input->holders_.reserve(input->holders_.size() + 1);
  upstream_.push_back(input);
  held_.push_back(input);
  input->downstream_.push_back(this);
  input->holders_.push_back(this);
}

void TavRoot::end(TavRoot* caller) {
  TavLinkProtocol::check(this, "end");
  TavLinkProtocol::Scope scope;
  TavLinkProtocol::release(this, caller);
  TavLinkProtocol::raise(scope.close());
}

void TavRoot::end() {
  TavLinkProtocol::check(this, "end");
  TavLinkProtocol::Scope scope;
  try {
    end(this);
  } catch (const TavStatus& s) {
    keep_status(s.code);
  }
  TavLinkProtocol::raise(scope.close());
}

int TavRoot::lock(int command) {
  TavLinkProtocol::check(this, "lock");
  TavLinkProtocol::Scope scope;
  if (dead_) return lock_state_;
  TavLinkProtocol::lock(this, command);
  const int state = lock_state_;
  TavLinkProtocol::raise(scope.close());
  return state;
}

void TavRoot::end_upstream() {
  TavLinkProtocol::Scope scope;
  TavLinkProtocol::end_upstream(this);
  TavLinkProtocol::raise(scope.close());
}

void TavRoot::end_downstream() {
  TavLinkProtocol::Scope scope;
  TavLinkProtocol::end_downstream(this);
  TavLinkProtocol::raise(scope.close());
}

bool TavRoot::initiate_once() {
  // A failed initiate is not run again, and its result is answered again.
  if (initiated_) return initiate_result_;
  initiated_ = true;
  initiate_result_ = false;
  initiate_result_ = initiate();
  return initiate_result_;
}

// ---------------------------------------------------------------------------------------------
// Readers and writers

TavRead::~TavRead() = default;

int TavRead::skip(int n) {
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  if (!skip_buffer_) {
    const int size = line_size();
    if (size < 0 || !skip_buffer_.try_allocate(size > 0 ? size : 1)) {
      tav_report(tav::kNoMemory, "TavRead::skip()");
      return 0;
    }
  }
  std::uint32_t passed = 0;
  while (passed < count && read(skip_buffer_.data()) != 0) ++passed;
  return passed > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                              : static_cast<int>(passed);
}

int TavRead::line_size() const {
  TavHeader h(this);
  if (h.encode_type != kTavRaw) return 1024;
  // 0 for a header that describes no line we could hold.
  const std::int64_t n = h.raw_line_bytes();
  if (n < 0 || n > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(n);
}

void TavCompose::header(TavHeader& out) const {
  if (TavRoot* first = first_upstream()) first->header(out);
}

void TavWrite::header(TavHeader& out) const {
  if (TavRoot* first = first_upstream()) first->header(out);
}

TavHeader::TavHeader(const TavRoot* link) {
  colormap = TavCountedPtr<TavColormap>();
  if (link) link->header(*this);
}

void tav_holder_end(TavRoot* link) noexcept {
  if (!link) return;
  try {
    link->end();
  } catch (const TavStatus&) {
    // the status stays recorded in the centre
  }
}
