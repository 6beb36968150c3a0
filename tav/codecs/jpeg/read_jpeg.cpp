/*
 * Decodes a JPEG stream held in a storage through a decoder node that works with a context of
 * quantisation and Huffman tables. When the node is made, create_instance() picks that context:
 * the one shared through the option if there is one, else one built for this reader alone by
 * create_jpeg_tables(). That function copies the quantisation entries and lets
 * create_huffman_info() build the Huffman records. The shared context comes from
 * create_built_tables(), which also makes the look-ups in advance. owns_tables_ records which case
 * holds, and so whether the destructor frees the context.
 */
#include "tav/codecs/jpeg/read_jpeg.h"

#include <new>
#include <algorithm>
#include <memory>

#include "tav/bilevel/huffman_table.h"
#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_decode_stages.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

using tav::detail::jpeg_alloc;
using tav::detail::jpeg_free;

namespace {

constexpr const char* kCreate = "TavReadJPEG23::create()";
constexpr const char* kTables = "TavReadJPEG23::create_jpeg_tables()";
constexpr const char* kHuffman = "TavReadJPEG23::create_huffman_info()";
constexpr const char* kClone = "TavJPEGSharedTablesOption::clone()";
// The reader's look-up width.
constexpr int kLookaheadBits = 8;

// Accepts null, so the destructors can call it for a context that was not made.
void free_table_context(tavjpeg_context* ctx) {
  if (!ctx) return;
  tavjpeg_tables_free(ctx);
  ctx->quant_shared = 0;
  ctx->huffman_shared = 0;
  tavjpeg_context_free(ctx);
}

struct TableContextRelease {
  void operator()(tavjpeg_context* ctx) const { free_table_context(ctx); }
};

void free_records(tavjpeg_huffman_table* records, std::int32_t count) {
  if (!records) return;
  for (std::int32_t i = 0; i < count; ++i) tavjpeg_huffman_free(&records[i]);
  jpeg_free(records);
}

// Sixteen code lengths with at most 255 values each, since a count is one byte: 4080 values.
constexpr int kMaxValues = 16 * 255;

// The DHT lists of a table: counts per length and the values in code order; the value count. A
// table made code by code has no lists: they are read off its codes.
int table_lists(const TavHuffmanTable& table, std::uint8_t counts[16], std::uint8_t* values) {
  const auto& c = table.counts();
  const auto& v = table.values();
  int total = 0;
  if (!c.empty()) {
    for (std::size_t l = 0; l < 16; ++l) {
      // A count never reaches past the values given for its length.
      const std::size_t n = l < c.size() && l < v.size() ? std::min<std::size_t>(c[l], v[l].size()) : 0;
      // If c[1] is 3 but v[1] holds two values, counts[1] becomes 2 and two values are copied.
      counts[l] = static_cast<std::uint8_t>(n);
      for (std::size_t j = 0; j < n; ++j) values[total++] = v[l][j];
    }
    return total;
  }
  // Going through the lengths in the outer loop sorts the values by code length and keeps the
  // order of codes() within a length. Codes (length 3, value 5), (2, 1), (2, 0) give counts[1] =
  // 2, counts[2] = 1 and values 1, 0, 5. Codes outside lengths 1 to 16 or values 0 to 255 are left
  // out.
  for (int l = 1; l <= 16; ++l)
    for (const TavHuffmanCode& code : table.codes())
      if (code.length == l && code.value >= 0 && code.value < 256 && counts[l - 1] < 255) {
        // Only incremented here, so the caller must pass counts zeroed.
        ++counts[l - 1];
        values[total++] = static_cast<std::uint8_t>(code.value);
      }
  return total;
}

}  // namespace

// ---- the family reader ----

TavReadJPEG* TavReadJPEG::create(InputStorage* storage, const TavPrivateHeader*, const TavJPEGOption* option) {
  if (!storage) {
    tav_report(tav::kBadArgument, "TavReadJPEG::create()");
    return nullptr;
  }
  return TavReadJPEG23::create(storage, 0, option);
}

template <>
TavInputOwningRead<TavReadJPEG>* TavReadProcessBridge<TavReadJPEG>::create_default(TavRoot* source) {
  return create(source, TavReadJPEGCreator(nullptr, nullptr), nullptr);
}

// ---- the codec's reader ----

TavReadJPEG23::TavReadJPEG23(InputStorage* storage, const TavJPEGOption* option)
    : TavReadJPEG(storage), option_(option) {}

TavReadJPEG23::~TavReadJPEG23() {
  // The node decodes with the context's tables: it goes first.
  free_node();
  // A shared context is freed by its option, which therefore has to outlive this reader.
  if (owns_tables_) free_table_context(tables_);
}

TavReadJPEG23* TavReadJPEG23::create(InputStorage* storage, std::int32_t, const TavJPEGOption* option) {
  if (!storage) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  TavHolder<TavReadJPEG23> holder(new (std::nothrow) TavReadJPEG23(storage, option));
  if (holder.empty()) {
    tav_report(tav::kNoMemory, kCreate);
    return nullptr;
  }
  return tav_create_end(holder);
}

bool TavReadJPEG23::initiate() {
  // Stored before init(), because create_instance() passes the length to the decoder.
  data_length_ = nested()->size();
  return init();
}

TessalyNode* TavReadJPEG23::create_instance() {
  // A context found earlier is kept, so a further node decodes with the same tables.
  if (!tables_) {
    const auto* shared = dynamic_cast<const TavJPEGSharedTablesOption*>(option_);
    bool made_here = false;
    tables_ = shared ? shared->shared_tables(&made_here) : nullptr;
    // Set before the fallback below: a context this reader builds itself is its own, a shared one
    // is not.
    owns_tables_ = !tables_;
    // Tables that could not be made are reported once per reader.
    if (!tables_ && !made_here) tables_ = create_jpeg_tables(option_);
  }
  // Without a word from the caller the stream's own segments say (YCbCr when nothing does).
  const std::int32_t wanted = option_ && option_->color_type ? tav_code_from_color_type(option_->color_type) : 0xFFFF;
  LorvenaStream* s = stream();
  if (!s) return nullptr;
  return tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, tables_, wanted, kTavJpegAnyKind, 0, 0, kLookaheadBits, data_length_,
                             0, 1);
}

tavjpeg_context* TavReadJPEG23::create_jpeg_tables(const TavJPEGOption* option) {
  // Null here means there is nothing to hand over and is not reported; the null returns further
  // down follow a report.
  if (!option || option->tables.empty()) return nullptr;
  const TavJPEGTableSet& set = *option->tables;
  // Released on every way out but the last, a report that throws included.
  std::unique_ptr<tavjpeg_context, TableContextRelease> ctx(tavjpeg_tables_new());
  if (!ctx) {
    tav_report(tav::kNoMemory, kTables);
    return nullptr;
  }
  const std::int32_t qn = set.quantization.size();
  ctx->quant_count = qn;
  if (qn > 0) {
    ctx->quant = jpeg_alloc<tavjpeg_quant_entry>(qn);
    if (!ctx->quant) {
      ctx.reset();
      tav_report(tav::kNoMemory, kTables);
      return nullptr;
    }
    for (std::int32_t i = 0; i < qn; ++i) {
      const TavJPEGQTable* q = set.quantization[i].get();
      // A missing table, or one whose allocation failed, leaves its entry as allocated, so the
      // later entries keep their destination numbers.
      if (!q || !q->valid()) continue;
      for (int k = 0; k < 64; ++k) ctx->quant[i].values[k] = q->data()[k];
    }
  }
  const std::int32_t dn = set.dc.size(), an = set.ac.size();
  // DC symbols are size categories, while an AC symbol is a whole run/size byte; hence the
  // different limits.
  ctx->dc_tables = create_huffman_info(dn, set.dc, 16);
  if (dn > 0 && !ctx->dc_tables) return nullptr;
  // The count is set only once the records exist, so a release after a failed AC build finds a DC
  // count that matches its array.
  ctx->dc_count = dn;
  ctx->ac_tables = create_huffman_info(an, set.ac, 256);
  if (an > 0 && !ctx->ac_tables) return nullptr;
  ctx->ac_count = an;
  return ctx.release();
}

tavjpeg_context* TavReadJPEG23::create_built_tables(const TavJPEGOption* option) {
  std::unique_ptr<tavjpeg_context, TableContextRelease> ctx(create_jpeg_tables(option));
  // Either there were no tables or the failure has been reported already, so nothing is reported
  // again.
  if (!ctx) return nullptr;
  // Both kinds of look-up are made before any reader gets the context, since readers on several
  // threads may then use it together. An AC table without a fast look-up needs no pass-over
  // look-up and counts as done.
  bool made = tavjpeg_build_lookahead(ctx.get(), kLookaheadBits) == tav::kOk;
  // The pass-over look-up is otherwise made on first use, by whichever decoder wants it.
  for (std::int32_t i = 0; made && i < ctx->ac_count; ++i)
    made = !ctx->ac_tables[i].fast || tav::detail::jpegdec::build_skip(&ctx->ac_tables[i]);
  if (!made) {
    ctx.reset();
    tav_report(tav::kNoMemory, kTables);
    return nullptr;
  }
  return ctx.release();
}

tavjpeg_huffman_table* TavReadJPEG23::create_huffman_info(std::int32_t count, const TavHuffmanTableArray& array,
                                                          std::int32_t limit) {
  if (count <= 0) return nullptr;
  auto* records = jpeg_alloc<tavjpeg_huffman_table>(count);
  if (!records) {
    tav_report(tav::kNoMemory, kHuffman);
    return nullptr;
  }
  // Records past the end of the array, or whose handle is empty, stay as allocated.
  for (std::int32_t i = 0; i < count && i < array.size(); ++i) {
    const TavHuffmanTable* table = array[i].get();
    if (!table) continue;
    std::uint8_t counts[16] = {};
    std::uint8_t values[kMaxValues];
    const int total = table_lists(*table, counts, values);
    const int r = tavjpeg_huffman_build(&records[i], counts, total > 0 ? values : nullptr, limit);
    if (r < 1) {
      // Freed before the report, because a report may throw and nothing else holds the records
      // yet. The whole array is passed, including records not built so far.
      free_records(records, count);
      tav_report(r, kHuffman);
      return nullptr;
    }
  }
  return records;
}

// ---- tables shared by an option's readers ----

TavJPEGSharedTablesOption::~TavJPEGSharedTablesOption() { free_table_context(shared_); }

TavJPEGSharedTablesOption* TavJPEGSharedTablesOption::clone() const {
  // The copy starts with its own unset flag and null context, so the two options never free the
  // same context.
  auto* p = new (std::nothrow) TavJPEGSharedTablesOption(tables.get(), color_type);
  if (!p) tav_report(tav::kNoMemory, kClone);
  return p;
}

tavjpeg_context* TavJPEGSharedTablesOption::shared_tables(bool* made_here) const {
  // A report that throws leaves the flag unset: the next reader tries again.
  std::call_once(made_, [this, made_here] {
    // Only the call that runs this body sets the flag to true, and no call sets it to false, so
    // the caller must initialise it. create_instance() uses it to avoid a second report for the
    // same failure.
    if (made_here) *made_here = true;
    shared_ = TavReadJPEG23::create_built_tables(this);
  });
  return shared_;
}
