// The printer driver's page raster spool file: page records of one or two MMR-coded planes (black
// and red), each plane's code cut into length-prefixed chunks. The reader walks the records and
// hands out each plane's size and its code bytes joined; it does not decode.
//
// Every length and offset taken from the file is checked in 64 bits against the file before it is
// used: a record must end inside the file, a chunk inside its record, and the file must end where
// its last record ends. A record that breaks any of this is a damaged record, which FirstPage and
// NextPage tell apart from the end of the job (IsDamaged).
#pragma once

#include <cstdint>
#include <string>

#include "tav/core/buffer.h"
#include "viewer/platform/kernel/file.h"
#include "viewer/platform/kernel/types.h"

class CKVMMRFile : public CFile {
 public:
  // The plane layout of a page.
  enum { kBlackRed = 0, kBlackOnly = 1, kRedOnly = 2, kNoPage = 3 };

  struct Plane {
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::int32_t nSize = 0;  // bytes of MMR code, all chunks together
  };

  CKVMMRFile() = default;
  ~CKVMMRFile() override;

  // Opens the file for reading and takes its length. FALSE when it cannot be opened.
  BOOL Open(const std::string& path);
  // Loads the first page record. FALSE for an empty file or a first record that is damaged.
  BOOL FirstPage();
  // Loads the record after the current one. FALSE at the end of the job and for a damaged record.
  BOOL NextPage();
  // Copies the current page's black and red code into the caller's buffers, each sized with
  // that plane's nSize (a buffer of an absent or empty plane may be null). FALSE when no page
  // is loaded.
  BOOL ReadPlanes(std::uint8_t* black, std::uint8_t* red) const;

  // TRUE when the last FirstPage or NextPage refused a record (as against the end of the job).
  BOOL IsDamaged() const { return m_bDamaged; }
  int GetLayout() const { return m_nLayout; }
  // TRUE when the current page uses the short plane descriptor (400 dpi; else 600 dpi).
  BOOL IsShortForm() const { return m_bShort; }
  const Plane& BlackPlane() const { return m_black; }
  const Plane& RedPlane() const { return m_red; }

 private:
  // The end of the record that starts at start, walked on the file; false for a damaged record.
  bool FindPageEnd(std::int64_t start, std::int64_t& end);
  // Steps over the chunk list at pos (on the file); false when a chunk leaves the file or there is
  // no chunk.
  bool SkipChunks(std::int64_t& pos);
  // Reads exactly n bytes at pos; false when the file has fewer.
  bool ReadAt(std::int64_t pos, std::uint8_t* out, std::uint32_t n);
  // Reads the record [start, end) and parses it; false when it is damaged.
  bool LoadPage(std::int64_t start, std::int64_t end);
  bool ParsePage();
  // Fills plane from the plane fields at base and the chunk list at list; answers the list's end
  // (negative when the list is damaged).
  std::int64_t ParsePlane(std::int64_t base, std::int64_t list, Plane& plane) const;
  // Copies the chunk list at pos to out; answers the list's end.
  std::int64_t CopyChunks(std::int64_t pos, std::uint8_t* out) const;
  void FreePage();

  Plane m_black;
  Plane m_red;
  TavBuffer<std::uint8_t> m_page;  // the current page record
  std::int64_t m_nPageEnd = 0;     // file offset where the current record ends
  std::int64_t m_nFileLength = 0;
  int m_nLayout = kNoPage;
  BOOL m_bShort = FALSE;
  BOOL m_bDamaged = FALSE;
};
