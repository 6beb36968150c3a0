/*
 * Reads a file of consecutive page records, each holding a black plane, a red plane or both as
 * lists of length-prefixed chunks. FirstPage and NextPage find a record's end by walking its
 * chunks on the file, load the whole record, and parse it again in memory; ReadPlanes then copies
 * the chunk data out. m_nPageEnd carries the position from one page to the next, and m_bDamaged
 * tells a broken record from the end of the file.
 */
#include "viewer/core/kvmmr_file.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::uint8_t kTwoPlaneMark[6] = {0x9B, 0x5E, 0x00, 0x02, 0x00, 0x01};
constexpr std::uint8_t kBlackOnlyMark[6] = {0x9B, 0x60, 0x00, 0x02, 0x00, 0x00};
constexpr std::uint8_t kShortMark[4] = {0x9B, 0x5F, 0x00, 0x08};
constexpr std::uint8_t kChunkMark[2] = {0x9B, 0x5C};

// Field offsets of the short and the long plane descriptor: the first plane's width and chunk
// list from the record's start, the second plane's from the end of the first chunk list.
struct Form {
  std::int64_t first_width, first_list, second_width, second_list;
};
constexpr Form kShort = {16, 30, 22, 36};
constexpr Form kLong = {24, 50, 30, 56};
constexpr std::int64_t kTrailer = 12;
// The fixed head every record has: marks and the short-descriptor field.
constexpr std::int64_t kHead = 16;

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool is_chunk(const std::uint8_t* p) { return p[0] == kChunkMark[0] && p[1] == kChunkMark[1]; }

}  // namespace

CKVMMRFile::~CKVMMRFile() { FreePage(); }

BOOL CKVMMRFile::Open(const std::string& path) {
  FreePage();
  m_nPageEnd = 0;
  m_nFileLength = 0;
  m_bDamaged = FALSE;
  if (!CFile::Open(path, modeRead | shareDenyNone | typeBinary)) return FALSE;
  const ULONGLONG length = SeekToEnd();
  if (length > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max())) {
    Abort();
    return FALSE;
  }
  m_nFileLength = static_cast<std::int64_t>(length);
  return TRUE;
}

void CKVMMRFile::FreePage() {
  m_page.reset();
  m_black = Plane();
  m_red = Plane();
  m_nLayout = kNoPage;
}

BOOL CKVMMRFile::FirstPage() {
  FreePage();
  m_bDamaged = FALSE;
  if (!IsOpen() || m_nFileLength == 0) return FALSE;
  std::int64_t end = 0;
  if (!FindPageEnd(0, end) || !LoadPage(0, end)) {
    m_bDamaged = TRUE;
    return FALSE;
  }
  m_nPageEnd = end;
  return TRUE;
}

BOOL CKVMMRFile::NextPage() {
  FreePage();
  m_bDamaged = FALSE;
  // m_nPageEnd moves only after a page has loaded, so a call after a failure tries the same record
  // again. FALSE with m_bDamaged clear means no page is left or no file is open.
  if (!IsOpen() || m_nPageEnd == m_nFileLength) return FALSE;
  std::int64_t end = 0;
  if (!FindPageEnd(m_nPageEnd, end) || !LoadPage(m_nPageEnd, end)) {
    m_bDamaged = TRUE;
    return FALSE;
  }
  m_nPageEnd = end;
  return TRUE;
}

bool CKVMMRFile::ReadAt(std::int64_t pos, std::uint8_t* out, std::uint32_t n) {
  // Comparing n with the bytes left, not pos + n with the length, cannot overflow.
  if (pos < 0 || pos > m_nFileLength || n > m_nFileLength - pos) return false;
  Seek(pos, begin);
  return Read(out, n) == n;
}

bool CKVMMRFile::SkipChunks(std::int64_t& pos) {
  int chunks = 0;
  for (;;) {
    std::uint8_t mark[2];
    if (m_nFileLength - pos < 2 || !ReadAt(pos, mark, 2) || !is_chunk(mark)) break;
    std::uint8_t length[4];
    if (!ReadAt(pos + 2, length, 4)) return false;
    // A chunk is two mark bytes, a big-endian length of four, then the data: length 10 at position
    // 30 leads to 46. The sum is 64-bit, so the largest length cannot wrap.
    const std::int64_t next = pos + 6 + be32(length);
    if (next > m_nFileLength) return false;
    pos = next;
    ++chunks;
  }
  // A list must hold at least one chunk.
  return chunks > 0;
}

bool CKVMMRFile::FindPageEnd(std::int64_t start, std::int64_t& end) {
  std::uint8_t head[kHead];
  if (!ReadAt(start, head, kHead)) return false;
  // The mark at byte 12 selects the short offsets; a record without it is taken as long.
  const Form& form = std::memcmp(head + 12, kShortMark, 4) == 0 ? kShort : kLong;
  std::int64_t pos = start + form.first_list;
  if (pos > m_nFileLength || !SkipChunks(pos)) return false;
  if (std::memcmp(head, kTwoPlaneMark, 6) == 0) {
    pos += form.second_list;
    if (pos > m_nFileLength || !SkipChunks(pos)) return false;
  }
  // A short one-plane record at 0 with a single 10-byte chunk: list at 30, list end 46, record end
  // 58.
  end = pos + kTrailer;
  // The record is held in memory with 32-bit plane counts.
  return end <= m_nFileLength && end - start <= std::numeric_limits<std::int32_t>::max();
}

bool CKVMMRFile::LoadPage(std::int64_t start, std::int64_t end) {
  if (!m_page.allocate(end - start, "CKVMMRFile::LoadPage()")) return false;
  if (!ReadAt(start, m_page.data(), static_cast<std::uint32_t>(end - start)) || !ParsePage()) {
    FreePage();
    return false;
  }
  return true;
}

std::int64_t CKVMMRFile::ParsePlane(std::int64_t width_at, std::int64_t list, Plane& plane) const {
  const std::int64_t size = m_page.size();
  // Both dimensions, four bytes each, must lie before the chunk list, which keeps the reads below
  // inside the record.
  if (width_at + 8 > list || list > size) return -1;
  const std::uint32_t width = be32(m_page.data() + width_at);
  const std::uint32_t height = be32(m_page.data() + width_at + 4);
  const std::uint32_t most = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (width > most || height > most) return -1;
  std::int64_t pos = list, total = 0;
  int chunks = 0;
  while (size - pos >= 2 && is_chunk(m_page.data() + pos)) {
    // A mark without room for its length field is an error, not the end of the list.
    if (size - pos < 6) return -1;
    const std::int64_t n = be32(m_page.data() + pos + 2);
    pos += 6;
    if (n > size - pos) return -1;
    pos += n;
    total += n;
    ++chunks;
  }
  if (chunks == 0) return -1;
  plane.nWidth = static_cast<std::int32_t>(width);
  plane.nHeight = static_cast<std::int32_t>(height);
  plane.nSize = static_cast<std::int32_t>(total);  // at most the record's size
  return pos;
}

bool CKVMMRFile::ParsePage() {
  m_black = Plane();
  m_red = Plane();
  if (m_page.size() < kHead) return false;
  const std::uint8_t* p = m_page.data();
  m_bShort = std::memcmp(p + 12, kShortMark, 4) == 0;
  const Form& form = m_bShort ? kShort : kLong;
  int layout;
  if (std::memcmp(p, kTwoPlaneMark, 6) == 0)
    layout = kBlackRed;
  else if (std::memcmp(p + 6, kBlackOnlyMark, 6) == 0)
    layout = kBlackOnly;
  else
    layout = kRedOnly;
  // The first descriptor belongs to black unless the record is red only. ParsePlane returns where
  // its chunks end, and the second descriptor is measured from there.
  std::int64_t end = ParsePlane(form.first_width, form.first_list, layout == kRedOnly ? m_red : m_black);
  if (end >= 0 && layout == kBlackRed) end = ParsePlane(end + form.second_width, end + form.second_list, m_red);
  // The walk on the file and the walk on the record must agree, or the file changed under us.
  if (end < 0 || end + kTrailer != m_page.size()) {
    m_black = Plane();
    m_red = Plane();
    return false;
  }
  m_nLayout = layout;
  return true;
}

// Joins the chunks' data without their six-byte heads. No size is passed for out, so the caller
// must give room for the plane's nSize bytes.
std::int64_t CKVMMRFile::CopyChunks(std::int64_t pos, std::uint8_t* out) const {
  const std::int64_t size = m_page.size();
  while (size - pos >= 6 && is_chunk(m_page.data() + pos)) {
    const std::int64_t n = be32(m_page.data() + pos + 2);
    pos += 6;
    if (n > size - pos) break;  // cannot happen for a parsed record
    if (n > 0) std::memcpy(out, m_page.data() + pos, static_cast<std::size_t>(n));
    out += n;
    pos += n;
  }
  return pos;
}

// A null buffer is accepted for a plane that the record lacks or whose nSize is 0; otherwise it
// gives FALSE before anything is copied.
BOOL CKVMMRFile::ReadPlanes(std::uint8_t* black, std::uint8_t* red) const {
  if (m_nLayout == kNoPage) return FALSE;
  const Form& form = m_bShort ? kShort : kLong;
  std::uint8_t* first = m_nLayout == kRedOnly ? red : black;
  const Plane& first_plane = m_nLayout == kRedOnly ? m_red : m_black;
  if ((!first && first_plane.nSize > 0) || (m_nLayout == kBlackRed && !red && m_red.nSize > 0)) return FALSE;
  std::uint8_t scratch = 0;  // the destination of an empty plane given no buffer
  // Chunks without data copy nothing, so scratch is only a valid address to pass.
  const std::int64_t end = CopyChunks(form.first_list, first ? first : &scratch);
  if (m_nLayout == kBlackRed) CopyChunks(end + form.second_list, red ? red : &scratch);
  return TRUE;
}
