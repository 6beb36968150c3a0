// Private to the JBIG stream layers: the coder's byte callbacks over the library's storages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tav/codecs/jbig/detail/jbig_coder.h"

class InputStorage;

namespace tav::detail {

// A zero-filled coder record with the stream layer's words behind it (size bytes), and its
// release. A thread keeps the last record it released and hands it out again, cleared: a record
// is some 300 KB, and mapping and faulting it in afresh for every page of a multi-page file (or
// every input of a fuzzer, where the sanitizer makes each mapping cost milliseconds) costs more
// than a small page's coding.
void* jbig_record_new(std::size_t size);
void jbig_record_free(void* record, std::size_t size);

// user: an InputStorage. Its end (or a failing read) sets coder error 4 and yields 0.
int jbig_storage_input(TavJBIGContext* c, void* user);
// user: a LorvenaStream. A failing put sets coder error 4.
void jbig_stream_output(TavJBIGContext* c, int byte, void* user);

// The height of the image whose header the coder has just read, as the stream's NEWLEN marker
// segments leave it: a header may announce more lines (or 0xFFFFFFFF, unknown) than the page has,
// and a link must be described before its lines are decoded. Scans the stripes from the storage's
// position without decoding them and puts the storage back. Only a stream with VLENGTH can carry a
// NEWLEN; a NEWLEN the decoder would refuse ends the scan (the decoder reports it). Empty for a
// NEWLEN that comes after the stripe holding its new last line: the stream's planes would not all
// be of the image's height, and the lines decoded past the new end could be any number. One behind
// stripes that already hold every line is behind the image: the scan ends there.
std::optional<std::uint32_t> jbig_scan_height(const TavJBIGContext* c, InputStorage* storage);

// After a reader node's last line: takes the stripe's end marker if the coder is still reading.
// Done then, not when the node is freed, when the storage it reads may be gone.
void jbig_finish_if_reading(TavJBIGContext* c);

}  // namespace tav::detail
