// The reader core's entry points, error exit, block pool with its arenas and stacks, and the
// buffered access to the file through 4096-byte windows.
#include "tav/formats/pdf/detail/pdf_core.h"

#include <sys/mman.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "tav/formats/pdf/detail/pdf_internal.h"

namespace tav::detail {

namespace {

// Keeps one document's process-wide state and the memory under it. Opening maps a fixed pool of
// blocks; arenas take runs of blocks and hand out pieces, pointer stacks take single blocks, and
// windows buffer file ranges for the sources the parsers read. Entry points run their work in a
// protected call, where an error is thrown, caught and turned into a code after the live arenas
// and the operand stack are released. A document must therefore be opened before pages are counted
// or loaded, and after such an error it answers the recorded code until it is closed or reopened.
PdfState g_state;

// 511 blocks of 65536 bytes make 33488896 bytes, so an offset into the pool fits in 32 bits.
constexpr std::size_t kPoolBytes = kPdfBlockCount * kPdfBlockSize;

// The pool is mapped rather than allocated: pages cost only when touched, nothing is zeroed.
struct PoolUnmap {
  void operator()(unsigned char* p) const { munmap(p, kPoolBytes); }
};
// Held outside the state object, because free_everything rebuilds that object in place and the
// mapping needs its own owner.
std::unique_ptr<unsigned char, PoolUnmap> g_pool_memory;

// Stands for a null pointer in stored offsets. Offset 0 cannot do so, since it is the first byte
// of block 0; this value lies far beyond the pool's end.
constexpr std::uint32_t kNoChunk = 0xFFFFFFFFu;

// ---- Pointer-stack chunk fields ----

std::uint32_t chunk_field(const unsigned char* chunk, int field) {
  std::uint32_t v;
  // Fields are copied as bytes, which avoids reading a 32-bit integer through a byte pointer.
  std::memcpy(&v, chunk + 4 * field, 4);
  return v;
}
void set_chunk_field(unsigned char* chunk, int field, std::uint32_t v) { std::memcpy(chunk + 4 * field, &v, 4); }
enum ChunkField { kChunkRun = 0, kChunkCapacity = 1, kChunkPrevious = 2, kChunkNext = 3, kChunkCount = 4 };
// Five 4-byte fields come first, so item i of a chunk sits at byte 20 + 4 * i.
constexpr std::size_t kChunkHead = 20;

// The pointer must be null or lie inside the pool: the difference is cut to 32 bits without a
// check, and a foreign pointer would come back as a different address.
std::uint32_t pool_offset(const void* p) {
  if (p == nullptr) return kNoChunk;
  return static_cast<std::uint32_t>(static_cast<const unsigned char*>(p) - g_state.pool);
}
unsigned char* pool_address(std::uint32_t offset) { return offset == kNoChunk ? nullptr : g_state.pool + offset; }

// Takes one block as a run of its own, linked to no other run in the pool. The stack's order is
// kept in the chunk heads instead, so a chunk can be released alone by its run index.
unsigned char* new_chunk(std::uint32_t previous) {
  unsigned char* address = nullptr;
  std::size_t got = 0;
  int run = tavpdf_pool_alloc(-1, kPdfBlockSize, &address, &got);
  if (run < 0) tavpdf_error(kTavPdfMemory);
  set_chunk_field(address, kChunkRun, static_cast<std::uint32_t>(run));
  set_chunk_field(address, kChunkCapacity, kPdfStackChunkItems);
  set_chunk_field(address, kChunkPrevious, previous);
  set_chunk_field(address, kChunkNext, kNoChunk);
  set_chunk_field(address, kChunkCount, 0);
  return address;
}

// ---- Windows ----

void window_fill(PdfWindow* w, std::int64_t at) {
  std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(kPdfWindowSize), w->length - at);
  if (n < 0) n = 0;
  tavpdf_file_seek(w->origin + at, SEEK_SET);
  std::size_t got = n > 0 ? std::fread(w->buffer, 1, static_cast<std::size_t>(n), g_state.file) : 0;
  if (static_cast<std::int64_t>(got) != n) tavpdf_error(kTavPdfIO);
  w->window_start = at;
  w->window_end = at + n;
  w->last_fill = n;
}

// Returns -1 at the end of the range, otherwise the next byte. A seek merely changes the position,
// so the buffer is checked here and refilled when the position lies outside it.
int window_next(void* self) {
  auto* w = static_cast<PdfWindow*>(self);
  if (w->position >= w->length) return -1;
  if (w->position < w->window_start || w->position >= w->window_end) window_fill(w, w->position);
  return w->buffer[w->position++ - w->window_start];
}

// Copies piece by piece from the buffer and returns less than n when the range ends. Reading 5000
// bytes from the start of a long enough range takes 4096 from the first fill and 904 from the
// second.
std::size_t window_read(void* self, unsigned char* out, std::size_t n) {
  auto* w = static_cast<PdfWindow*>(self);
  std::size_t done = 0;
  while (done < n && w->position < w->length) {
    if (w->position < w->window_start || w->position >= w->window_end) window_fill(w, w->position);
    std::size_t take = std::min<std::size_t>(n - done, static_cast<std::size_t>(w->window_end - w->position));
    std::memcpy(out + done, w->buffer + (w->position - w->window_start), take);
    done += take;
    w->position += static_cast<std::int64_t>(take);
  }
  return done;
}

int window_previous(PdfWindow* w) {
  if (w->position <= 0) return -1;
  std::int64_t at = w->position - 1;
  // Refilling from 1024 bytes back keeps a backward scan from reading the file for each byte. At
  // position 8192 with that window left behind, the fill starts at 7168, so this step and the next
  // 1023 backward steps come from the buffer.
  if (at < w->window_start || at >= w->window_end) window_fill(w, std::max<std::int64_t>(0, w->position - 1024));
  w->position = at;
  return w->buffer[at - w->window_start];
}

int ended_get(void*) { return -1; }
std::size_t ended_read(void*, unsigned char*, std::size_t) { return 0; }

// Frees what a protected call may have built, but leaves the page chain, which has its own arena.
// Pointers in the state to parsed objects are not cleared here; clearing arenas_live is what makes
// the entry points refuse to use them.
void release_everything_live() {
  PdfState& s = g_state;
  for (int i = s.arena_count - 1; i >= 0; --i) tavpdf_arena_release(&s.arenas[static_cast<std::size_t>(i)]);
  s.arena_count = 0;
  tavpdf_arena_release(&s.base_arena);
  // The pool must still be mapped here, since the links between chunks are read from the chunks
  // themselves.
  tavpdf_stack_release(&s.operands);
  s.current = &s.base_arena;
  s.resources = PdfFixedStack{};
  s.file_source = nullptr;
  s.arenas_live = false;
}

void free_everything() {
  // The file is closed before the state is rebuilt, because rebuilding drops the handle without
  // closing it.
  tavpdf_file_close();
  tavpdf_pool_free();
  // Rebuilding in place resets each field to its default while references to the state keep naming
  // the same object.
  g_state.~PdfState();
  new (&g_state) PdfState();
}

}  // namespace

PdfState& tavpdf_state() { return g_state; }

// ---- Error exit ----

void tavpdf_error(int code) {
  // Inside a text object these two codes leave just the current operator and are not recorded as
  // the document's error. Other codes end the whole call.
  if (g_state.text_object && (code == kTavPdfType || code == kTavPdfUnsupported)) throw PdfOperatorSkipped{code};
  g_state.error = code;
  throw PdfExit{code};
}

int tavpdf_protect(void (*body)(void*), void* context) {
  int code = 0;
  try {
    body(context);
    return 0;
  } catch (const PdfExit& e) {
    code = e.code;
  } catch (const PdfOperatorSkipped& e) {
    code = e.code;  // raised outside any operator handler: ends the call like any error
  }
  g_state.error = code;
  // Runs after the throw has unwound the body, so no frame of the body still uses the arenas being
  // freed.
  release_everything_live();
  return code;
}

// ---- Pool ----

bool tavpdf_pool_init() {
  tavpdf_pool_free();
  void* p = mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  g_pool_memory.reset(static_cast<unsigned char*>(p));
  g_state.pool = g_pool_memory.get();
  for (int i = 0; i < kPdfBlockCount; ++i) {
    // A fresh descriptor also clears run links and in-use marks left from an earlier pool.
    PdfBlockDescriptor d;
    d.offset = static_cast<std::uint32_t>(i * kPdfBlockSize);
    d.size = static_cast<std::uint32_t>(kPdfBlockSize);
    g_state.blocks[static_cast<std::size_t>(i)] = d;
  }
  g_state.free_blocks = kPdfBlockCount;
  return true;
}

void tavpdf_pool_free() {
  g_pool_memory.reset();
  g_state.pool = nullptr;
  g_state.free_blocks = 0;
}

// Returns the lowest free block, or -1 when the pool is full.
int tavpdf_pool_first_free() {
  for (int i = 0; i < kPdfBlockCount; ++i)
    if (!g_state.blocks[static_cast<std::size_t>(i)].in_use) return i;
  return -1;
}

// First fit over adjacent free blocks. A request for 70000 bytes takes two blocks and reports
// 131072 in got, so the caller can use the rest. The link from previous is written only once a run
// is found, which leaves the caller's chain intact on failure.
int tavpdf_pool_alloc(int previous, std::size_t size, unsigned char** address, std::size_t* got) {
  if (g_state.pool == nullptr) return -1;
  // A request for 0 bytes still takes one block, so a successful result has a usable address.
  size = std::max<std::size_t>(size, 1);
  auto& b = g_state.blocks;
  int start = tavpdf_pool_first_free();
  if (start < 0) return -1;
  while (start < kPdfBlockCount) {
    std::size_t total = 0;
    int i = start;
    // Stops as soon as enough is gathered, at a block in use, or at the end of the pool; the total
    // afterwards tells success from a gap that is too small.
    while (i < kPdfBlockCount && !b[static_cast<std::size_t>(i)].in_use && total < size)
      total += b[static_cast<std::size_t>(i++)].size;
    if (total >= size) {
      auto& s = b[static_cast<std::size_t>(start)];
      if (previous >= 0) {
        b[static_cast<std::size_t>(previous)].next_run = static_cast<std::int16_t>(start);
        s.previous_run = static_cast<std::int16_t>(previous);
      }
      s.run_length = static_cast<std::int16_t>(i - start);
      for (int j = start; j < i; ++j) b[static_cast<std::size_t>(j)].in_use = 1;
      g_state.free_blocks -= i - start;
      *address = g_state.pool + s.offset;
      *got = total;
      return start;
    }
    while (i < kPdfBlockCount && b[static_cast<std::size_t>(i)].in_use) ++i;
    // The search resumes after the used blocks that ended the gap, since no start inside that gap
    // could do better.
    start = i;
  }
  return -1;
}

namespace {
void free_run(int r) {
  auto& b = g_state.blocks;
  // Read before the loop, which resets the run length of the first block to 1.
  int length = b[static_cast<std::size_t>(r)].run_length;
  for (int j = r; j < r + length && j < kPdfBlockCount; ++j) {
    auto& d = b[static_cast<std::size_t>(j)];
    if (!d.in_use) continue;
    d.in_use = 0;
    d.run_length = 1;
    d.next_run = -1;
    d.previous_run = -1;
    ++g_state.free_blocks;
  }
}
}  // namespace

// The index must be the first block of a run, where the length and links are kept. With
// whole_chain set, that run and those after it are freed and the earlier ones stay; otherwise one
// run is taken out and its neighbours are joined.
void tavpdf_pool_release(int index, bool whole_chain) {
  if (index < 0 || index >= kPdfBlockCount || g_state.pool == nullptr) return;
  auto& b = g_state.blocks;
  if (!b[static_cast<std::size_t>(index)].in_use) return;
  int previous = b[static_cast<std::size_t>(index)].previous_run;
  if (whole_chain) {
    if (previous >= 0) b[static_cast<std::size_t>(previous)].next_run = -1;
    int r = index;
    int guard = 0;
    // The counter ends the walk after 511 runs, more than which the pool cannot hold, even if the
    // links formed a loop.
    while (r >= 0 && guard++ < kPdfBlockCount) {
      // The link must be fetched first, because free_run resets it to -1.
      int next = b[static_cast<std::size_t>(r)].next_run;
      free_run(r);
      r = next;
    }
    return;
  }
  int next = b[static_cast<std::size_t>(index)].next_run;
  if (previous >= 0) b[static_cast<std::size_t>(previous)].next_run = static_cast<std::int16_t>(next);
  if (next >= 0) b[static_cast<std::size_t>(next)].previous_run = static_cast<std::int16_t>(previous);
  free_run(index);
}

int tavpdf_pool_free_count() { return g_state.free_blocks; }
const PdfBlockDescriptor& tavpdf_pool_block(int index) { return g_state.blocks[static_cast<std::size_t>(index)]; }

// ---- Arenas ----

void* tavpdf_arena_alloc(PdfArena* a, std::size_t n) {
  if (a->last_run < 0) {
    unsigned char* address = nullptr;
    std::size_t got = 0;
    int r = tavpdf_pool_alloc(-1, n, &address, &got);
    if (r < 0) return nullptr;
    a->first_run = a->last_run = r;
    a->run = address;
    a->position = 0;
    a->end = got;
  }
  if (n == 0) return a->run + a->position;
  if (n > kPdfBlockCount * kPdfBlockSize) return nullptr;
  // Rounding up to a multiple of 8 keeps each piece aligned: 13 bytes take 16, and 16 stay 16.
  std::size_t rounded = (n + 7) & ~std::size_t{7};
  if (rounded <= a->end - a->position) {
    void* p = a->run + a->position;
    a->position += rounded;
    return p;
  }
  unsigned char* address = nullptr;
  std::size_t got = 0;
  // The tail of the old run is given up here; later pieces come from the new run, which may be
  // longer than this request.
  int r = tavpdf_pool_alloc(a->last_run, rounded, &address, &got);
  if (r < 0 || got < rounded) return nullptr;
  a->last_run = r;
  a->run = address;
  a->end = got;
  a->position = rounded;
  return address;
}

void tavpdf_arena_release(PdfArena* a) {
  // The first run leads to all the others, so freeing its chain empties the arena.
  if (a->first_run >= 0) tavpdf_pool_release(a->first_run, true);
  *a = PdfArena{};
}

void* tavpdf_alloc(std::size_t n) {
  void* p = g_state.current ? tavpdf_arena_alloc(g_state.current, n) : nullptr;
  if (p == nullptr) tavpdf_error(kTavPdfMemory);
  return p;
}

PdfArena* tavpdf_arena_current() { return g_state.current; }
PdfArena* tavpdf_base_arena() { return &g_state.base_arena; }

// The caller must put the returned arena back when done, otherwise later allocations get the wrong
// lifetime.
PdfArena* tavpdf_arena_make_current(PdfArena* arena) {
  PdfArena* was = g_state.current;
  g_state.current = arena;
  return was;
}

PdfArena* tavpdf_arena_push() {
  PdfState& s = g_state;
  if (s.arena_count >= kPdfArenaDepth) tavpdf_error(kTavPdfStackOverflow);
  PdfArena* a = &s.arenas[static_cast<std::size_t>(s.arena_count++)];
  *a = PdfArena{};
  s.current = a;
  return a;
}

void tavpdf_arena_pop() {
  PdfState& s = g_state;
  if (s.arena_count == 0) return;
  tavpdf_arena_release(&s.arenas[static_cast<std::size_t>(--s.arena_count)]);
  // Current is set from the stack's depth, which overrides an arena chosen through
  // tavpdf_arena_make_current.
  s.current = s.arena_count ? &s.arenas[static_cast<std::size_t>(s.arena_count - 1)] : &s.base_arena;
}

// The arena's slot is kept, so a current pointer to it stays valid while pointers into its memory
// do not. With nothing pushed this does nothing, which spares the base arena.
void tavpdf_arena_renew() {
  PdfState& s = g_state;
  if (s.arena_count == 0) return;
  tavpdf_arena_release(&s.arenas[static_cast<std::size_t>(s.arena_count - 1)]);
}

// ---- Stacks ----

void tavpdf_stack_init(PdfPointerStack* stack) {
  stack->chunk = new_chunk(kNoChunk);
  stack->size = 0;
}

void tavpdf_stack_release(PdfPointerStack* stack) {
  unsigned char* c = stack->chunk;
  while (c != nullptr) {
    unsigned char* previous = pool_address(chunk_field(c, kChunkPrevious));
    tavpdf_pool_release(static_cast<int>(chunk_field(c, kChunkRun)), false);
    c = previous;
  }
  stack->chunk = nullptr;
  stack->size = 0;
}

// Starts the stack on first use and links a new chunk when the current one holds 16379 items. The
// item is stored as a pool offset and the size counts across all chunks.
void tavpdf_stack_push(PdfPointerStack* stack, void* item) {
  if (stack->chunk == nullptr) tavpdf_stack_init(stack);
  unsigned char* c = stack->chunk;
  std::uint32_t count = chunk_field(c, kChunkCount);
  if (count == chunk_field(c, kChunkCapacity)) {
    unsigned char* n = new_chunk(pool_offset(c));
    set_chunk_field(c, kChunkNext, pool_offset(n));
    stack->chunk = c = n;
    count = 0;
  }
  set_chunk_field(c + kChunkHead, static_cast<int>(count), pool_offset(item));
  set_chunk_field(c, kChunkCount, count + 1);
  ++stack->size;
}

void* tavpdf_stack_pop(PdfPointerStack* stack) {
  if (stack->size == 0 || stack->chunk == nullptr) return nullptr;
  unsigned char* c = stack->chunk;
  std::uint32_t count = chunk_field(c, kChunkCount) - 1;
  void* item = pool_address(chunk_field(c + kChunkHead, static_cast<int>(count)));
  set_chunk_field(c, kChunkCount, count);
  --stack->size;
  unsigned char* previous = pool_address(chunk_field(c, kChunkPrevious));
  // An emptied chunk goes back to the pool at once, unless it is the first, which stays for the
  // next push. The chunk below is full by then, so the next pop finds an item in it.
  if (count == 0 && previous != nullptr) {
    tavpdf_pool_release(static_cast<int>(chunk_field(c, kChunkRun)), false);
    set_chunk_field(previous, kChunkNext, kNoChunk);
    stack->chunk = previous;
  }
  return item;
}

// Walks down from the top chunk, subtracting each chunk's count from the depth. With 3 items in
// the top chunk, depth 2 is its lowest item and depth 3 becomes depth 0 of the chunk below.
void* tavpdf_stack_peek(const PdfPointerStack* stack, std::int64_t depth) {
  if (depth < 0 || depth >= stack->size) return nullptr;
  const unsigned char* c = stack->chunk;
  while (c != nullptr) {
    std::int64_t count = chunk_field(c, kChunkCount);
    if (depth < count) return pool_address(chunk_field(c + kChunkHead, static_cast<int>(count - 1 - depth)));
    depth -= count;
    c = pool_address(chunk_field(c, kChunkPrevious));
  }
  return nullptr;
}

std::int64_t tavpdf_stack_chunks(const PdfPointerStack* stack) {
  std::int64_t n = 0;
  for (const unsigned char* c = stack->chunk; c != nullptr; c = pool_address(chunk_field(c, kChunkPrevious))) ++n;
  return n;
}

bool tavpdf_fixed_push(PdfFixedStack* stack, void* item) {
  if (stack->top >= stack->capacity) return false;
  stack->items[stack->top++] = item;
  return true;
}

void* tavpdf_fixed_pop(PdfFixedStack* stack) {
  if (stack->top <= 0) return nullptr;
  return stack->items[--stack->top];
}

// ---- File ----

bool tavpdf_file_open(const char* path) {
  tavpdf_file_close();
  g_state.file = path ? std::fopen(path, "rb") : nullptr;
  return g_state.file != nullptr;
}

std::size_t tavpdf_file_read(unsigned char* buffer, std::size_t n) {
  std::int64_t at = tavpdf_file_tell();
  // Limits the read to the size measured at opening; a position past it leaves 0 bytes.
  std::int64_t left = std::max<std::int64_t>(0, g_state.file_size - at);
  n = std::min<std::size_t>(n, static_cast<std::size_t>(left));
  return std::fread(buffer, 1, n, g_state.file);
}

void tavpdf_file_seek(std::int64_t offset, int origin) {
  // The 64-bit seek call accepts positions beyond the end, so callers that need a range check make
  // it themselves.
  if (g_state.file == nullptr || fseeko(g_state.file, static_cast<off_t>(offset), origin) != 0) tavpdf_error(kTavPdfIO);
}

std::int64_t tavpdf_file_tell() {
  off_t at = g_state.file ? ftello(g_state.file) : -1;
  if (at < 0) tavpdf_error(kTavPdfIO);
  return at;
}

void tavpdf_file_close() {
  if (g_state.file) std::fclose(g_state.file);
  g_state.file = nullptr;
}

std::int64_t tavpdf_file_size() { return g_state.file_size; }

// ---- Sources ----

PdfSource* tavpdf_file_source(std::int64_t offset, std::int64_t length) {
  std::int64_t size = g_state.file_size;
  if (offset < 0 || offset > size) tavpdf_error(kTavPdfSyntax);
  // Written as a subtraction so that a huge length from the file cannot overflow, as offset +
  // length could.
  if (length < 0 || length > size - offset) length = size - offset;
  auto* s = static_cast<PdfSource*>(tavpdf_alloc(sizeof(PdfSource)));
  new (s) PdfSource();
  s->window.buffer = static_cast<unsigned char*>(tavpdf_alloc(kPdfWindowSize));
  s->window.origin = offset;
  s->window.length = length;
  s->current = &s->window;
  s->get = window_next;
  s->read = window_read;
  s->release = nullptr;
  window_fill(&s->window, 0);
  return s;
}

int tavpdf_source_get(PdfSource* s) {
  if (s->has_pushed) {
    s->has_pushed = false;
    return s->pushed;
  }
  int c = s->get(s->current);
  // A pushed-back byte returned above without being counted, since it was counted when first read.
  // Unfiltered sources are counted too, but the limit applies to filtered ones.
  if (c >= 0 && ++s->delivered > kPdfMaxDecodedBytes && s->filtered) tavpdf_error(kTavPdfDamaged);
  return c;
}

// Holds a single byte, and a second call replaces the first. The end mark -1 is ignored, so a
// caller may give back whatever it got.
void tavpdf_source_unget(PdfSource* s, int byte) {
  if (byte < 0) return;
  s->pushed = byte;
  s->has_pushed = true;
}

std::size_t tavpdf_source_read(PdfSource* s, unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  // The pushed-back byte goes out first to keep the byte order, and is left out of the delivered
  // count.
  if (n > 0 && s->has_pushed) {
    out[done++] = static_cast<unsigned char>(s->pushed);
    s->has_pushed = false;
  }
  std::size_t got = s->read(s->current, out + done, n - done);
  s->delivered += got;
  if (s->filtered && s->delivered > kPdfMaxDecodedBytes) tavpdf_error(kTavPdfDamaged);
  return done + got;
}

// Calls the release operation once and then makes the source read as ended, so a later read does
// not reach the released filter state.
void tavpdf_source_release(PdfSource* s) {
  if (s == nullptr) return;
  if (s->release) s->release(s->current);
  s->release = nullptr;
  s->get = ended_get;
  s->read = ended_read;
  s->has_pushed = false;
}

std::int64_t tavpdf_source_tell(PdfSource* s) {
  std::int64_t at = s->filtered ? static_cast<std::int64_t>(s->delivered) : s->window.position;
  // A pushed-back byte is still to be read, so the position is one less than the underlying one.
  return at - (s->has_pushed ? 1 : 0);
}

int tavpdf_source_previous(PdfSource* s) {
  if (s->has_pushed) {
    s->has_pushed = false;
    return tavpdf_source_previous(s);
  }
  return window_previous(&s->window);
}

void tavpdf_source_seek(PdfSource* s, std::int64_t offset, int origin) {
  PdfWindow& w = s->window;
  std::int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? tavpdf_source_tell(s) : w.length;
  std::int64_t at = 0;
  // Seeking to the length itself is accepted and the next read answers the end. A sum that
  // overflows is rejected together with positions outside the range.
  if (__builtin_add_overflow(base, offset, &at) || at < 0 || at > w.length) tavpdf_error(kTavPdfIO);
  // Cleared after the base is computed, because a relative seek counts from the position that
  // includes the pushed-back byte.
  s->has_pushed = false;
  w.position = at;
}

// ---- Chain ----

TavPdfChainNode* tavpdf_chain_append(const void* bytes, std::uint32_t size) {
  PdfState& s = g_state;
  if (size > sizeof(TavPdfChainNode::data)) tavpdf_error(kTavPdfMemory);
  // Nodes come from a separate arena, so popping or renewing arenas during a page leaves them in
  // place.
  auto* node = static_cast<TavPdfChainNode*>(tavpdf_arena_alloc(&s.chain_arena, sizeof(TavPdfChainNode)));
  if (node == nullptr) tavpdf_error(kTavPdfMemory);
  new (node) TavPdfChainNode();
  node->size = size;
  if (size) std::memcpy(node->data, bytes, size);
  if (s.chain_last)
    s.chain_last->next = node;
  else
    s.chain = node;
  s.chain_last = node;
  return node;
}

}  // namespace tav::detail

using namespace tav::detail;

int tavpdf_open(const char* path) {
  // Ends any earlier document first, which invalidates its strings and page chain even if this
  // open fails.
  tavpdf_close();
  PdfState& s = tavpdf_state();
  if (!tavpdf_pool_init()) {
    free_everything();
    return kTavPdfMemory;
  }
  if (!tavpdf_file_open(path)) {
    free_everything();
    return -1;
  }
  off_t size = -1;
  if (fseeko(s.file, 0, SEEK_END) == 0) size = ftello(s.file);
  if (size < 0 || fseeko(s.file, 0, SEEK_SET) != 0) {
    free_everything();
    return kTavPdfIO;
  }
  s.file_size = size;
  s.open = true;
  int code = tavpdf_protect([&] {
    // The base arena must be current before the two allocations below; running out of memory in
    // either one ends the protected call with 13.
    s.current = &s.base_arena;
    s.arena_count = 0;
    s.arenas_live = true;
    tavpdf_stack_init(&s.operands);
    // Sixteen slots in the base arena, which stay valid until the document's arenas are released.
    s.resources.items = static_cast<void**>(tavpdf_alloc(16 * sizeof(void*)));
    s.resources.capacity = 16;
    s.resources.top = 0;
  });
  if (code != 0) free_everything();
  return code;
}

namespace {
// Run first by the entry points that read. It clears the text flags, since a leftover text_object
// would turn an error into a skipped operator, and repeats the stored error once the arenas are
// gone.
int usable_or_code() {
  PdfState& s = tavpdf_state();
  s.text_object = false;
  s.compatibility = false;
  if (!s.open) return kTavPdfIO;
  if (!s.arenas_live) return s.error ? s.error : kTavPdfIO;
  return 0;
}
}  // namespace

int tavpdf_page_count(TavPdfDocumentRecord* record) {
  if (int code = usable_or_code()) return code;
  if (record == nullptr) return kTavPdfValue;
  int code = tavpdf_protect([&] { tavpdf_read_document(record); });
  tavpdf_state().text_object = false;
  tavpdf_state().compatibility = false;
  return code;
}

int tavpdf_get_page(int page, TavPdfChainNode** head) {
  if (int code = usable_or_code()) return code;
  PdfState& s = tavpdf_state();
  if (head) *head = nullptr;
  // Each call frees the previous page's chain, so a caller must finish with that chain before
  // asking for another page, even when the new one fails.
  tavpdf_arena_release(&s.chain_arena);
  s.chain = s.chain_last = nullptr;
  s.object_count = 0;
  int code = tavpdf_protect([&] {
    tavpdf_load_page(page);
    // Set after the page has loaded completely, so a failed page leaves the caller's pointer null.
    if (head) *head = s.chain;
  });
  if (code != 0) {
    // A page that failed hands out no chain: its nodes go with the other arenas.
    tavpdf_arena_release(&s.chain_arena);
    s.chain = s.chain_last = nullptr;
    s.object_count = 0;
  }
  s.text_object = false;
  s.compatibility = false;
  return code;
}

int tavpdf_close() {
  PdfState& s = tavpdf_state();
  if (!s.open) {
    free_everything();
    return 0;
  }
  int code = 0;
  // After an error the arenas are already released, so this part is skipped and the call answers
  // 0.
  if (s.arenas_live) {
    code = tavpdf_protect([&] {
      release_everything_live();
      tavpdf_arena_release(&s.chain_arena);
    });
  }
  // Unmaps the pool whatever happened above, which ends the life of the Info strings and the
  // chain.
  free_everything();
  return code;
}
