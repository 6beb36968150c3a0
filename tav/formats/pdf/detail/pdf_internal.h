// Internals of the PDF reader core: the process-wide state, the block pool and its arenas and
// stacks, byte sources over the file, the object model, the lexer and parsers, the document
// structure and the stream filters. Everything a document reads lives in the pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "tav/formats/pdf/detail/pdf_core.h"

namespace tav::detail {

// ---- Error exit ----------------------------------------------------------------------------

// Thrown by tavpdf_error and caught by the protected call of an entry point.
struct PdfExit {
  int code;
};
// Thrown instead inside a text object for a wrong operand (2) or an unsupported operator (20):
// the content interpreter catches it around each operator's handler and goes on with the next.
struct PdfOperatorSkipped {
  int code;
};

// Records code and leaves the current operation (never returns).
[[noreturn]] void tavpdf_error(int code);

// Runs body inside a protected call: an error exit releases every arena and the operand stack
// and answers its code; otherwise 0.
int tavpdf_protect(void (*body)(void*), void* context);
template <class F>
int tavpdf_protect(F&& f) {
  return tavpdf_protect([](void* c) { (*static_cast<F*>(c))(); }, static_cast<void*>(&f));
}

// ---- Block pool ----------------------------------------------------------------------------

inline constexpr int kPdfBlockCount = 511;
inline constexpr std::size_t kPdfBlockSize = 65536;

struct PdfBlockDescriptor {
  std::uint32_t offset = 0;  // of the block's first byte in the pool
  std::uint32_t size = 0;
  std::int16_t run_length = 1;
  std::int16_t next_run = -1;
  std::int16_t previous_run = -1;
  std::int16_t in_use = 0;
};

bool tavpdf_pool_init();
void tavpdf_pool_free();
// First block of a run of at least size bytes chained after previous (or -1), or -1.
int tavpdf_pool_alloc(int previous, std::size_t size, unsigned char** address, std::size_t* got);
int tavpdf_pool_first_free();
void tavpdf_pool_release(int index, bool whole_chain);
int tavpdf_pool_free_count();
const PdfBlockDescriptor& tavpdf_pool_block(int index);

// ---- Arenas --------------------------------------------------------------------------------

struct PdfArena {
  int first_run = -1;
  int last_run = -1;
  unsigned char* run = nullptr;
  std::size_t position = 0;
  std::size_t end = 0;
};

inline constexpr int kPdfArenaDepth = 32;

// n bytes (rounded up to 8) from arena, or null when the pool has no run for them.
void* tavpdf_arena_alloc(PdfArena* arena, std::size_t n);
void tavpdf_arena_release(PdfArena* arena);
// From the current arena; raises 13 when it fails.
void* tavpdf_alloc(std::size_t n);
template <class T>
T* tavpdf_new_array(std::int64_t count);  // zeroed, raises 13 past the pool
PdfArena* tavpdf_arena_current();
// Makes arena current and answers the one that was (for lookups in another context).
PdfArena* tavpdf_arena_make_current(PdfArena* arena);
PdfArena* tavpdf_base_arena();
// A new empty arena on top of the stack becomes current (a full stack raises 4).
PdfArena* tavpdf_arena_push();
// Releases the top arena; the one below becomes current.
void tavpdf_arena_pop();
// Releases the top arena's memory and starts it afresh (it stays current).
void tavpdf_arena_renew();

// ---- Stacks --------------------------------------------------------------------------------

// Chunks of one block: a 20-byte head {run, capacity, previous, next, count} and 32-bit items
// (pool offsets), so a chunk holds 16379 pointers. Only pointers into the pool (or null) are kept.
inline constexpr std::uint32_t kPdfStackChunkItems = (kPdfBlockSize - 20) / 4;

struct PdfPointerStack {
  unsigned char* chunk = nullptr;  // current chunk
  std::int64_t size = 0;
};

void tavpdf_stack_init(PdfPointerStack* stack);  // raises 13
void tavpdf_stack_release(PdfPointerStack* stack);
void tavpdf_stack_push(PdfPointerStack* stack, void* item);                 // raises 13
void* tavpdf_stack_pop(PdfPointerStack* stack);                             // null when empty
void* tavpdf_stack_peek(const PdfPointerStack* stack, std::int64_t depth);  // 0 is the top
std::int64_t tavpdf_stack_chunks(const PdfPointerStack* stack);

struct PdfFixedStack {
  void** items = nullptr;
  int capacity = 0;
  int top = 0;
};
bool tavpdf_fixed_push(PdfFixedStack* stack, void* item);
void* tavpdf_fixed_pop(PdfFixedStack* stack);

// ---- File and sources ----------------------------------------------------------------------

inline constexpr std::size_t kPdfWindowSize = 4096;
// A stream never hands out more decoded bytes than this (error 14).
inline constexpr std::uint64_t kPdfMaxDecodedBytes = std::uint64_t{256} << 20;

bool tavpdf_file_open(const char* path);
std::size_t tavpdf_file_read(unsigned char* buffer, std::size_t n);
void tavpdf_file_seek(std::int64_t offset, int origin);  // raises 11
std::int64_t tavpdf_file_tell();
void tavpdf_file_close();
std::int64_t tavpdf_file_size();

// A byte range [origin, origin + length) of the file read through a 4096-byte buffer; positions
// are relative to origin.
struct PdfWindow {
  unsigned char* buffer = nullptr;
  std::int64_t origin = 0;
  std::int64_t length = 0;
  std::int64_t window_start = 0;
  std::int64_t window_end = 0;
  std::int64_t position = 0;
  std::int64_t last_fill = 0;
  bool flag = false;
};

using PdfGetByte = int (*)(void* self);
using PdfReadBlock = std::size_t (*)(void* self, unsigned char* out, std::size_t n);
using PdfReleaseOp = void (*)(void* self);

struct PdfSource {
  PdfWindow window;
  int pushed = 0;
  bool has_pushed = false;
  void* current = nullptr;
  PdfGetByte get = nullptr;
  PdfReadBlock read = nullptr;
  PdfReleaseOp release = nullptr;
  bool filtered = false;
  std::uint64_t delivered = 0;  // decoded bytes handed out
};

// A source over [offset, offset + length) of the file, or to its end when length is -1; the
// range is clamped to the file. Lives in the current arena.
PdfSource* tavpdf_file_source(std::int64_t offset, std::int64_t length);
int tavpdf_source_get(PdfSource* source);
void tavpdf_source_unget(PdfSource* source, int byte);
std::size_t tavpdf_source_read(PdfSource* source, unsigned char* out, std::size_t n);
void tavpdf_source_release(PdfSource* source);
// Unfiltered sources only: position, previous byte (-1 at 0), seek (origin 0, 1 or 2).
std::int64_t tavpdf_source_tell(PdfSource* source);
int tavpdf_source_previous(PdfSource* source);
void tavpdf_source_seek(PdfSource* source, std::int64_t offset, int origin);

// ---- Objects -------------------------------------------------------------------------------

enum PdfType : std::int32_t {
  kPdfOperator = 0,
  kPdfBoolean = 1,
  kPdfInteger = 2,
  kPdfReal = 3,
  kPdfString = 4,
  kPdfName = 5,
  kPdfArray = 6,
  kPdfDictionary = 7,
  kPdfStream = 8,
  kPdfNull = 9,
  kPdfReference = 10,
  kPdfMark = 11,
  kPdfEnd = 12,
  kPdfReferenceMarker = 13,
};

struct PdfObject;
struct PdfPair {
  PdfObject* value;
  PdfObject* key;
};
struct PdfReference {
  std::int32_t number;
  std::int32_t generation;
};

// A stream is its dictionary (pairs, length) with a source over its data; a stream marker of a
// content stream has no pairs and no source. A mark's length is 0 for "[" and 1 for "<<".
struct PdfObject {
  std::int32_t type = kPdfNull;
  std::int32_t length = 0;
  union {
    std::int32_t integer;
    float real;
    char* text;
    PdfObject** items;
    PdfPair* pairs;
    PdfReference reference;
  } value = {0};
  PdfSource* stream = nullptr;
};

// ---- Lexer and parsers ---------------------------------------------------------------------

enum PdfToken : int {
  kPdfTokenBad = 0,
  kPdfTokenKeyword = 1,
  kPdfTokenInteger = 2,
  kPdfTokenReal = 3,
  kPdfTokenString = 4,
  kPdfTokenHexString = 5,
  kPdfTokenName = 6,
  kPdfTokenArrayOpen = 7,
  kPdfTokenArrayClose = 8,
  kPdfTokenDictOpen = 9,
  kPdfTokenDictClose = 10,
  kPdfTokenBraceOpen = 11,
  kPdfTokenBraceClose = 12,
  kPdfTokenEnd = -1,
};
inline constexpr int kPdfTokenSize = 4096;
// Arrays and dictionaries nest at most this deep (error 1).
inline constexpr int kPdfMaxNesting = 64;

int tavpdf_next_token(PdfSource* source);
const char* tavpdf_token_text();
int tavpdf_token_length();
// The integer token's value, saturated to 32 bits.
std::int32_t tavpdf_token_integer();
PdfObject* tavpdf_parse_object(PdfSource* source);
PdfObject* tavpdf_parse_content_object(PdfSource* source);
int tavpdf_keyword_code(const char* word);

PdfObject* tavpdf_dict_get(PdfObject* dictionary, const char* key);
PdfObject* tavpdf_dict_get_raw(PdfObject* dictionary, const char* key);  // references kept
PdfObject* tavpdf_array_get(PdfObject* array, int index);
PdfObject* tavpdf_array_get_raw(PdfObject* array, int index);
int tavpdf_array_length(PdfObject* array);
int tavpdf_get_floats(PdfObject* array, int n, float* out);
std::uint64_t tavpdf_read_be(PdfSource* source, int n);
void tavpdf_read_line(PdfSource* source, char* buffer, int n);
std::int64_t tavpdf_skip_line(PdfSource* source);
void tavpdf_search_backwards(PdfSource* source, const char* word);
PdfObject* tavpdf_make_object(std::int32_t type);  // in the current arena
bool tavpdf_is_name(const PdfObject* object, const char* name);

// The operator table of the content interpreter: index of a name, or -1.
int tavpdf_find_operator(const char* name);
const char* tavpdf_operator_name(int index);

// ---- Document ------------------------------------------------------------------------------

struct PdfXrefEntry {
  std::int64_t offset = 0;      // for "i": the object stream's number
  std::int64_t generation = 0;  // for "i": the index in the object stream
  char type = 'f';
  std::uint32_t visit = 0;  // page-tree walk stamp
};
struct PdfXrefSubsection {
  std::int32_t first = 0;
  std::int32_t count = 0;
  PdfXrefEntry* entries = nullptr;
  PdfXrefSubsection* next = nullptr;
};

struct PdfPageEntry {
  PdfObject* contents = nullptr;  // as the page gives them (references kept)
  PdfObject* thumb = nullptr;
  PdfObject* resources = nullptr;
  PdfObject* annots = nullptr;
  float media_box[4] = {};
  float crop_box[4] = {};
  bool has_media_box = false;
  bool has_crop_box = false;
  std::int32_t rotate = -1;
};

// Limits on what a file can make the reader do (error 1 past them).
inline constexpr int kPdfMaxXrefSections = 4096;
inline constexpr int kPdfMaxResolveDepth = 32;
inline constexpr int kPdfMaxPageTreeDepth = 64;

int tavpdf_read_document(TavPdfDocumentRecord* record);
int tavpdf_read_version();
PdfObject* tavpdf_resolve(PdfReference reference);
PdfSource* tavpdf_open_stream(PdfObject* dictionary);
std::int64_t tavpdf_read_xref_section();
std::int64_t tavpdf_read_xref_stream(bool entries_only);
std::int64_t tavpdf_read_trailer();
int tavpdf_read_page_tree();
PdfXrefEntry* tavpdf_xref_lookup(std::int64_t number);
void tavpdf_xref_set(std::int64_t number, std::int64_t offset, std::int64_t generation, char type);
// Page n (from 1) of the page table; raises 7 past it.
const PdfPageEntry* tavpdf_page_entry(int n);

// Interprets page n into the chain (content interpreter).
void tavpdf_load_page(int n);
// The head node {".imt", version, width, height, 600, 600, 1, rotation}; the count becomes 0.
void tavpdf_imt_begin_page(std::int32_t width, std::int32_t height, std::int32_t rotation);
// One object record from the current graphics state; space -1 stands for the current one.
void tavpdf_imt_add_object(int space, std::int32_t width, std::int32_t height, int selector, int compression,
                           std::int64_t offset, std::int64_t length, bool inverted);
// The terminator {0xDEADFEED, objects + 1}.
void tavpdf_imt_end_page();
// Appends a node with size bytes to the page's chain (error 13 without memory).
TavPdfChainNode* tavpdf_chain_append(const void* bytes, std::uint32_t size);

// ---- Filters -------------------------------------------------------------------------------

// Compression codes of the image being read.
inline constexpr int kPdfCompressionNone = 0;
inline constexpr int kPdfCompressionDCT = 1;
inline constexpr int kPdfCompressionCCITT1D = 2;
inline constexpr int kPdfCompressionCCITT2D = 4;

void tavpdf_apply_filter(PdfSource* source, const char* filter, PdfObject* dictionary, int index);

// ---- Process-wide state --------------------------------------------------------------------

struct PdfState {
  bool open = false;
  bool arenas_live = false;
  std::FILE* file = nullptr;
  std::int64_t file_size = 0;

  unsigned char* pool = nullptr;
  std::array<PdfBlockDescriptor, kPdfBlockCount> blocks{};
  int free_blocks = 0;

  PdfArena base_arena;
  std::array<PdfArena, kPdfArenaDepth> arenas{};
  int arena_count = 0;  // pushed above the base arena
  PdfArena* current = nullptr;
  PdfArena chain_arena;

  PdfPointerStack operands;
  PdfFixedStack resources;

  PdfSource* file_source = nullptr;
  PdfXrefSubsection* xref_first = nullptr;
  PdfXrefSubsection* xref_last = nullptr;
  PdfObject* root = nullptr;
  PdfObject* id = nullptr;
  PdfObject* encrypt = nullptr;
  PdfObject* info = nullptr;
  PdfPageEntry** pages = nullptr;
  int page_count = 0;
  bool document_read = false;
  std::uint32_t visit_stamp = 0;

  TavPdfChainNode* chain = nullptr;
  TavPdfChainNode* chain_last = nullptr;
  int object_count = 0;

  int error = 0;
  bool text_object = false;
  bool compatibility = false;
  int resolve_depth = 0;
  std::int32_t current_number = 0;
  std::int32_t current_generation = 0;
  int compression = kPdfCompressionNone;
  bool ccitt_black_is_1 = false;

  char token[kPdfTokenSize] = {};
  int token_length = 0;
};

PdfState& tavpdf_state();

template <class T>
T* tavpdf_new_array(std::int64_t count) {
  if (count < 0 || count > static_cast<std::int64_t>(kPdfBlockCount * kPdfBlockSize / sizeof(T)))
    tavpdf_error(kTavPdfMemory);
  std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
  T* p = static_cast<T*>(tavpdf_alloc(bytes));
  for (std::int64_t i = 0; i < count; ++i) new (p + i) T();
  return p;
}

}  // namespace tav::detail
