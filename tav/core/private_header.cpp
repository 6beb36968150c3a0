#include "tav/core/private_header.h"

#include "tav/core/holder.h"
#include "tav/core/status.h"

void TavPrivateHeader::release() { delete this; }

void tav_holder_release(TavPrivateHeader* header) noexcept {
  if (!header) return;
  try {
    header->release();
  } catch (const TavStatus&) {
    // the status stays recorded in the centre
  }
}
