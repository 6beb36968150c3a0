#include "tav/codecs/push_write.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"

void tav_holder_end(TavPushWrite* writer) noexcept {
  if (!writer) return;
  try {
    writer->end();
  } catch (const TavStatus&) {
    // the status stays recorded in the centre
  }
}
