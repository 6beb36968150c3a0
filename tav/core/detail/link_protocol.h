// The inside of the release protocol, shared by the link and creation sources.
#pragma once

#include <cstdint>
#include <optional>

#include "tav/core/link.h"

class TavLinkProtocol {
 public:
  // Every protocol entry runs inside one. Links ended meanwhile are spliced out at once but freed
  // only when the outermost scope closes, so no call ever returns into a freed link.
  class Scope {
   public:
    Scope() noexcept;
    ~Scope() { close(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Frees the ended links when this is the outermost scope and answers the first status kept meanwhile.
    std::optional<std::int32_t> close() noexcept;

   private:
    bool outer_;
    bool closed_ = false;
  };

  // Raises a kept status unless an exception is already in flight.
  static void raise(std::optional<std::int32_t> status);

  static bool dead(const TavRoot* link) { return link->dead_; }
  // With live-link checking: aborts when link was ended or was never made.
  static void check(const TavRoot* link, const char* what);

  static void release(TavRoot* link, TavRoot* caller);
  static void lock(TavRoot* link, int command);
  static void end_upstream(TavRoot* link);
  static void end_downstream(TavRoot* link);
  // end(caller) on target; a status it raises is kept and the teardown goes on.
  static void call_end(TavRoot* target, TavRoot* caller);
  // Where the link is deleted: splices it out, marks it dead and leaves it to the outermost scope.
  static void destroy(TavRoot* link);
  static void unlink(TavRoot* link);
  static void born(TavRoot* link);
  static void died(TavRoot* link);
  static void free_graveyard() noexcept;
};
