// Growing a chain a stage at a time: a link a stage was refused over is ended, never left alive.
#pragma once

#include <initializer_list>
#include <utility>

#include "tav/core/holder.h"
#include "tav/core/link.h"

// make(link) puts a stage over link and takes it over; when make answers null or raises a status,
// link is ended here. A null link gives null without calling make.
template <class Make>
TavRoot* tav_stage_over(TavRoot* link, Make&& make) {
  if (!link) return nullptr;
  TavHolder<TavRoot> held(link);
  TavRoot* stage = std::forward<Make>(make)(link);
  if (stage) held.release();
  return stage;
}

// The same over several links, all taken over by make: each is ended when make refuses or
// raises. A null link gives null without calling make (the others are ended).
template <class Make>
TavRoot* tav_stage_over(std::initializer_list<TavRoot*> links, Make&& make) {
  const auto end_all = [&links] {
    for (TavRoot* link : links) TavHolder<TavRoot> ended(link);
  };
  bool complete = true;
  for (TavRoot* link : links) complete = complete && link;
  TavRoot* stage = nullptr;
  if (complete) {
    try {
      stage = std::forward<Make>(make)();
    } catch (...) {
      end_all();
      throw;
    }
  }
  if (!stage) end_all();
  return stage;
}

// The head of a chain being built; ended when the builder leaves before handing it on.
class TavChain {
 public:
  TavChain() = default;
  explicit TavChain(TavRoot* head) : head_(head) {}

  // Puts make's stage over the head. False when it is refused: the chain is ended then.
  template <class Make>
  bool over(Make&& make) {
    TavRoot* stage = tav_stage_over(head_.release(), std::forward<Make>(make));
    head_ = TavHolder<TavRoot>(stage);
    return stage != nullptr;
  }

  // A link already made over the head (it took the head over) becomes the head; null, a refusal,
  // leaves the chain as it was. Answers made.
  TavRoot* advance(TavRoot* made) {
    if (made) {
      head_.release();
      head_ = TavHolder<TavRoot>(made);
    }
    return made;
  }

  TavRoot* head() const { return head_.get(); }
  explicit operator bool() const { return !head_.empty(); }

  // Hands the chain on: the caller ends it from now on.
  TavRoot* release() { return head_.release(); }

 private:
  TavHolder<TavRoot> head_;
};
