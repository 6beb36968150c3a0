/*
 * Runs TavTIFF6IFDReader over image file directories built in memory and checks three results: the
 * header fields it fills, its true/false answer and the status reports it raises. The usual path
 * starts from tiff6_page(), swaps in the fields under test and hands them to Tiff6Read, whose
 * constructor writes the bytes, reads them at a check level and keeps the results. The level
 * decides what is expected: -1 stores the values, 0 adds defaults, 1 and 2 check and repair with
 * differently signed codes, and 3 also looks into a nested JPEG stream. Reports are collected by a
 * status scope that has to be alive during the read. The final test walks the page chains of
 * fixture files instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/tiff_probe.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/tiff6_ifd_reader.h"
#include "tiff/tiff_bytes.h"

using tifftest::Bytes;
using tifftest::TiffBytes;
using Field = TiffBytes::Field;
using tifftest::f16;
using tifftest::f32;
using tifftest::frat;
using tifftest::fstr;

namespace {

// Consistency reports are looked up by this text, either alone or with a suffix such as " - no
// x_resolution." appended, so the wording has to match the reader's.
const std::string kCheck = "TavTIFF6IFDReader::validate_consistency()";
// Type reports are picked out by equality with this text, which keeps them apart from consistency
// reports that share the code 13 or -13.
const std::string kTiff6TypeText = "TavTIFFIFDReader::check_tag_type()";

// One little-endian IFD interpreted into a header at a check level.
struct Tiff6Read {
  // 0x4949 is "II", TIFF's mark for little-endian, matching the TiffBytes(false) used below.
  TavTIFF6Header h{0x4949};
  bool answer = false;
  std::vector<tavtest::Report> reports;
  // Whether the reader held nested image information after the read; kept as a flag because the
  // reader itself is local to run().
  bool nested = false;

  // Builds the file around one IFD and reads it at once. `tail` lands behind the IFD and its long
  // values, so it does not move the IFD. With `returning` false a refused entry throws out of this
  // constructor and no object is left to inspect.
  Tiff6Read(const std::vector<Field>& fields, int level, const Bytes& tail = {}, bool returning = true) {
    TiffBytes t(false);
    const std::uint32_t at = t.ifd(fields);
    t.append(tail);
    run(t.bytes(), at, level, returning);
  }
  // For files whose bytes the test lays out itself, such as one with a JPEG stream behind the IFD;
  // `at` is the offset of the IFD, not of the file header.
  Tiff6Read(const Bytes& file, std::uint32_t at, int level) { run(file, at, level, true); }

  void run(const Bytes& file, std::uint32_t at, int level, bool returning) {
    // Has to come before the read, so that what the reader reports is collected here and
    // `returning` is in force.
    tavtest::StatusScope scope(returning);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    DataInput in(&s, 1);
    // The reader starts at the storage's current position, so the seek goes straight to the IFD;
    // the 8-byte file header is not interpreted here.
    s.seek_from_begin(static_cast<std::int32_t>(at));
    TavReadTIFFImageFileDirectory d;
    // The reader fills `h` through the pointer. The directory `d` is local and ends with this
    // call, while `h` stays available to the test.
    TavTIFF6IFDReader r(&d, &h);
    answer = r.read(in, static_cast<std::int8_t>(level));
    nested = static_cast<bool>(r.nested_info());
    // Copied out now, because the scope and its messager end with this function.
    reports = scope.messager.reports;
  }
  bool has(int code, const std::string& text) const { return tavtest::has_report(reports, code, text); }
};

// Used for its values() alone, to lay out little-endian bytes for fields written by hand; no IFD
// is written to it.
TiffBytes le6(false);

// A consistent 16 x 4 page in one strip; `extra` fields replace those with the same tag.
std::vector<Field> tiff6_page(std::vector<Field> extra, std::vector<std::uint16_t> drop = {}) {
  // The numbers agree with each other: 16 pixels of 1 bit are 2 bytes a row, and 4 rows make the 8
  // bytes given in tag 279. Offset 8 is where the IFD itself starts, so the strip holds no real
  // pixels and these pages suit tests of the tags, not of decoding.
  std::vector<Field> base = {f32(256, {16}), f32(257, {4}),       f16(258, {1}),      f16(259, {1}),
                             f16(262, {0}),  f32(273, {8}),       f16(277, {1}),      f32(278, {4}),
                             f32(279, {8}),  frat(282, {300, 1}), frat(283, {300, 1})};
  std::vector<Field> out;
  for (const Field& b : base) {
    bool replaced = false;
    // One flag serves both reasons to leave a base field out: an extra field carries its tag, or
    // `drop` names it.
    for (const Field& e : extra) replaced = replaced || e.tag == b.tag;
    for (std::uint16_t d : drop) replaced = replaced || d == b.tag;
    if (!replaced) out.push_back(b);
  }
  // The extra fields go to the end, so the tags are generally not in ascending order. Two extra
  // fields with the same tag would both be written.
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace

TEST(TIFFTypeSet, TypeCodesOutsideTheFormatCountAsLong) {
  // Bit 3 (value 8) is expected for each of these codes, the same as for LONG, type 4.
  for (std::uint32_t t : {0u, 14u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(TavTIFFTypeSet::bit(t), TavTIFFTypeSet::bit(4));
  // The known codes map to bit t - 1: type 1 gives 1 and type 13 gives 4096.
  for (std::uint32_t t = 1; t <= 13; ++t) EXPECT_EQ(TavTIFFTypeSet::bit(t), 1u << (t - 1));
}

TEST(TIFF6IFDReader, EntryTypesAreCheckedAgainstTheTagsSets) {
  struct Case {
    const char* what;
    Field field;
    // 13 stands for a tolerated type that is reported as a warning, -13 for a refused one.
    int code;  // 0: silent
  };
  // Eight bytes, 300 then 1, which serve as one RATIONAL or one SRATIONAL value depending on the
  // type code next to them.
  const Bytes pair = le6.values({300, 1}, 4);
  const std::vector<Case> cases = {
      {"description as SBYTE is tolerated", fstr(270, 6, "hello"), 13},
      {"description as RATIONAL is refused", {270, 5, 1, pair}, -13},
      {"width as SHORT", f16(256, {16}), 0},
      {"width as type 0 counts as LONG", {256, 0, 1, le6.values({16}, 4)}, 0},
      {"width as type 99 counts as LONG", {256, 99, 1, le6.values({16}, 4)}, 0},
      {"bits per sample as LONG is tolerated", f32(258, {1}), 13},
      {"bits per sample as BYTE is refused", {258, 1, 1, {1, 0, 0, 0}}, -13},
      {"new subfile type as SHORT is tolerated", f16(254, {0}), 13},
      {"resolution as SRATIONAL is tolerated", {282, 10, 1, pair}, 13},
      {"sub IFDs as IFD", {330, 13, 1, le6.values({0}, 4)}, 0},
      {"ICC profile as BYTE is tolerated", {34675, 1, 4, {1, 2, 3, 4}}, 13},
      {"dot range as UNDEFINED is tolerated", {336, 7, 2, {0, 255}}, 13},
      {"sample minimum as BYTE", {340, 1, 1, {5, 0, 0, 0}}, 0},
      {"reference black white as SHORT is tolerated", f16(532, {0, 255, 128, 255, 128, 255}), 13},
  };
  for (const Case& c : cases) {
    // Level -1 leaves the consistency checks out, so a field with an unusual type is judged by its
    // type and not by how it fits the page.
    const Tiff6Read r(tiff6_page({c.field}), -1);
    std::vector<tavtest::Report> typed;
    for (const auto& rep : r.reports)
      if (rep.text == kTiff6TypeText) typed.push_back(rep);
    if (c.code == 0) {
      EXPECT_TRUE(typed.empty()) << c.what;
    } else {
      // Exactly one report also shows that the base page's own fields raise no type report. The
      // assertion has to stop here, since typed[0] is read next.
      ASSERT_EQ(typed.size(), 1u) << c.what;
      EXPECT_EQ(typed[0].code, c.code) << c.what;
    }
  }
  // After a warning the value is read as usual; a type-0 field's single value is the raw field.
  EXPECT_EQ(Tiff6Read(tiff6_page({fstr(270, 6, "hello")}), -1).h.image_description, "hello");
  // The bytes on file are 78 56 34 12. Getting the whole number back shows that all four bytes are
  // taken as one LONG.
  EXPECT_EQ(Tiff6Read(tiff6_page({{256, 0, 1, le6.values({0x12345678}, 4)}}), -1).h.image_width, 0x12345678u);
}

TEST(TIFF6IFDReader, ARefusedTypeEndsTheReadUnderTheDefaultObserver) {
  // The same kind of entry yields a -13 report when the scope is returning. With `returning` false
  // the status comes out of the Tiff6Read constructor as an exception.
  EXPECT_THROW(Tiff6Read(tiff6_page({{270, 5, 1, le6.values({1, 1}, 4)}}), -1, {}, false), TavStatus);
}

TEST(TIFF6IFDReader, EveryTagOfTheTableIsStored) {
  // Gives each tag a value that can be recognised in the header afterwards. The list is not in tag
  // order (286 stands before 285), and the answer must still be true at level 2.
  const Tiff6Read r(tiff6_page({f16(255, {2}),
                                f16(263, {2}),
                                f16(266, {2}),
                                fstr(269, 2, "doc"),
                                fstr(271, 2, "make"),
                                fstr(272, 2, "model"),
                                f16(274, {3}),
                                f16(280, {1}),
                                f16(281, {1}),
                                frat(286, {5, 2}),
                                fstr(285, 2, "pg"),
                                f32(292, {4}),
                                f32(293, {0}),
                                f16(296, {3}),
                                f16(297, {1, 3}),
                                f16(317, {2}),
                                frat(318, {313, 1000, 329, 1000}),
                                f16(332, {1}),
                                fstr(337, 2, "a\0b"),
                                f16(339, {1}),
                                f32(513, {0}),
                                f32(514, {0}),
                                f16(530, {2, 1}),
                                f16(531, {2}),
                                fstr(33432, 2, "(c)"),
                                {34675, 7, 3, {9, 8, 7}}}),
                    2);
  EXPECT_EQ(r.h.subfile_type, 2u);
  EXPECT_EQ(r.h.threshholding, 2);
  EXPECT_EQ(r.h.fill_order, 2);
  EXPECT_EQ(r.h.document_name, "doc");
  EXPECT_EQ(r.h.make, "make");
  EXPECT_EQ(r.h.model, "model");
  EXPECT_EQ(r.h.orientation, 3);
  // A rational is kept as its two numbers, 5 and 2, and not divided to 2.5.
  EXPECT_EQ(r.h.x_position.numerator, 5u);
  EXPECT_EQ(r.h.x_position.denominator, 2u);
  EXPECT_EQ(r.h.page_name, "pg");
  EXPECT_EQ(r.h.t4_options, 4u);
  EXPECT_EQ(r.h.resolution_unit, 3);
  EXPECT_EQ(r.h.page_number, (std::vector<std::uint16_t>{1, 3}));
  EXPECT_EQ(r.h.predictor, 2);
  // Two rationals come from the four numbers of tag 318; the size is asserted first because
  // element 1 is read on the next line.
  ASSERT_EQ(r.h.white_point.size(), 2u);
  EXPECT_EQ(r.h.white_point[1].numerator, 329u);
  EXPECT_EQ(r.h.ink_set, 1);
  EXPECT_EQ(r.h.sample_format, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(r.h.ycbcr_sub_sampling, (std::vector<std::uint16_t>{2, 1}));
  EXPECT_EQ(r.h.ycbcr_positioning, 2);
  EXPECT_EQ(r.h.rights_notice, "(c)");
  EXPECT_EQ(r.h.icc_profile, (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_TRUE(r.answer);
}

// InkNames is 333 and TargetPrinter 337, as libtiff writes them.
TEST(TIFF6IFDReader, InkNamesAndTargetPrinterUnderTheirOwnTags) {
  // The explicit length 10 keeps the NUL between the two names; a plain literal would end at
  // "Cyan". fstr() adds a closing NUL, so the field's count is 11, and the header is expected to
  // drop that last NUL but keep the inner one.
  const Tiff6Read r(tiff6_page({fstr(333, 2, std::string("Cyan\0Black", 10)), fstr(337, 2, "Proofer")}), 2);
  EXPECT_EQ(r.h.ink_names, std::string("Cyan\0Black", 10));
  EXPECT_EQ(r.h.target_printer, "Proofer");
  EXPECT_TRUE(r.answer);
}

// Tag 700 makes the answer false. The 204 repair is not the cause: as a positive code it leaves
// the answer true in the repair table below.
TEST(TIFF6IFDReader, AnUnknownTagIsCheckedButTheAnswerIsFalse) {
  const Tiff6Read r(tiff6_page({f16(700, {1}), f16(262, {2}), f16(259, {4})}), 2);
  EXPECT_FALSE(r.answer);
  EXPECT_EQ(r.h.photometric_interpretation, 0);  // the check still repaired the page
  EXPECT_TRUE(r.has(204, kCheck));
}

TEST(TIFF6IFDReader, ALaterDuplicateTagWinsAndOrderDoesNotMatter) {
  std::vector<Field> f = tiff6_page({});
  // Reversing puts the tags in descending order, with width 16 last. The second width, 40, is then
  // appended behind it, so the later entry in the file is the one that must survive.
  std::reverse(f.begin(), f.end());
  f.push_back(f32(256, {40}));
  const Tiff6Read r(f, 2);
  EXPECT_EQ(r.h.image_width, 40u);
  EXPECT_TRUE(r.answer);
}

TEST(TIFF6IFDReader, ReferenceBlackWhiteInBothForms) {
  // LONG values fill both forms: the integers as they are, and rationals with denominator 1, so
  // 255 becomes 255/1.
  const Tiff6Read longs(tiff6_page({f32(532, {0, 255, 128, 255, 128, 255})}), 2);
  EXPECT_EQ(longs.h.reference_black_white_values, (std::vector<std::uint32_t>{0, 255, 128, 255, 128, 255}));
  ASSERT_EQ(longs.h.reference_black_white.size(), 6u);
  EXPECT_EQ(longs.h.reference_black_white[1].numerator, 255u);
  EXPECT_EQ(longs.h.reference_black_white[1].denominator, 1u);
  // Three rationals cover the conversion to integers: 511/2 is 255.5 and rounds up to 256, 0/1
  // gives 0, and 3/0 gives 0xFFFFFFFF instead of dividing by zero. The rational form keeps 511/2
  // unrounded.
  const Tiff6Read rationals(tiff6_page({frat(532, {511, 2, 0, 1, 3, 0})}), 2);
  EXPECT_EQ(rationals.h.reference_black_white_values, (std::vector<std::uint32_t>{256, 0, 0xFFFFFFFFu}));
  EXPECT_EQ(rationals.h.reference_black_white[0].numerator, 511u);
}

TEST(TIFF6IFDReader, ConsistencyRepairsWithTheirCodesAtLevelsOneAndTwo) {
  struct Case {
    const char* what;
    std::vector<Field> extra;
    std::vector<std::uint16_t> drop;
    int code;  // at level 2; level 1 reports -code when `signed_by_level`
    bool signed_by_level;
    std::string suffix;
    // Tells whether the header was put right; null for the resolution cases, where the report and
    // the answer are the whole expectation.
    std::function<bool(const TavTIFF6Header&)> repaired;
  };
  // Each row breaks the base page in one respect. Zero counts as missing here: no samples per
  // pixel gives 103 where a conflicting number gives 203, and a resolution of 0/0 is reported like
  // an absent one.
  const std::vector<Case> cases = {
      {"MMR page with photometric 2",
       {f16(259, {4}), f16(262, {2})},
       {},
       204,
       true,
       "",
       [](const TavTIFF6Header& h) { return h.photometric_interpretation == 0; }},
      {"G3 page with photometric 3",
       {f16(259, {3}), f16(262, {3})},
       {},
       204,
       true,
       "",
       [](const TavTIFF6Header& h) { return h.photometric_interpretation == 0; }},
      {"RGB with one bit depth",
       {f16(262, {2}), f16(277, {3}), f16(258, {8}), f32(279, {384})},
       {},
       203,
       true,
       " - bits_per_sample doesn't exist or conflicts with samples_per_pixel.",
       [](const TavTIFF6Header& h) {
         // The single depth 8 is repeated until there is one for each of the 3 samples.
         return h.bits_per_sample == std::vector<std::uint16_t>{8, 8, 8};
       }},
      {"RGB with one sample",
       {f16(262, {2}), f16(258, {8, 8, 8})},
       {},
       203,
       true,
       " - samples_per_pixel doesn't exist or conflicts with photometric_interpretation.",
       [](const TavTIFF6Header& h) { return h.samples_per_pixel == 3; }},
      {"CMYK with 2 samples",
       {f16(262, {5}), f16(277, {2}), f16(258, {8, 8, 8, 8})},
       {},
       203,
       true,
       " - samples_per_pixel doesn't exist or conflicts with photometric_interpretation.",
       [](const TavTIFF6Header& h) { return h.samples_per_pixel == 4; }},
      {"no samples per pixel",
       {f16(277, {0})},
       {},
       103,
       true,
       " - samples_per_pixel doesn't exist or conflicts with photometric_interpretation.",
       [](const TavTIFF6Header& h) { return h.samples_per_pixel == 1; }},
      {"G4 with 8 bits",
       {f16(259, {4}), f16(258, {8})},
       {},
       203,
       true,
       " - bits_per_sample conflicts with compression.",
       [](const TavTIFF6Header& h) { return h.bits_per_sample[0] == 1; }},
      {"no x resolution", {}, {282}, 100, true, " - no x_resolution.", nullptr},
      {"no y resolution", {frat(283, {0, 0})}, {}, 100, true, " - no y_resolution.", nullptr},
      {"rows per strip above the length",
       {f32(278, {9}), f32(273, {8, 9}), f32(279, {2, 2})},
       {},
       13,
       true,
       " - rows_per_strip conflicts with image_length.",
       [](const TavTIFF6Header& h) { return h.rows_per_strip == 4; }},
      {"planar 2 with one sample",
       {f16(284, {2})},
       {},
       13,
       true,
       " - planar_configuration conflicts with other attributes.",
       [](const TavTIFF6Header& h) { return h.planar_configuration == 1; }},
      {"missing byte counts",
       {f32(273, {8, 9}), f32(278, {2})},
       {279},
       13,
       false,
       " - invalid strip_byte_counts.",
       [](const TavTIFF6Header& h) {
         // The count list is filled up with zeros to match the two strip offsets.
         return h.strip_byte_counts == std::vector<std::uint32_t>{0, 0};
       }},
  };
  for (const Case& c : cases) {
    for (int level : {1, 2}) {
      const Tiff6Read r(tiff6_page(c.extra, c.drop), level);
      // For a signed case such as 204, level 1 expects -204 and level 2 expects 204. Missing byte
      // counts give 13 at both levels.
      const int code = level == 1 && c.signed_by_level ? -c.code : c.code;
      EXPECT_TRUE(r.has(code, kCheck + c.suffix)) << c.what << " level " << level;
      // A negative code makes the answer false and a positive one leaves it true, so the same
      // damage fails at level 1 and passes at level 2.
      EXPECT_EQ(r.answer, code > 0) << c.what << " level " << level;
      if (c.repaired) {
        // The repair is expected at level 1 too, even though the answer there may be false.
        EXPECT_TRUE(c.repaired(r.h)) << c.what << " level " << level;
      }
    }
  }
}

// Fax codes carry bit values: a MinIsBlack page keeps its label (relabelled, its bits would read
// inverted), and so does a MinIsWhite one.
TEST(TIFF6IFDReader, FaxPagesKeepBothBilevelPhotometrics) {
  for (std::uint16_t compression : {2, 3, 4})
    for (std::uint16_t photometric : {0, 1})
      for (int level : {1, 2}) {
        const Tiff6Read r(tiff6_page({f16(259, {compression}), f16(262, {photometric})}), level);
        EXPECT_TRUE(r.answer) << compression << "/" << photometric;
        EXPECT_EQ(r.h.photometric_interpretation, photometric) << compression << "/" << level;
        // Silence matters as much as the value: a kept photometric with a 204 report would still
        // be a failure.
        EXPECT_TRUE(r.reports.empty()) << compression << "/" << photometric << " level " << level;
      }
}

TEST(TIFF6IFDReader, AConsistentPageIsSilent) {
  // Level 3 is included because a page with compression 1 has no JPEG stream to compare with, so
  // the deeper check must add no report.
  for (int level : {1, 2, 3}) {
    const Tiff6Read r(tiff6_page({}), level);
    EXPECT_TRUE(r.answer);
    EXPECT_TRUE(r.reports.empty()) << level;
  }
}

TEST(TIFF6IFDReader, MissingStripsAndSizesAreErrors) {
  // Without tag 273 there is nothing to repair from: the code stays negative even at level 2, and
  // the answer is false.
  const Tiff6Read none(tiff6_page({}, {273}), 2);
  EXPECT_FALSE(none.answer);
  EXPECT_TRUE(none.has(-13, kCheck + " - strip_offsets doesn't exist."));
  // A zero width or length is reported but not recorded: the answer stays true.
  const Tiff6Read empty(tiff6_page({f32(256, {0}), f32(257, {0}), f32(278, {0})}), 2);
  EXPECT_TRUE(empty.has(-201, kCheck));
  EXPECT_TRUE(empty.has(-202, kCheck));
  EXPECT_TRUE(empty.answer);
}

TEST(TIFF6IFDReader, RowsPerStripOfAllOnesInOneStripBecomesTheLength) {
  // 0xFFFFFFFF is TIFF's default for this tag and means the whole image is one strip. It turns
  // into the length, 4, without a report, unlike the value 9 with two strips in the repair table.
  const Tiff6Read r(tiff6_page({f32(278, {0xFFFFFFFFu})}), 2);
  EXPECT_EQ(r.h.rows_per_strip, 4u);
  EXPECT_TRUE(r.reports.empty());
}

TEST(TIFF6IFDReader, LevelZeroAppliesDefaultsOnlyAndMinusOneNothing) {
  // Mixes a value that a default settles (rows per strip), a missing tag (258) and a fax page with
  // photometric 1, so that the two levels can be told apart.
  const std::vector<Field> f = tiff6_page({f32(278, {0xFFFFFFFFu}), f16(259, {4}), f16(262, {1})}, {258});
  const Tiff6Read zero(f, 0);
  EXPECT_EQ(zero.h.rows_per_strip, 4u);
  EXPECT_EQ(zero.h.bits_per_sample, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(zero.h.photometric_interpretation, 1);
  EXPECT_TRUE(zero.reports.empty());
  EXPECT_TRUE(zero.answer);
  const Tiff6Read none(f, -1);
  // The raw value is still there, which is the difference from level 0, where it became 4.
  EXPECT_EQ(none.h.rows_per_strip, 0xFFFFFFFFu);
  EXPECT_EQ(none.h.bits_per_sample, (std::vector<std::uint16_t>{1}));  // the model's own default
  EXPECT_EQ(none.h.photometric_interpretation, 1);
}

TEST(TIFF6IFDReader, YCbCrSubsamplingIsCompleted) {
  // 16 x 4 x 3 bytes uncompressed in one strip: no subsampling.
  const std::vector<Field> ycc = {f16(262, {6}), f16(277, {3}), f16(258, {8, 8, 8})};
  std::vector<Field> full = ycc;
  full.push_back(f32(279, {192}));
  EXPECT_EQ(Tiff6Read(tiff6_page(full), 2).h.ycbcr_sub_sampling, (std::vector<std::uint16_t>{1, 1}));
  std::vector<Field> shorter = ycc;
  // With 2 x 2 subsampling the same page takes 64 bytes of luma and 2 x 16 of chroma, 96 in all,
  // so this strip size leads to {2, 2}.
  shorter.push_back(f32(279, {96}));
  EXPECT_EQ(Tiff6Read(tiff6_page(shorter), 2).h.ycbcr_sub_sampling, (std::vector<std::uint16_t>{2, 2}));
  std::vector<Field> jpeg = full;
  // The byte count is still 192, but with compression 7 it says nothing about subsampling, so the
  // expected result is {2, 2} and not the {1, 1} of the uncompressed page.
  jpeg.push_back(f16(259, {7}));
  EXPECT_EQ(Tiff6Read(tiff6_page(jpeg), 2).h.ycbcr_sub_sampling, (std::vector<std::uint16_t>{2, 2}));
}

TEST(TIFF6IFDReader, OldStyleJPEGInterchangeLengthGrowsOverTheStrip) {
  const std::string grow = " - jpeg_interchange_format_length is too small.";
  // The JPEG data runs from 1000 to 1600, exactly where the strip starts, and the strip ends at
  // 1900. The length therefore grows to 1900 - 1000 = 900. The file built here is just 186 bytes
  // long, so the expectation rests on the tag values, not on data at those offsets.
  const std::vector<Field> f = {f16(259, {6}), f32(513, {1000}), f32(514, {600}), f32(273, {1600}), f32(279, {300})};
  for (int level : {1, 2}) {
    const Tiff6Read r(tiff6_page(f), level);
    EXPECT_TRUE(r.has(level == 2 ? 13 : -13, kCheck + grow)) << level;
    EXPECT_EQ(r.h.jpeg_interchange_format_length, level == 2 ? 900u : 900u);
  }
  // Here the JPEG data ends at 1500 and leaves a gap of 100 bytes before the strip at 1600. The
  // two cannot be joined, so the code is negative even at level 2.
  const Tiff6Read apart(
      tiff6_page({f16(259, {6}), f32(513, {1000}), f32(514, {500}), f32(273, {1600}), f32(279, {300})}), 2);
  EXPECT_TRUE(apart.has(-13, kCheck + " - jpeg_interchange_format_length is too small or something wrong."));
  EXPECT_FALSE(apart.answer);
}

namespace {

// A file that cannot be opened gives empty bytes, not an error, which is why callers assert that
// the result is not empty. Binary mode and the stream buffer iterator keep each byte as it is,
// white space included.
Bytes jpeg_fixture(const std::string& name) {
  std::ifstream f(std::string(TAV_FIXTURES) + "/jpeg/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(TIFF6IFDReader, NestedJPEGImageOverridesTheTagsAtLevelThree) {
  const Bytes jpeg = jpeg_fixture("base_gray.jpg");
  ASSERT_FALSE(jpeg.empty());
  // A one-strip old-style page whose strip is the whole JPEG stream, appended after the IFD.
  TiffBytes t(false);
  // A trial page to measure the size. It has the same 13 entries as the real one and the same two
  // 8-byte resolutions outside the IFD, so both files come to 186 bytes. The order of the entries
  // and the zero offsets make no difference to that.
  const std::vector<Field> probe =
      tiff6_page({f16(259, {6}), f32(513, {0}), f32(514, {0}), f32(256, {1}), f32(257, {1}), f32(278, {1}),
                  f16(258, {1}), f16(262, {2}), f16(277, {3})});
  Bytes file = [&] {
    TiffBytes sized(false);
    sized.ifd(probe);
    return sized.bytes();
  }();
  // The JPEG stream will start right behind the page, at the size just measured, and this offset
  // has to be known before the real IFD is written.
  const auto at_jpeg = static_cast<std::uint32_t>(file.size());
  const std::uint32_t at = t.ifd(tiff6_page(
      {f16(259, {6}), f32(513, {at_jpeg}), f32(514, {0}), f32(256, {1}), f32(257, {1}), f32(278, {1}), f16(258, {1}),
       f16(262, {2}), f16(277, {3}), f32(273, {at_jpeg}), f32(279, {static_cast<std::uint64_t>(jpeg.size())})}));
  file = t.bytes();
  // Guards the two field lists against drifting apart: an entry added to one of them would leave
  // tags 513 and 273 pointing beside the stream.
  ASSERT_EQ(file.size(), at_jpeg);
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  const Tiff6Read r(file, at, 3);
  ASSERT_TRUE(r.nested);
  // The tags claim a 1 x 1 page with 3 samples of 1 bit, so larger sizes, 1 sample and 8 bits can
  // come from nowhere but the stream.
  EXPECT_GT(r.h.image_width, 1u);
  EXPECT_GT(r.h.image_length, 1u);
  EXPECT_EQ(r.h.rows_per_strip, r.h.image_length);
  EXPECT_EQ(r.h.samples_per_pixel, 1u);
  EXPECT_EQ(r.h.bits_per_sample, (std::vector<std::uint16_t>{8}));
  // The codes are positive: at level 3 the nested image's values replace the tags with a warning.
  EXPECT_TRUE(r.has(201, kCheck + " - width doesn't exist or conflicts with the nested image's one."));
  EXPECT_TRUE(r.has(203, kCheck + " - bits_per_sample conflicts with the nested image's one."));
  // Level 2 does not look into the stream.
  const Tiff6Read plain(file, at, 2);
  EXPECT_FALSE(plain.nested);
  EXPECT_EQ(plain.h.image_width, 1u);
}

TEST(TIFF6IFDReader, JPEGTablesBecomeTheHeadersTableSet) {
  const Bytes jpeg = jpeg_fixture("abbreviated.jpg");
  ASSERT_FALSE(jpeg.empty());
  TiffBytes t(false);
  // The whole fixture goes into tag 347 as UNDEFINED bytes, with the count equal to its size.
  const std::uint32_t at = t.ifd(tiff6_page({{347, 7, static_cast<std::uint32_t>(jpeg.size()), jpeg}, f16(259, {7})}));
  const Tiff6Read r(t.bytes(), at, 2);
  // Asserted, not just expected, since the tables value checked next belongs to this set.
  ASSERT_TRUE(r.h.jpeg_table_set);
  EXPECT_NE(r.h.jpeg_tables, 0u);
  // Tables that are no JPEG stream leave the set empty.
  const Tiff6Read junk(tiff6_page({{347, 7, 8, {1, 2, 3, 4, 5, 6, 7, 8}}}), 2);
  EXPECT_FALSE(junk.h.jpeg_table_set);
}

TEST(TIFF6IFDReader, PagesWrittenByLibtiffAreReadWithWarningsOnlyAtLevelThree) {
  // The three lists run in parallel, one element per page in chain order, so multipage_be.tif must
  // yield widths 20, 13 and 9 in that order.
  struct Case {
    const char* file;
    std::vector<std::uint32_t> widths;  // per page
    std::vector<std::uint32_t> compressions;
    std::vector<std::uint32_t> strips;
  };
  const std::vector<Case> cases = {
      {"gray8_le.tif", {13}, {1}, {1}},
      {"gray8_be.tif", {13}, {1}, {1}},
      {"rgb_strips_be.tif", {9}, {1}, {3}},
      {"rgb_lzw_predictor_le.tif", {9}, {5}, {2}},
      {"bilevel_g4_le.tif", {20}, {4}, {1}},
      {"bilevel_g3_be.tif", {20}, {3}, {1}},
      {"multipage_le.tif", {13, 9, 20}, {1, 1, 1}, {1, 1, 1}},
      {"multipage_be.tif", {20, 13, 9}, {32773, 32773, 32773}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::ifstream f(std::string(TAV_FIXTURES) + "/tiff/" + c.file, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(f)), {});
    ASSERT_FALSE(file.empty()) << c.file;
    // Created anew for each file, so the reports checked at the end of the loop belong to this
    // file alone.
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    tavtest::TIFF6TagsHeader h;
    EXPECT_GT(h.read_chain(&s, 3), 0) << c.file;
    std::size_t n = 0;
    // Follows the chain from the header on the stack through next() until it is null, counting
    // pages in `n`.
    for (tavtest::TIFF6TagsHeader* p = &h; p; p = p->next(), ++n) {
      // Stops before the lists are indexed past their end if a file yields more pages than listed;
      // too few pages are caught by the comparison after the loop.
      ASSERT_LT(n, c.widths.size()) << c.file;
      EXPECT_EQ(p->attrs.image_width, c.widths[n]) << c.file;
      EXPECT_EQ(p->attrs.compression.code(), c.compressions[n]) << c.file;
      EXPECT_EQ(p->attrs.strip_offsets.size(), c.strips[n]) << c.file;
      EXPECT_EQ(p->attrs.strip_byte_counts.size(), c.strips[n]) << c.file;
      // Holds for the RGB pages as well as the gray ones: one depth for each sample.
      EXPECT_EQ(p->attrs.bits_per_sample.size(), p->attrs.samples_per_pixel) << c.file;
    }
    EXPECT_EQ(n, c.widths.size()) << c.file;
    // These files carry no resolution (warnings 100); their MinIsBlack fax pages keep their
    // photometric. Nothing worse.
    for (const auto& r : scope.messager.reports) EXPECT_EQ(r.code, 100) << c.file << ": " << r.text;
  }
}
