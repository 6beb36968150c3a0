// The writer that stores the bytes of an already-coded link unchanged (or bit-reversed).
#pragma once

#include "tav/core/write_data.h"

class TavWriteCode : public TavWriteData {
 public:
  // Null input, null storage or a storage with no data behind it: -2.
  static TavWriteCode* create(TavRoot* input, OutputStorage* storage, int reverse_bits);

  bool initiate() override;
  // Stores what one read of the input delivers; answers its byte count, 0 at the end or when the
  // storage did not take them all (the status is then -11).
  int write() override;

 protected:
  TavWriteCode(TavRead* input, OutputStorage* storage, int reverse_bits)
      : TavWriteData(input, storage, reverse_bits, 8192) {}
};
