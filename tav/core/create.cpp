#include "tav/core/create.h"

#include <algorithm>

#include "tav/core/push_write.h"
#include "tav/core/detail/link_protocol.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TavCreateGuard::TavCreateGuard(TavRoot* a) : inputs_{a} { lock_all(); }
TavCreateGuard::TavCreateGuard(TavRoot* a, TavRoot* b) : inputs_{a, b} { lock_all(); }
TavCreateGuard::TavCreateGuard(TavRoot* a, TavRoot* b, TavRoot* c) : inputs_{a, b, c} { lock_all(); }
TavCreateGuard::TavCreateGuard(TavRoot* a, TavRoot* b, TavRoot* c, TavRoot* d) : inputs_{a, b, c, d} { lock_all(); }
TavCreateGuard::TavCreateGuard(const std::vector<TavRoot*>& links) : inputs_(links) { lock_all(); }

void TavCreateGuard::lock_all() {
  for (TavRoot* link : inputs_) tav_lock(link, 1);
}

TavCreateGuard::~TavCreateGuard() noexcept {
  const int command = armed_ ? 3 : 0;
  // One scope over all the commands: an unlock that ends one input cannot free another
  // input before its own command has been sent.
  TavLinkProtocol::Scope scope;
  for (TavRoot* link : inputs_) {
    if (!link || TavLinkProtocol::dead(link)) continue;
    try {
      link->lock(command);
    } catch (const TavStatus&) {
      // recorded in the centre; a destructor must not throw
    }
  }
  scope.close();
}

bool TavCreateGuard::guards(const TavRoot* link) const {
  return std::find(inputs_.begin(), inputs_.end(), link) != inputs_.end();
}

void tav_lock(TavRoot* link, int command) {
  if (link) link->lock(command);
}

bool tav_initiate(TavRoot* link) { return link && link->initiate_once(); }

TavRoot* tav_create_end(TavRoot* link, TavCreateGuard& guard) {
  if (!link) {
    tav_report(tav::kNoMemory, "tav_create_end()");
    return nullptr;
  }
  // A link that failed to initiate is ended here, while the guard still locks the inputs: they
  // are only let go (and stay the caller's, as after any failure), and what the factory built
  // in between goes with the link. Left attached, the link would hold the inputs for good, and
  // every later chain over them would never be freed.
  const auto end_failed = [&] {
    if (!guard.guards(link)) tav_holder_end(link);
  };
  bool initiated = false;
  try {
    initiated = tav_initiate(link);
  } catch (...) {
    end_failed();
    throw;
  }
  // Under an observer that returns, a step that reported may have gone on with less than it was
  // asked for: the link is not handed out, as under the default observer, which raises.
  if (!initiated || guard.error_reported()) {
    end_failed();
    return nullptr;
  }
  guard.disarm();
  return link;
}

TavRoot* tav_create_end(TavHolder<TavRoot>& holder) {
  if (holder.empty()) {
    tav_report(tav::kNoMemory, "tav_create_end()");
    return nullptr;
  }
  if (!tav_initiate(holder.get())) return nullptr;
  return holder.release();
}

TavPushWrite* tav_create_end(TavHolder<TavPushWrite>& holder) {
  if (holder.empty()) {
    tav_report(tav::kNoMemory, "tav_create_end()");
    return nullptr;
  }
  if (!holder->initiate_once()) return nullptr;
  return holder.release();
}

std::vector<TavRoot*> tav_create_end_links(const std::vector<TavRoot*>& links, TavCreateGuard& guard) {
  guard.disarm();
  return links;
}

void tav_create_end_links(std::vector<TavRoot*>& result, const std::vector<TavRoot*>& links, TavCreateGuard& guard) {
  guard.disarm();
  result = links;
}
