// The document structure: header line, cross-reference sections (tables, streams, hybrid files),
// trailers, indirect objects (also in object streams), stream objects, Info and the page tree.
#include <cstring>

#include "tav/formats/pdf/detail/pdf_internal.h"

namespace tav::detail {

namespace {

// Depth of nested resolutions, unwound on every return (an error exit resets it anyway).
struct ResolveDepth {
  ResolveDepth() {
    if (++tavpdf_state().resolve_depth > kPdfMaxResolveDepth) tavpdf_error(kTavPdfSyntax);
  }
  ~ResolveDepth() { --tavpdf_state().resolve_depth; }
  ResolveDepth(const ResolveDepth&) = delete;
  ResolveDepth& operator=(const ResolveDepth&) = delete;
};

PdfXrefSubsection* add_subsection(std::int32_t first, std::int32_t count) {
  PdfState& st = tavpdf_state();
  auto* sub = tavpdf_new_array<PdfXrefSubsection>(1);
  sub->first = first;
  sub->count = count;
  sub->entries = tavpdf_new_array<PdfXrefEntry>(count);
  if (st.xref_last)
    st.xref_last->next = sub;
  else
    st.xref_first = sub;
  st.xref_last = sub;
  return sub;
}

void check_offset(std::int64_t offset) {
  if (offset < 0 || offset >= tavpdf_file_size()) tavpdf_error(kTavPdfSyntax);
}

int expect_integer(PdfSource* s, int code) {
  if (tavpdf_next_token(s) != kPdfTokenInteger) tavpdf_error(code);
  return tavpdf_token_integer();
}

void expect_keyword(PdfSource* s, const char* word) {
  if (tavpdf_next_token(s) != kPdfTokenKeyword || std::strcmp(tavpdf_token_text(), word) != 0)
    tavpdf_error(kTavPdfSyntax);
}

// "n n obj" at the current position of the file.
void read_object_header(PdfSource* s) {
  PdfState& st = tavpdf_state();
  st.current_number = expect_integer(s, kTavPdfSyntax);
  st.current_generation = expect_integer(s, kTavPdfSyntax);
  expect_keyword(s, "obj");
}

// Root, ID, Encrypt and Info, each from the first trailer that has it; the Prev offset or -1.
std::int64_t take_trailer_values(PdfObject* d) {
  PdfState& st = tavpdf_state();
  std::int64_t previous = -1;
  if (PdfObject* prev = tavpdf_dict_get_raw(d, "Prev")) {
    if (prev->type != kPdfInteger) tavpdf_error(kTavPdfType);
    previous = prev->value.integer;
  }
  if (st.root == nullptr) {
    PdfObject* root = tavpdf_dict_get_raw(d, "Root");
    if (root == nullptr) tavpdf_error(kTavPdfKeyMissing);
    if (root->type != kPdfReference) tavpdf_error(kTavPdfType);
    st.root = root;
  }
  if (PdfObject* id = tavpdf_dict_get_raw(d, "ID")) {
    PdfObject* first = tavpdf_array_get_raw(id, 0);
    if (id->type != kPdfArray || first == nullptr || first->type != kPdfString) tavpdf_error(kTavPdfType);
    if (st.id == nullptr) st.id = id;
  }
  if (st.encrypt == nullptr) st.encrypt = tavpdf_dict_get_raw(d, "Encrypt");
  if (st.info == nullptr) st.info = tavpdf_dict_get_raw(d, "Info");
  return previous;
}

PdfObject* required(PdfObject* d, const char* key) {
  PdfObject* o = tavpdf_dict_get(d, key);
  if (o == nullptr) tavpdf_error(kTavPdfKeyMissing);
  return o;
}

std::int32_t required_integer(PdfObject* d, const char* key) {
  PdfObject* o = required(d, key);
  if (o->type != kPdfInteger) tavpdf_error(kTavPdfType);
  return o->value.integer;
}

// The page attributes a node gives, replacing the inherited ones.
void read_node_values(PdfObject* node, PdfPageEntry* v) {
  if (PdfObject* r = tavpdf_dict_get(node, "Resources")) {
    if (r->type != kPdfDictionary) tavpdf_error(kTavPdfType);
    v->resources = r;
  }
  struct Box {
    const char* key;
    float* values;
    bool* present;
  };
  const Box boxes[] = {{"MediaBox", v->media_box, &v->has_media_box}, {"CropBox", v->crop_box, &v->has_crop_box}};
  for (const Box& b : boxes) {
    PdfObject* a = tavpdf_dict_get(node, b.key);
    if (a == nullptr) continue;
    if (a->type != kPdfArray || a->length != 4 || tavpdf_get_floats(a, 4, b.values) != 0) tavpdf_error(kTavPdfType);
    *b.present = true;
  }
  if (PdfObject* r = tavpdf_dict_get(node, "Rotate")) {
    if (r->type != kPdfInteger) tavpdf_error(kTavPdfType);
    v->rotate = r->value.integer;
  }
  if (PdfObject* a = tavpdf_dict_get(node, "Annots")) {
    if (a->type != kPdfArray) tavpdf_error(kTavPdfType);
    v->annots = a;
  }
}

struct PageList {
  PdfPageEntry* page;
  PageList* next;
};

struct TreeWalk {
  PageList* first = nullptr;
  PageList* last = nullptr;
  std::int64_t count = 0;
};

// A node reached through a reference is entered once per walk: a second visit is a cycle.
void mark_visited(PdfObject* raw) {
  if (raw == nullptr || raw->type != kPdfReference) return;
  PdfState& st = tavpdf_state();
  PdfXrefEntry* e = tavpdf_xref_lookup(raw->value.reference.number);
  if (e == nullptr) return;  // resolving it reports the missing object
  if (e->visit == st.visit_stamp) tavpdf_error(kTavPdfSyntax);
  e->visit = st.visit_stamp;
}

void walk_kids(PdfObject* kids, const PdfPageEntry& inherited, int depth, TreeWalk* walk) {
  if (depth > kPdfMaxPageTreeDepth) tavpdf_error(kTavPdfSyntax);
  for (std::int32_t i = 0; i < kids->length; ++i) {
    mark_visited(tavpdf_array_get_raw(kids, i));
    PdfObject* kid = tavpdf_array_get(kids, i);
    if (kid == nullptr || kid->type != kPdfDictionary) tavpdf_error(kTavPdfType);
    PdfPageEntry values = inherited;
    read_node_values(kid, &values);
    PdfObject* sub = tavpdf_dict_get(kid, "Kids");
    if (sub == nullptr) {
      auto* page = tavpdf_new_array<PdfPageEntry>(1);
      *page = values;
      page->contents = tavpdf_dict_get_raw(kid, "Contents");
      page->thumb = tavpdf_dict_get_raw(kid, "Thumb");
      auto* node = tavpdf_new_array<PageList>(1);
      node->page = page;
      if (walk->last)
        walk->last->next = node;
      else
        walk->first = node;
      walk->last = node;
      if (++walk->count > 0x7FFFFFFF) tavpdf_error(kTavPdfMemory);
    } else if (sub->type == kPdfArray) {
      walk_kids(sub, values, depth + 1, walk);
    }
  }
}

void copy_info(PdfObject* info, const char* key, TavPdfInfoString* out) {
  *out = TavPdfInfoString{};
  PdfObject* o = tavpdf_dict_get(info, key);
  if (o == nullptr) return;
  if (o->type != kPdfString) tavpdf_error(kTavPdfType);
  char* text = static_cast<char*>(tavpdf_alloc(static_cast<std::size_t>(o->length) + 2));
  if (o->length) std::memcpy(text, o->value.text, static_cast<std::size_t>(o->length));
  text[o->length] = 0;
  text[o->length + 1] = 0;
  out->text = text;
  out->length = o->length;
}

}  // namespace

PdfXrefEntry* tavpdf_xref_lookup(std::int64_t number) {
  for (PdfXrefSubsection* s = tavpdf_state().xref_first; s; s = s->next)
    if (number >= s->first && number - s->first < s->count) return &s->entries[number - s->first];
  return nullptr;
}

void tavpdf_xref_set(std::int64_t number, std::int64_t offset, std::int64_t generation, char type) {
  PdfXrefEntry* e = tavpdf_xref_lookup(number);
  if (e == nullptr) {
    if (number < 0 || number > 0x7FFFFFFF) tavpdf_error(kTavPdfSyntax);
    e = &add_subsection(static_cast<std::int32_t>(number), 1)->entries[0];
  } else if (e->offset != 0) {
    return;
  }
  e->offset = offset;
  e->generation = generation;
  e->type = type;
}

int tavpdf_read_version() {
  PdfState& st = tavpdf_state();
  char line[80];
  tavpdf_read_line(st.file_source, line, 80);
  if (std::strncmp(line, "%PDF-", 5) != 0 || line[5] < '0' || line[5] > '9' || line[6] != '.' || line[7] < '0' ||
      line[7] > '9')
    tavpdf_error(kTavPdfSyntax);
  return (line[5] - '0') * 10 + (line[7] - '0');
}

std::int64_t tavpdf_read_xref_section() {
  PdfState& st = tavpdf_state();
  PdfSource* s = st.file_source;
  int kind = tavpdf_next_token(s);
  if (kind == kPdfTokenKeyword) {
    if (std::strcmp(tavpdf_token_text(), "xref") != 0) tavpdf_error(kTavPdfSyntax);
    for (;;) {
      kind = tavpdf_next_token(s);
      if (kind != kPdfTokenInteger) break;
      std::int64_t first = tavpdf_token_integer();
      std::int64_t count = expect_integer(s, kTavPdfSyntax);
      // Every entry takes at least six bytes of the file.
      if (first < 0 || count < 0 || first + count > 0x7FFFFFFF || count > tavpdf_file_size() / 6 + 1)
        tavpdf_error(kTavPdfSyntax);
      add_subsection(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count));
      for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t offset = expect_integer(s, kTavPdfSyntax);
        std::int64_t generation = expect_integer(s, kTavPdfSyntax);
        if (tavpdf_next_token(s) != kPdfTokenKeyword || tavpdf_token_length() != 1 ||
            (tavpdf_token_text()[0] != 'f' && tavpdf_token_text()[0] != 'n'))
          tavpdf_error(kTavPdfSyntax);
        tavpdf_xref_set(first + i, offset, generation, tavpdf_token_text()[0]);
      }
    }
    if (kind != kPdfTokenKeyword || tavpdf_keyword_code(tavpdf_token_text()) != 1) tavpdf_error(kTavPdfSyntax);
    return tavpdf_read_trailer();
  }
  if (kind == kPdfTokenInteger) {
    expect_integer(s, kTavPdfSyntax);
    expect_keyword(s, "obj");
    return tavpdf_read_xref_stream(false);
  }
  tavpdf_error(kTavPdfSyntax);
}

std::int64_t tavpdf_read_trailer() {
  PdfState& st = tavpdf_state();
  PdfObject* d = tavpdf_parse_object(st.file_source);
  if (d->type != kPdfDictionary) tavpdf_error(kTavPdfSyntax);
  std::int64_t previous = take_trailer_values(d);
  if (PdfObject* x = tavpdf_dict_get_raw(d, "XRefStm")) {
    if (x->type != kPdfInteger) tavpdf_error(kTavPdfType);
    check_offset(x->value.integer);
    tavpdf_source_seek(st.file_source, x->value.integer, SEEK_SET);
    read_object_header(st.file_source);
    tavpdf_read_xref_stream(true);
  }
  return previous;
}

std::int64_t tavpdf_read_xref_stream(bool entries_only) {
  PdfState& st = tavpdf_state();
  PdfObject* x = tavpdf_parse_object(st.file_source);
  if (x->type != kPdfStream) tavpdf_error(kTavPdfSyntax);
  PdfObject* type = tavpdf_dict_get_raw(x, "Type");
  if (type == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (!tavpdf_is_name(type, "XRef")) tavpdf_error(kTavPdfType);
  PdfObject* size = tavpdf_dict_get_raw(x, "Size");
  if (size == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (size->type != kPdfInteger) tavpdf_error(kTavPdfType);
  if (size->value.integer < 0) tavpdf_error(kTavPdfSyntax);

  std::int64_t default_index[2] = {0, size->value.integer};
  PdfObject* index = tavpdf_dict_get_raw(x, "Index");
  int pairs = 1;
  if (index != nullptr) {
    if (index->type != kPdfArray || index->length == 0 || index->length % 2) tavpdf_error(kTavPdfType);
    for (std::int32_t i = 0; i < index->length; ++i)
      if (index->value.items[i]->type != kPdfInteger) tavpdf_error(kTavPdfType);
    pairs = index->length / 2;
  }
  PdfObject* w = tavpdf_dict_get_raw(x, "W");
  if (w == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (w->type != kPdfArray || w->length != 3) tavpdf_error(kTavPdfType);
  int widths[3];
  for (int i = 0; i < 3; ++i) {
    PdfObject* e = w->value.items[i];
    // Fields wider than 8 bytes cannot be held; negative widths make no sense.
    if (e->type != kPdfInteger || e->value.integer < 0 || e->value.integer > 8) tavpdf_error(kTavPdfType);
    widths[i] = e->value.integer;
  }
  PdfSource* data = x->stream;
  for (int p = 0; p < pairs; ++p) {
    std::int64_t first = index ? index->value.items[2 * p]->value.integer : default_index[0];
    std::int64_t count = index ? index->value.items[2 * p + 1]->value.integer : default_index[1];
    if (first < 0 || count < 0 || first + count > 0x7FFFFFFF) tavpdf_error(kTavPdfSyntax);
    add_subsection(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      std::uint64_t t = widths[0] ? tavpdf_read_be(data, widths[0]) : 1;
      std::uint64_t f2 = tavpdf_read_be(data, widths[1]);
      std::uint64_t f3 = tavpdf_read_be(data, widths[2]);
      // Values past 63 bits cannot be offsets or numbers: kept as -1 so that using them fails.
      std::int64_t v2 = f2 > 0x7FFFFFFFFFFFFFFFull ? -1 : static_cast<std::int64_t>(f2);
      std::int64_t v3 = f3 > 0x7FFFFFFFFFFFFFFFull ? -1 : static_cast<std::int64_t>(f3);
      tavpdf_xref_set(first + i, v2, v3, t == 0 ? 'f' : t == 1 ? 'n' : 'i');
    }
  }
  tavpdf_source_release(data);
  if (entries_only) return -1;
  return take_trailer_values(x);
}

PdfSource* tavpdf_open_stream(PdfObject* dictionary) {
  PdfState& st = tavpdf_state();
  PdfSource* file = st.file_source;
  std::int64_t start = tavpdf_skip_line(file);
  PdfObject* length = tavpdf_dict_get(dictionary, "Length");
  if (length == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (length->type != kPdfInteger) tavpdf_error(kTavPdfType);
  if (length->value.integer < 0) tavpdf_error(kTavPdfValue);
  PdfSource* source = tavpdf_file_source(file->window.origin + start, length->value.integer);
  PdfObject* filter = tavpdf_dict_get(dictionary, "Filter");
  if (filter == nullptr) return source;
  if (filter->type == kPdfArray) {
    if (filter->length != 1) tavpdf_error(kTavPdfUnsupported);
    filter = tavpdf_array_get(filter, 0);
    if (filter == nullptr || filter->type != kPdfName) return source;
  } else if (filter->type != kPdfName) {
    tavpdf_error(kTavPdfUnsupported);
  }
  tavpdf_apply_filter(source, filter->value.text, dictionary, 0);
  return source;
}

PdfObject* tavpdf_resolve(PdfReference reference) {
  PdfState& st = tavpdf_state();
  ResolveDepth depth;
  PdfXrefEntry* entry = tavpdf_xref_lookup(reference.number);
  if (entry == nullptr) tavpdf_error(kTavPdfKeyMissing);
  // A free object reads as null.
  if (entry->type == 'f') return tavpdf_make_object(kPdfNull);
  PdfXrefEntry* at = entry;
  if (entry->type == 'i') {
    at = tavpdf_xref_lookup(entry->offset);
    if (at == nullptr) tavpdf_error(kTavPdfKeyMissing);
    if (at->type != 'n') tavpdf_error(kTavPdfSyntax);
  }
  check_offset(at->offset);
  PdfSource* file = st.file_source;
  std::int64_t was = tavpdf_source_tell(file);
  tavpdf_source_seek(file, at->offset, SEEK_SET);
  read_object_header(file);
  PdfObject* object = tavpdf_parse_object(file);
  if (entry->type == 'i') {
    if (object->type != kPdfStream) tavpdf_error(kTavPdfType);
    PdfObject* type = tavpdf_dict_get(object, "Type");
    if (type == nullptr) tavpdf_error(kTavPdfKeyMissing);
    if (!tavpdf_is_name(type, "ObjStm")) tavpdf_error(kTavPdfType);
    std::int64_t n = required_integer(object, "N");
    std::int64_t first = required_integer(object, "First");
    tavpdf_dict_get(object, "Extends");
    std::int64_t index = entry->generation;
    if (n < 0 || first < 0 || index < 0 || index >= n) tavpdf_error(kTavPdfSyntax);
    PdfSource* data = object->stream;
    for (std::int64_t k = 0; k < 2 * index; ++k)
      if (tavpdf_next_token(data) == kPdfTokenEnd) tavpdf_error(kTavPdfSyntax);
    expect_integer(data, kTavPdfType);
    std::int64_t offset = expect_integer(data, kTavPdfType);
    if (offset < 0) tavpdf_error(kTavPdfSyntax);
    std::int64_t target = first + offset;
    std::int64_t position = tavpdf_source_tell(data);
    if (position > target) tavpdf_error(kTavPdfSyntax);
    for (; position < target; ++position)
      if (tavpdf_source_get(data) < 0) tavpdf_error(kTavPdfSyntax);
    object = tavpdf_parse_object(data);
    tavpdf_source_release(data);
  }
  tavpdf_source_seek(file, was, SEEK_SET);
  return object;
}

int tavpdf_read_page_tree() {
  PdfState& st = tavpdf_state();
  if (++st.visit_stamp == 0) st.visit_stamp = 1;
  mark_visited(st.root);
  PdfObject* root = tavpdf_resolve(st.root->value.reference);
  if (root->type != kPdfDictionary) tavpdf_error(kTavPdfType);
  mark_visited(tavpdf_dict_get_raw(root, "Pages"));
  PdfObject* pages = tavpdf_dict_get(root, "Pages");
  if (pages == nullptr) tavpdf_error(kTavPdfKeyMissing);
  if (pages->type != kPdfDictionary) tavpdf_error(kTavPdfType);
  PdfPageEntry inherited;
  read_node_values(pages, &inherited);
  PdfObject* kids = tavpdf_dict_get(pages, "Kids");
  if (kids == nullptr) tavpdf_error(kTavPdfKeyMissing);
  TreeWalk walk;
  if (kids->type == kPdfArray) walk_kids(kids, inherited, 1, &walk);
  st.pages = tavpdf_new_array<PdfPageEntry*>(walk.count);
  std::int64_t i = 0;
  for (PageList* p = walk.first; p; p = p->next) st.pages[i++] = p->page;
  st.page_count = static_cast<int>(walk.count);
  return st.page_count;
}

int tavpdf_read_document(TavPdfDocumentRecord* record) {
  PdfState& st = tavpdf_state();
  st.root = st.id = st.encrypt = st.info = nullptr;
  st.xref_first = st.xref_last = nullptr;
  st.pages = nullptr;
  st.page_count = 0;
  st.document_read = false;
  st.file_source = tavpdf_file_source(0, -1);
  PdfSource* file = st.file_source;
  int version = tavpdf_read_version();

  tavpdf_source_seek(file, 0, SEEK_END);
  tavpdf_search_backwards(file, "%%EOF");
  tavpdf_search_backwards(file, "startxref");
  expect_keyword(file, "startxref");
  std::int64_t offset = expect_integer(file, kTavPdfSyntax);
  if (offset < 0) tavpdf_error(kTavPdfValue);

  std::int64_t seen[kPdfMaxXrefSections];
  int sections = 0;
  while (offset != -1) {
    check_offset(offset);
    for (int i = 0; i < sections; ++i)
      if (seen[i] == offset) tavpdf_error(kTavPdfSyntax);
    if (sections == kPdfMaxXrefSections) tavpdf_error(kTavPdfSyntax);
    seen[sections++] = offset;
    tavpdf_source_seek(file, offset, SEEK_SET);
    offset = tavpdf_read_xref_section();
  }
  if (st.encrypt != nullptr) tavpdf_error(kTavPdfDamaged);

  int count = tavpdf_read_page_tree();
  *record = TavPdfDocumentRecord{};
  record->page_count = count;
  record->version = version;
  if (st.info != nullptr) {
    PdfObject* info = st.info->type == kPdfReference ? tavpdf_resolve(st.info->value.reference) : st.info;
    if (info->type != kPdfNull) {
      if (info->type != kPdfDictionary) tavpdf_error(kTavPdfType);
      copy_info(info, "Title", &record->title);
      copy_info(info, "Author", &record->author);
      copy_info(info, "Subject", &record->subject);
      copy_info(info, "Keywords", &record->keywords);
      copy_info(info, "Producer", &record->producer);
      copy_info(info, "Creator", &record->creator);
      copy_info(info, "CreationDate", &record->creation_date);
      copy_info(info, "ModDate", &record->mod_date);
    }
  }
  st.document_read = true;
  return count;
}

const PdfPageEntry* tavpdf_page_entry(int n) {
  PdfState& st = tavpdf_state();
  if (!st.document_read || n < 1 || n > st.page_count) tavpdf_error(kTavPdfKeyMissing);
  return st.pages[n - 1];
}

}  // namespace tav::detail
