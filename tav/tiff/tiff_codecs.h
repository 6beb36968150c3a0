// The codecs a TIFF page can be coded with, one row each: its Compression number, its name, the
// encode type its pieces carry, how a reader sets up a piece's decoder, which links the writer
// takes and how it sets up a strip's coder. The TIFF readers and writers and the MRC canvas
// dispatch through it; a new codec is one row here and the functions it names.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class InputStorage;
class OutputStorage;
class TavCodingOption;
class TavHeader;
class TavRead;
class TavRoot;
class TavTIFF6Header;
class TavWrite;
class TavWriteTIFFHeader;
struct TavTileSpec;

// What a piece's decoder chain is made of.
struct TavTIFFPiece {
  InputStorage* view;                    // the piece's storage, at its first byte
  const TavHeader& header;               // the piece's header
  const TavTileSpec& spec;               // its offset and byte count
  TavCodingOption* option;               // the page's decoder option (the row's decode_option)
  std::unique_ptr<InputStorage>& owned;  // a view made for the piece, which the chain comes to own
  const char* text;                      // the reader's report text
};

// The grey a row codes grey links in; a link of the other grey is inverted first.
enum class TavTIFFCodedGray : std::uint8_t {
  kAsGiven,
  kMinIsWhite,  // set bits are black: the fax codes
  kMinIsBlack,
  kLStarPages,  // min-is-black over a bare storage, L* (TIFF-FX) through a multi-page manager
};

struct TavTIFFCodec {
  std::uint32_t compression;
  // Compression 3 has a row for each T4Options bit 0: MH without it, MR with it.
  bool two_dimensional;
  std::int32_t encode_type;
  const char* name;
  // The encode type of what the piece's decoder delivers: run lists or pixels.
  std::int32_t delivers;
  // The row a link coded in encode_type is written under (one per encode type).
  bool written_for_coding;
  // The writer codes pages in it.
  bool writes;
  // The decoder's option from the page's tags; null where the decoder takes none.
  TavCodingOption* (*decode_option)(const TavTIFF6Header& page);
  // The piece's decoder chain over its storage; null after a report.
  TavRoot* (*decode_piece)(const TavTIFFPiece& piece);
  // The decoded image of a link delivering the coded bytes; taken tells whether coded now
  // belongs to the result (or was ended), also when it raises. Null: not read this way.
  TavRoot* (*decode_coded)(TavRoot* coded, bool& taken);
  // The coder of one strip of the page into storage; null where none is built in.
  TavWrite* (*encode_strip)(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& page,
                            const TavCodingOption* option);
  // The encode types (bit 1 << type) of the links the writer takes under this compression.
  std::uint32_t accepts;
  // Whether the writer refuses a link of these lines under this compression; null refuses none.
  bool (*refuses)(const TavHeader& link);
  TavTIFFCodedGray coded_gray;

  bool accepts_coding(std::int32_t encode_type) const {
    return encode_type >= 0 && encode_type < 32 && ((accepts >> encode_type) & 1) != 0;
  }
};

// Every row, in Compression order.
std::span<const TavTIFFCodec> tav_tiff_codecs();
// The row of a page's Compression and T4Options; null for a compression not known.
const TavTIFFCodec* tav_tiff_codec(std::uint32_t compression, std::uint32_t t4_options = 0);
// The row a link of that encode type is written under; null for a coding no TIFF page carries.
const TavTIFFCodec* tav_tiff_codec_of_coding(std::int32_t encode_type);

// Whether the strip coder of a Compression takes lines of this header: for the coders over push
// writers, the push writer is made on a scratch storage and ended, so that it refuses (with its
// report) before the page writes a byte, with the coding option the strips will be coded with.
// True for the other coders.
bool tav_tiff_strip_coder_takes(std::uint32_t compression, const TavHeader& lines,
                                const TavCodingOption* option = nullptr);

// The coded reader of a piece: byte count bytes, or to the end of the storage for 0.
TavRoot* tav_tiff_piece_code_reader(InputStorage* view, const TavHeader& header, const TavTileSpec& piece);
