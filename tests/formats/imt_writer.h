// Writes IMS/IMT page-object lists byte by byte, for the list reader's tests and fuzz seeds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "tav/formats/imt/read_imt.h"

namespace imttest {

struct Record {
  std::uint32_t kind = 1;
  std::int32_t x = 0, y = 0, rect_width = 0, rect_height = 0;
  std::uint32_t data_width = 0, data_height = 0, line_bytes = 0, compression = 1, color = 16;
  std::uint32_t reserved[3] = {0, 0, 0};
  std::uint32_t components[3] = {0, 0, 0};
  std::vector<std::uint8_t> data;
  float a = 1, b = 0, c = 0, d = 1;
  std::int32_t e = 0, f = 0;
  // Written in place of the data's real length and offset when set.
  std::optional<std::uint32_t> length, offset;

  // Placement on the page in the list's form: x, y and the rectangle size for ".ims", the
  // matrix (a = width, d = -height) and translation (f = the row below) for ".imt".
  Record& place(std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h) {
    x = px;
    y = py;
    rect_width = w;
    rect_height = h;
    a = static_cast<float>(w);
    d = static_cast<float>(-h);
    e = px;
    f = py + h;
    return *this;
  }
};

struct List {
  std::uint32_t tag = kTavIMTTag;
  std::uint32_t version = kTavIMSVersion;
  std::uint32_t width = 100, height = 100, x_resolution = 300, y_resolution = 300, page_kind = 1;
  std::vector<Record> records;
  std::optional<std::uint32_t> count;  // the trailer's count, objects + 1 unless set
  bool trailer = true;
};

inline void put(std::vector<std::uint8_t>& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// The list bytes; each record's data is appended to data, in record order, and its offset is
// data_base + its place in data (data may hold bytes before the first record's).
inline std::vector<std::uint8_t> write(const List& list, std::uint32_t data_base, std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w :
       {list.tag, list.version, list.width, list.height, list.x_resolution, list.y_resolution, list.page_kind})
    put(out, w);
  for (const Record& r : list.records) {
    const auto offset = static_cast<std::uint32_t>(data_base + data.size());
    data.insert(data.end(), r.data.begin(), r.data.end());
    for (std::uint32_t w : {r.kind,
                            static_cast<std::uint32_t>(r.x),
                            static_cast<std::uint32_t>(r.y),
                            static_cast<std::uint32_t>(r.rect_width),
                            static_cast<std::uint32_t>(r.rect_height),
                            r.data_width,
                            r.data_height,
                            r.line_bytes,
                            r.compression,
                            r.color,
                            r.reserved[0],
                            r.reserved[1],
                            r.reserved[2],
                            r.components[0],
                            r.components[1],
                            r.components[2],
                            r.length.value_or(static_cast<std::uint32_t>(r.data.size())),
                            r.offset.value_or(offset),
                            std::bit_cast<std::uint32_t>(r.a),
                            std::bit_cast<std::uint32_t>(r.b),
                            std::bit_cast<std::uint32_t>(r.c),
                            std::bit_cast<std::uint32_t>(r.d),
                            static_cast<std::uint32_t>(r.e),
                            static_cast<std::uint32_t>(r.f)})
      put(out, w);
  }
  if (list.trailer) {
    put(out, kTavIMSTerminator);
    put(out, list.count.value_or(static_cast<std::uint32_t>(list.records.size() + 1)));
  }
  return out;
}

inline std::size_t list_bytes(const List& list) {
  return static_cast<std::size_t>(kTavIMSHeaderBytes) + kTavIMSRecordBytes * list.records.size() +
         (list.trailer ? 8 : 0);
}

// List and data in one buffer, the data right after the trailer: the fuzz target's input form.
inline std::vector<std::uint8_t> write_single(const List& list) {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> out = write(list, static_cast<std::uint32_t>(list_bytes(list)), data);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace imttest
