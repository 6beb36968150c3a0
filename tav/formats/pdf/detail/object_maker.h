// A link that makes one object instead of delivering lines.
#pragma once

#include "tav/core/link.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

template <class T>
class TavObjectMaker : public TavRoot {
 public:
  // An object maker has no image header: code 0.
  void header(TavHeader&) const override { tav_report(tav::kError, "TavObjectMaker<T>::header()"); }
  // The object; what it is and who owns it is the maker's to say.
  virtual T make() = 0;

 protected:
  TavObjectMaker() = default;
  ~TavObjectMaker() override = default;
};
