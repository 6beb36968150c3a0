// Private to the JBIG stream layers: the coder's byte callbacks over the library's storages.
#pragma once

#include "tav/codecs/jbig/jbig_coder.h"

namespace tav::detail {

// user: an InputStorage. Its end (or a failing read) sets coder error 4 and yields 0.
int jbig_storage_input(TavJBIGContext* c, void* user);
// user: a LorvenaStream. A failing put sets coder error 4.
void jbig_stream_output(TavJBIGContext* c, int byte, void* user);

}  // namespace tav::detail
