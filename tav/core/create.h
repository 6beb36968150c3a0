// The creation protocol every factory ends with.
#pragma once

#include <type_traits>
#include <vector>

#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/status.h"

class TavPushWrite;

// Locks a factory's inputs while the link is made; abandons them if the factory fails. It also
// watches the reports from its making on: a factory that reported an error answers null.
class TavCreateGuard {
 public:
  explicit TavCreateGuard(TavRoot* a);
  TavCreateGuard(TavRoot* a, TavRoot* b);
  TavCreateGuard(TavRoot* a, TavRoot* b, TavRoot* c);
  TavCreateGuard(TavRoot* a, TavRoot* b, TavRoot* c, TavRoot* d);
  explicit TavCreateGuard(const std::vector<TavRoot*>& links);
  ~TavCreateGuard() noexcept;
  TavCreateGuard(const TavCreateGuard&) = delete;
  TavCreateGuard& operator=(const TavCreateGuard&) = delete;

  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }
  // link is one of the inputs.
  bool guards(const TavRoot* link) const;
  // An error was reported since the guard was made.
  bool error_reported() const { return watch_.seen(); }

 private:
  void lock_all();
  TavErrorWatch watch_;  // first: it sees the locks' reports too
  bool armed_ = true;
  std::vector<TavRoot*> inputs_;
};

// Sends a lock command; a null link is ignored.
void tav_lock(TavRoot* link, int command);
// The link's initiate_once.
bool tav_initiate(TavRoot* link);

// End of a factory over inputs: initiate once; on success disarm the guard and answer the link.
// A link whose initiate fails (or raises), or one made after an error was reported, is ended; the
// inputs stay the caller's.
TavRoot* tav_create_end(TavRoot* link, TavCreateGuard& guard);
template <class T>
T* tav_create_end(T* link, TavCreateGuard& guard) {
  return static_cast<T*>(tav_create_end(static_cast<TavRoot*>(link), guard));
}

// End of a factory without input links: the new link sits in a holder; on failure the holder ends it.
TavRoot* tav_create_end(TavHolder<TavRoot>& holder);
// The same for push writers, which are not links. Declared before the template below, which calls it.
TavPushWrite* tav_create_end(TavHolder<TavPushWrite>& holder);
template <class T>
T* tav_create_end(TavHolder<T>& holder) {
  if constexpr (std::is_base_of_v<TavPushWrite, T>) {
    TavHolder<TavPushWrite> h(holder.release());
    TavPushWrite* r = tav_create_end(h);
    if (!r) holder = TavHolder<T>(static_cast<T*>(h.release()));
    return static_cast<T*>(r);
  } else {
    TavHolder<TavRoot> h(holder.release());
    TavRoot* r = tav_create_end(h);
    if (!r) holder = TavHolder<T>(static_cast<T*>(h.release()));
    return static_cast<T*>(r);
  }
}

// End of a factory that makes several links at once: disarms the guard, answers a copy of the list.
std::vector<TavRoot*> tav_create_end_links(const std::vector<TavRoot*>& links, TavCreateGuard& guard);
void tav_create_end_links(std::vector<TavRoot*>& result, const std::vector<TavRoot*>& links, TavCreateGuard& guard);
