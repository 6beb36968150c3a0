// What a factory runs when a raised status (or any exception) leaves it before it could end the
// links it built itself; a normal return runs nothing.
#pragma once

#include <exception>
#include <utility>

namespace tav::detail {

template <class End>
class EndOnRaise {
 public:
  explicit EndOnRaise(End end) : end_(std::move(end)) {}
  EndOnRaise(const EndOnRaise&) = delete;
  EndOnRaise& operator=(const EndOnRaise&) = delete;
  ~EndOnRaise() {
    if (std::uncaught_exceptions() > raised_) end_();
  }

 private:
  End end_;
  int raised_ = std::uncaught_exceptions();
};

}  // namespace tav::detail
