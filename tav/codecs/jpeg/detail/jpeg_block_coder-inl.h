// The Huffman coding of one quantised block, included inside a namespace by each file that
// compiles it: once plainly for the scalar path, once per SIMD target (where the processor's bit
// instructions make its shifts and counts cheaper). No include guard, on purpose; the includer
// provides <cstdint>, <cstring>, tavjpeg_huffman_code and tav::detail::JpegMcuBlock.

// Eight bytes of coded data, a zero byte after each 0xFF; a word without 0xFF in one store.
inline std::uint8_t* put_word(std::uint64_t w, std::uint8_t* p) {
  const std::uint64_t inverse = ~w;
  if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
    const std::uint64_t big = __builtin_bswap64(w);
    std::memcpy(p, &big, 8);
    return p + 8;
  }
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto b = static_cast<std::uint8_t>(w >> shift);
    *p++ = b;
    if (b == 0xFF) *p++ = 0;
  }
  return p;
}

// The writer's state in locals while a block is coded.
struct Bits {
  std::uint64_t acc;
  int free;
  std::uint8_t* p;

  // value: length (at most 32) bits, none above them.
  void put(std::uint32_t value, int length) {
    if (length < free) {
      acc = (acc << length) | value;
      free -= length;
      return;
    }
    const int over = length - free;
    p = put_word((acc << free) | (value >> over), p);
    acc = value;
    free = 64 - over;
  }
};

// One block of fdct_quantize's words in natural order, mask: its nonzero zigzag positions.
inline void code_block(const std::uint32_t* block, std::uint64_t mask, const ::tav::detail::JpegSymbolCode* dc,
                       const ::tav::detail::JpegSymbolCode* ac, std::int32_t* predictor, Bits& w) {
  const auto value = static_cast<std::int32_t>(block[0]);
  const std::int32_t diff = value - *predictor;
  *predictor = value;
  const auto a = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
  const int s = ::tav::detail::kJpegBitLengths.of[a];
  w.put(dc[s].code | (static_cast<std::uint32_t>(diff + (diff >> 31)) & ((1u << s) - 1)),
        static_cast<int>(dc[s].length));

  // The AC positions taken lowest first, each cleared as it is coded: the zero run is the gap to
  // the position before. Unsigned counts and indices: no sign extension on the way to an address.
  std::uint32_t next = 1;  // the position after the last one coded
  for (std::uint64_t m = mask & ~std::uint64_t{1}; m != 0; m &= m - 1) {
    const auto k = static_cast<std::uint32_t>(__builtin_ctzll(m));
    std::uint32_t run = k - next;
    next = k + 1;
    if (__builtin_expect(run >= 16, 0))
      for (; run >= 16; run -= 16) w.put(ac[0xF0].code, static_cast<int>(ac[0xF0].length));
    // The magnitude's bit length, from the high half of its word.
    const std::uint32_t word = block[::tav::detail::kJpegZigzag[k]];
    const std::uint32_t size = ::tav::detail::kJpegBitLengths.of[word >> 16];
    const ::tav::detail::JpegSymbolCode& code = ac[run << 4 | size];
    w.put(code.code | (word & ((1u << size) - 1)), static_cast<int>(code.length));
  }
  if (next != 64) w.put(ac[0].code, static_cast<int>(ac[0].length));
}

// The blocks of one MCU, the writer's state kept in registers from the first to the last.
inline void code_mcu(const std::uint32_t* words, const std::uint64_t* masks, const ::tav::detail::JpegMcuBlock* blocks,
                     int count, std::uint32_t g, ::tav::detail::JpegBitWriter* writer) {
  Bits w{writer->acc, writer->free, writer->p};
  for (int i = 0; i < count; ++i) {
    const ::tav::detail::JpegMcuBlock& b = blocks[i];
    const std::size_t index = b.base + static_cast<std::size_t>(g) * b.step;
    code_block(words + 64 * index, masks[index], b.dc, b.ac, b.predictor, w);
  }
  writer->acc = w.acc;
  writer->free = w.free;
  writer->p = w.p;
}
