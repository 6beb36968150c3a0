// JPEG marker segments as read from a stream, their readers, and the table arrays built from them.
// Every reader reads big-endian through a DataInput, consumes exactly its segment or fails, and
// never reads past the segment's length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"

class TavHuffmanTable;

class TavJPEGMarker {
 public:
  explicit TavJPEGMarker(std::uint32_t code) : code(code) {}
  virtual ~TavJPEGMarker() = default;
  std::uint32_t code;  // 0xFF00 | c
};

class TavJPEGMarkerFrameHeader : public TavJPEGMarker {
 public:
  class FrameComponent {
   public:
    virtual ~FrameComponent() = default;
    std::uint8_t id = 0;        // Ci
    std::uint8_t quant = 0;     // Tqi
    std::uint8_t sampling = 0;  // HiVi
  };
  TavJPEGMarkerFrameHeader() : TavJPEGMarker(0xFFC0) {}
  std::uint16_t length = 0;            // Lf
  std::uint8_t precision = 0;          // P
  std::uint16_t samples_per_line = 0;  // X
  std::uint16_t lines = 0;             // Y
  std::uint8_t component_count = 0;    // Nf
  std::vector<FrameComponent> components;
};

class TavJPEGMarkerScanHeader : public TavJPEGMarker {
 public:
  class ScanComponent {
   public:
    virtual ~ScanComponent() = default;
    std::uint8_t selector = 0;  // Csj
    std::uint8_t tables = 0;    // TdjTaj
  };
  TavJPEGMarkerScanHeader() : TavJPEGMarker(0xFFDA) {}
  std::uint16_t length = 0;          // Ls
  std::uint8_t component_count = 0;  // Ns
  std::vector<ScanComponent> components;
  std::uint8_t ss = 0, se = 0, ahal = 0;
};

class TavJPEGMarkerQuantizationTable : public TavJPEGMarker {
 public:
  class QTableData {
   public:
    virtual ~QTableData() = default;
    // The table in natural order; null (after a -1 report) when it cannot be made or holds no values.
    TavJPEGQTable* quantization_table() const;
    std::uint8_t pq_tq = 0;
    std::vector<std::uint8_t> values8;    // 64 for Pq 0, zig-zag order
    std::vector<std::uint16_t> values16;  // 64 for Pq 1
  };
  TavJPEGMarkerQuantizationTable() : TavJPEGMarker(0xFFDB) {}
  std::uint16_t length = 0;  // Lq
  std::vector<QTableData> tables;
};

class TavJPEGMarkerHuffmanTable : public TavJPEGMarker {
 public:
  class HuffmanTableData {
   public:
    HuffmanTableData() = default;
    HuffmanTableData(const HuffmanTableData& o) { *this = o; }
    virtual ~HuffmanTableData() = default;
    // Sizes the lists like the source's and copies them; -1 and no values when they cannot be sized.
    HuffmanTableData& operator=(const HuffmanTableData& o);
    // The canonical codes of the counts and values; null after a -1 report.
    TavHuffmanTable* huffman_table() const;
    std::uint8_t tc_th = 0;
    std::vector<std::uint8_t> counts;               // L1..L16
    std::vector<std::vector<std::uint8_t>> values;  // list n: the Ln values of length n + 1
  };
  TavJPEGMarkerHuffmanTable() : TavJPEGMarker(0xFFC4) {}
  std::uint16_t length = 0;  // Lh
  std::vector<HuffmanTableData> tables;
};

class TavJPEGMarkerRestartInterval : public TavJPEGMarker {
 public:
  TavJPEGMarkerRestartInterval() : TavJPEGMarker(0xFFDD) {}
  std::uint16_t length = 0;    // Lr
  std::uint16_t interval = 0;  // Ri
};

class TavJPEGMarkerNumberOfLines : public TavJPEGMarker {
 public:
  TavJPEGMarkerNumberOfLines() : TavJPEGMarker(0xFFDC) {}
  std::uint16_t length = 0;  // Ld
  std::uint16_t lines = 0;   // NL
};

class TavJPEGAppMarker : public TavJPEGMarker {
 public:
  TavJPEGAppMarker() : TavJPEGMarker(0xFFE0) {}
  explicit TavJPEGAppMarker(std::uint32_t code) : TavJPEGMarker(code) {}
  std::uint16_t length = 0;
  std::vector<std::uint8_t> payload;  // the length - 2 bytes after the length field
};

class TavJFIFAppMarker : public TavJPEGAppMarker {
 public:
  std::uint8_t version_major = 0, version_minor = 0;
  std::int32_t density_unit = 1;
  std::uint16_t x_density = 0, y_density = 0;
  std::uint8_t thumbnail_width = 0, thumbnail_height = 0;
  std::int32_t thumbnail_form = 0;  // 0: no thumbnail
};

// ---- readers; each is called with the input just after the marker code ----

class TavReadJPEGMarker : public TavJPEGMarker {
 public:
  TavReadJPEGMarker() : TavJPEGMarker(0) {}
  // The next marker code (0xFFC0..0xFFFE), past any 0xFF fill bytes; 0 with the status word -11 (no byte) or -13.
  std::uint16_t next_marker(DataInput& in);
  std::int32_t status = tav::kOk;
};

class TavReadJPEGMarkerFrameHeader : public TavJPEGMarkerFrameHeader {
 public:
  class ReadFrameComponent : public FrameComponent {
   public:
    bool read(DataInput& in);
  };
  bool read(DataInput& in, std::uint16_t marker);
};

class TavReadJPEGMarkerScanHeader : public TavJPEGMarkerScanHeader {
 public:
  class ReadScanComponent : public ScanComponent {
   public:
    bool read(DataInput& in);
  };
  bool read(DataInput& in);
};

class TavReadJPEGMarkerQuantizationTable : public TavJPEGMarkerQuantizationTable {
 public:
  class ReadQTableData : public QTableData {
   public:
    // Bytes consumed (65 or 129); 0, back where it began, on failure or when the table would
    // take more than limit bytes.
    std::int32_t read(DataInput& in, std::int32_t limit = INT32_MAX);
  };
  bool read(DataInput& in);
};

// One table of a DHT segment.
class TavReadJPEGMarkerHuffmanTable : public TavJPEGMarkerHuffmanTable::HuffmanTableData {
 public:
  // Bytes consumed (17 + the counts); 0, back where it began, on failure or past limit.
  std::int32_t read(DataInput& in, std::int32_t limit = INT32_MAX);
};

class TavReadJPEGMarkerRestartInterval : public TavJPEGMarkerRestartInterval {
 public:
  bool read(DataInput& in);
};

class TavReadJPEGMarkerComment : public TavJPEGAppMarker {
 public:
  TavReadJPEGMarkerComment() : TavJPEGAppMarker(0xFFFE) {}
  bool read(DataInput& in);  // a later comment replaces the earlier one
};

class TavReadJPEGMarkerQuantizationTableArray {
 public:
  bool read(DataInput& in);
  // Built once, on the first call with a segment read: 4 entries, a later destination wins.
  TavCountedPtr<TavJPEGQTableArray>& tables();
  std::vector<std::unique_ptr<TavReadJPEGMarkerQuantizationTable>> segments;

 private:
  TavCountedPtr<TavJPEGQTableArray> cache_;
};

class TavReadJPEGMarkerHuffmanTableArray {
 public:
  bool read(DataInput& in);
  void make_huffman_tables();
  TavCountedPtr<TavHuffmanTableArray>& dc_tables() {
    make_huffman_tables();
    return dc_cache_;
  }
  TavCountedPtr<TavHuffmanTableArray>& ac_tables() {
    make_huffman_tables();
    return ac_cache_;
  }
  std::vector<std::unique_ptr<TavJPEGMarkerHuffmanTable>> segments;

 private:
  TavCountedPtr<TavHuffmanTableArray> dc_cache_;
  TavCountedPtr<TavHuffmanTableArray> ac_cache_;
};

class TavReadJPEGMarkerApplicationArray {
 public:
  bool read(DataInput& in, std::uint16_t marker);
  std::vector<std::unique_ptr<TavJPEGAppMarker>> markers;  // stream order
};
