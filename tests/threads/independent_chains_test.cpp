// Independent chains on separate threads: every codec, reader and the MRC writer, each chain with
// its own links and storages, run side by side on eight threads; each gives what it gives alone.
// The first threaded pass starts before any process-wide table is built; the last runs on built
// tables. Some chains share one read-only table set or colormap, some fail or warn on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/lines.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/coding_option.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/formats/image_info.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/tiff/tiff_codecs.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_mrc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kThreads = 8;
constexpr int kFiles = 4;  // pages per synthetic chain kind

// What one chain gave: the code it failed with (1 when it ran through), the calling thread's last
// status afterwards, the bytes it wrote and the pixels it read back with their description.
struct Outcome {
  int code = tav::kOk;
  int last_status = tav::kOk;
  Bytes file;
  Bytes pixels;
  std::int32_t width = 0, height = 0, bits = 0, samples = 0;
  bool operator==(const Outcome&) const = default;
};

// Every line of a reader, appended to out.pixels.
void read_pixels(TavRoot* link, Outcome& out) {
  TavRead* r = tav_as_read(link);
  ASSERT_NE(r, nullptr);
  const TavHeader h(link);
  out.width = h.width;
  out.height = h.height;
  out.bits = h.bits_per_sample;
  out.samples = h.samples_per_pixel;
  Bytes line(static_cast<std::size_t>(std::max(r->line_size(), 1)));
  for (std::int32_t y = 0; y < h.height; ++y) {
    const int got = r->read(line.data());
    if (got <= 0) break;
    out.pixels.insert(out.pixels.end(), line.begin(), line.begin() + got);
  }
}

// Runs a writer to its end; the held writer is ended on the way out, also when a report raises.
void drive(TavRoot* made) {
  TavHolder<TavRoot> writer(made);
  auto* w = dynamic_cast<TavWrite*>(writer.get());
  ASSERT_NE(w, nullptr);
  while (w->write() != 0) {
  }
  ASSERT_GT(w->status(), 0);
}

Bytes written(MemoryOutputStorage& out) { return tavtest::contents(out); }

// Reads back page 1 of a file held in memory through format identification.
void read_back(const Bytes& file, Outcome& out) {
  ByteArrayInputStorage in(file.data(), static_cast<std::int32_t>(file.size()));
  TavHolder<TavRoot> reader(TavReadRaster::create(&in, 1));
  ASSERT_NE(reader.get(), nullptr);
  read_pixels(reader.get(), out);
}

TavHeader header_of(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t samples, TavColorType* type) {
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = bits;
  hd.samples_per_pixel = samples;
  hd.color_type = type;
  return hd;
}

// A bi-level page of runs of every length, different for each seed.
Bytes bilevel_page(int w, int h, unsigned seed) {
  const int stride = (w + 7) / 8;
  Bytes page(static_cast<std::size_t>(stride * h), 0);
  std::uint32_t x = seed * 2654435761u + 7;
  for (int y = 0; y < h; ++y) {
    bool black = y % 3 == 0;
    for (int col = 0; col < w;) {
      x = x * 1103515245u + 12345u;
      const int run = 1 + static_cast<int>((x >> 16) % (y % 5 == 0 ? 300u : 29u));
      for (int i = 0; i < run && col < w; ++i, ++col)
        if (black) page[static_cast<std::size_t>(y * stride + col / 8)] |= static_cast<std::uint8_t>(0x80 >> (col % 8));
      black = !black;
    }
  }
  return page;
}

// A colour page: smooth ramps under dark strokes, samples interleaved; channels 1 or 3.
Bytes colour_page(int w, int h, int channels, unsigned seed) {
  Bytes page(static_cast<std::size_t>(w * h * channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool stroke = (x / 3 + seed) % 7 == 0 && (y / 5) % 3 != 1;
      for (int c = 0; c < channels; ++c) {
        const int v = stroke ? 20 + 10 * c : 120 + (x * (2 + c) + y * (3 - c) + static_cast<int>(seed) * 17) % 130;
        page[static_cast<std::size_t>((y * w + x) * channels + c)] = static_cast<std::uint8_t>(v);
      }
    }
  return page;
}

// A quantisation table set of one or two tables, their values from the seed.
TavCountedPtr<TavJPEGTableSet> table_set(unsigned seed, int tables) {
  TavJPEGQTableArray q(tables);
  for (int t = 0; t < tables; ++t) {
    q[t] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
    for (int k = 0; k < 64; ++k) q[t]->data()[k] = 2 + (seed * 5 + static_cast<unsigned>(k) * (t + 1)) % 40;
  }
  const TavJPEGTableSet set(q, TavHuffmanTableArray(0), TavHuffmanTableArray(0));
  return TavCountedPtr<TavJPEGTableSet>(tav_copy_jpeg_table_set(set));
}

// Read-only objects made once and held by chains on every thread.
struct Shared {
  TavCountedPtr<TavJPEGTableSet> tables = table_set(99, 2);
  TavCountedPtr<TavColormap> colormap;
  Shared() {
    auto* map = new TavColormapUInt8x3(256);
    for (int e = 0; e < 256; ++e)
      for (int c = 0; c < 3; ++c) map->set(e, c, (e * (c + 3) + 40 * c) % 256);
    colormap = TavCountedPtr<TavColormap>(map);
  }
};

const Shared& shared() {
  static const Shared s;
  return s;
}

struct Kind {
  std::string name;
  int files;
  std::function<void(int file, Outcome& out)> run;
  bool fails = false;  // ends with a report on purpose
  bool warns = false;  // ends with a warning as its last status
};

// Bi-level pages through every strip coder the TIFF writer has, and back.
void add_bilevel_kinds(std::vector<Kind>& kinds) {
  for (const TavTIFFCodec& c : tav_tiff_codecs()) {
    if (!c.writes) continue;
    const std::uint32_t compression = c.compression;
    const std::uint32_t t4 = c.two_dimensional ? 1u : 0u;
    TavWriteTIFFOption probe(200, 200, 0, 0, nullptr);
    probe.compression = compression;
    probe.t4_options = t4;
    if (!probe.accepts(header_of(64, 8, 1, 1, TavColorType::default_gray_reverse()))) continue;
    kinds.push_back({std::string("tiff ") + c.name, kFiles, [compression, t4](int f, Outcome& out) {
                       const int w = 203 + 40 * f, h = 41;
                       const Bytes page = bilevel_page(w, h, static_cast<unsigned>(f));
                       const TavHeader hd = header_of(w, h, 1, 1, TavColorType::default_gray_reverse());
                       TavWriteTIFFOption option(200, 200, 0, f % 2 ? 16 : 0, nullptr);
                       option.compression = compression;
                       option.t4_options = t4;
                       MemoryOutputStorage storage(4096);
                       drive(TavWriteTIFF::create(
                           tav_as_read(TavReadRawFromByteArray::create(page.data(), hd, (w + 7) / 8, false, false)),
                           &storage, &option));
                       out.file = written(storage);
                       read_back(out.file, out);
                     }});
  }
}

// Gray and colour pages as JPEG, in TIFF strips and as JFIF streams, with tables of their own or
// shared ones, and back; and JBIG T.43 and uncompressed palette pages whose colormap is shared.
void add_colour_kinds(std::vector<Kind>& kinds) {
  for (const int channels : {1, 3}) {
    kinds.push_back({"tiff jpeg " + std::to_string(channels), kFiles, [channels](int f, Outcome& out) {
                       const int w = 48 + 8 * f, h = 40;
                       const Bytes page = colour_page(w, h, channels, static_cast<unsigned>(f));
                       const TavHeader hd =
                           header_of(w, h, 8, channels,
                                     channels == 1 ? TavColorType::default_gray() : TavColorType::default_rgb());
                       TavEncodeJPEGOption jpeg(60 + 10 * f, channels == 1 ? 0x11101110 : 0x12201220);
                       jpeg.tables = f % 2 ? shared().tables : table_set(static_cast<unsigned>(f), 2);
                       TavWriteTIFFOption option(300, 300, 4, 16, &jpeg);
                       MemoryOutputStorage storage(4096);
                       drive(TavWriteTIFF::create(
                           tav_as_read(TavReadRawFromByteArray::create(page.data(), hd, w * channels, false, false)),
                           &storage, &option));
                       out.file = written(storage);
                       read_back(out.file, out);
                     }});
    kinds.push_back(
        {"jfif " + std::to_string(channels), kFiles, [channels](int f, Outcome& out) {
           const int w = 40 + 16 * f, h = 24 + 8 * f;
           const Bytes page = colour_page(w, h, channels, static_cast<unsigned>(f) + 5);
           const TavHeader hd =
               header_of(w, h, 8, channels, channels == 1 ? TavColorType::s_gray() : TavColorType::s_ycbcr());
           TavWriteJPEGOption option(200, 200, 50 + 12 * f, channels == 1 ? 0x11101110 : 0x12201110);
           // One table only: the chrominance table stays the default.
           option.tables = f == 3 ? shared().tables : table_set(static_cast<unsigned>(f) + 20, f % 2 + 1);
           MemoryOutputStorage storage(4096);
           drive(TavWriteJPEG::create(TavReadRawFromByteArray::create(page.data(), hd, w * channels, false, false),
                                      &storage, &option, false));
           out.file = written(storage);
           ByteArrayInputStorage in(out.file.data(), static_cast<std::int32_t>(out.file.size()));
           TavHolder<TavRoot> reader(TavReadJPEG23::create(&in, 0, nullptr));
           ASSERT_NE(reader.get(), nullptr);
           read_pixels(reader.get(), out);
         }});
  }
  kinds.push_back(
      {"tiff jbig t43", kFiles, [](int f, Outcome& out) {
         const int w = 64 + 8 * f, h = 32;
         const Bytes page = colour_page(w, h, 3, static_cast<unsigned>(f) + 9);
         Bytes bits((static_cast<std::size_t>(w) * 3 + 7) / 8 * h, 0);
         const int stride = (w * 3 + 7) / 8;
         for (int y = 0; y < h; ++y)
           for (int i = 0; i < w * 3; ++i)
             if (page[static_cast<std::size_t>(y * w * 3 + i)] > 128)
               bits[static_cast<std::size_t>(y * stride + i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
         const TavHeader hd = header_of(w, h, 1, 3, TavColorType::default_rgb());
         const TavWriteTIFFOption option(200, 200, 7, 0, nullptr);
         MemoryOutputStorage storage(4096);
         drive(TavWriteTIFF::create(tav_as_read(TavReadRawFromByteArray::create(bits.data(), hd, stride, false, false)),
                                    &storage, &option));
         out.file = written(storage);
         read_back(out.file, out);
       }});
  kinds.push_back(
      {"tiff palette", kFiles, [](int f, Outcome& out) {
         const int w = 50 + 4 * f, h = 20;
         const Bytes page = colour_page(w, h, 1, static_cast<unsigned>(f) + 13);
         TavHeader hd = header_of(w, h, 8, 1, TavColorType::default_rgb());
         hd.colormap = shared().colormap;
         const TavWriteTIFFOption option(100, 100, f % 2 ? 10 : 0, 0, nullptr);
         MemoryOutputStorage storage(4096);
         drive(TavWriteTIFF::create(tav_as_read(TavReadRawFromByteArray::create(page.data(), hd, w, false, false)),
                                    &storage, &option));
         out.file = written(storage);
         ByteArrayInputStorage in(out.file.data(), static_cast<std::int32_t>(out.file.size()));
         TavHolder<TavRoot> reader(TavReadRaster::create(&in, 1));
         ASSERT_NE(reader.get(), nullptr);
         TavRoot* applied = TavApplyColormap::create(reader.get());
         ASSERT_NE(applied, nullptr);
         reader.release();  // the colormap link holds it
         TavHolder<TavRoot> colours(applied);
         read_pixels(colours.get(), out);
       }});
}

// The TIFF-FX Profile M writer over a separated Lab page, with each mask coder and JPEG layers
// at their own quality, and the page read back.
void add_mrc_kinds(std::vector<Kind>& kinds) {
  for (const int mask : {1, 3, 4}) {
    kinds.push_back(
        {"profile m mask " + std::to_string(mask), kFiles, [mask](int f, Outcome& out) {
           const int w = 96, h = 48 + 16 * f;
           const Bytes page = colour_page(w, h, 3, static_cast<unsigned>(f) + 3);
           const TavHeader hd = header_of(w, h, 8, 3, TavColorType::default_rgb());
           std::unique_ptr<TavCodingOption> mask_option;
           if (mask == 1) mask_option = std::make_unique<TavMHOption>(TavCCITTFlags{.end_code = 1, .eol = 1});
           if (mask == 3) mask_option = std::make_unique<TavMMROption>(TavCCITTFlags{.end_code = 1});
           if (mask == 4) mask_option = std::make_unique<TavEncodeJBIGT85Option>(128, 0, 0);
           const TavEncodeJPEGOption background(40 + 15 * f, 0x12201220);
           const TavEncodeJPEGOption foreground(90 - 10 * f, 0x11101110);
           TavWriteTIFFMRCOption option(0, 200, 200, 0, mask_option.get(), &background, &foreground, f % 2 ? 2u : 1u,
                                        1u);
           MemoryOutputStorage storage(4096);
           TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&storage, 0, 0x4949);
           ASSERT_NE(manager, nullptr);
           {
             TavHolder<TavRoot> lab(TavTransformColorTo::create(
                 TavReadRawFromByteArray::create(page.data(), hd, w * 3, false, false), TavColorType::itu_lab()));
             if (!lab.get()) manager->finish();
             ASSERT_NE(lab.get(), nullptr);
             TavRoot* writer = tav_create_write_tiff_mrc(tav_as_read(lab.get()), manager, &option);
             if (!writer) manager->finish();
             ASSERT_NE(writer, nullptr);
             lab.release();  // the writer holds it
             drive(writer);
           }
           manager->finish();
           out.file = written(storage);
           read_back(out.file, out);
         }});
  }
}

std::string fixture(const std::string& name) { return std::string(TAV_FIXTURES) + "/" + name; }

// Files of the fixtures through format identification (or the JBIG reader), page by page.
void add_reader_kinds(std::vector<Kind>& kinds) {
  struct Files {
    const char* name;
    std::vector<std::pair<const char*, int>> pages;  // file and page
    bool jbig = false;
  };
  const std::vector<Files> lists = {
      {"read tiff",
       {{"tiff/bilevel_g3_be.tif", 1},
        {"tiff/bilevel_g4_le.tif", 1},
        {"tiff/rgb_lzw_predictor_le.tif", 1},
        {"tiff/gray16_lzw_2_le.tif", 1},
        {"tiff/rgb16_packbits_be.tif", 1},
        {"tiff-ycbcr/ycc_22_lzw.tif", 1},
        {"tiff/multipage_le.tif", 2},
        {"tiff/min_is_black_100_pages_g4.tif", 7}}},
      {"read jpeg",
       {{"jpeg/base_color.jpg", 1},
        {"jpeg/base_gray.jpg", 1},
        {"jpeg/progressive.jpg", 1},
        {"jpeg/restart.jpg", 1},
        {"jpeg/jfxx_jpeg.jpg", 1},
        {"jpeg/color444.jpg", 1},
        {"jpeg/g3fax.jpg", 1},
        {"jpeg/rgb_adobe.jpg", 1}}},
      {"read gif",
       {{"gif/im_photo.gif", 1},
        {"gif/im_interlaced.gif", 1},
        {"gif/im_wide.gif", 1},
        {"gif/pam_87a.gif", 1},
        {"gif/gb_local.gif", 1}}},
      {"read formats",
       {{"formats/bmp_8_rle.bmp", 1},
        {"formats/bmp_24.bmp", 1},
        {"formats/png_rgba8.png", 1},
        {"formats/png_g16.png", 1},
        {"formats/sun_24_rle.ras", 1},
        {"formats/cals_1.cal", 1},
        {"formats/edmics_mmr.edm", 1},
        {"formats/edmics_rlc.rlc", 1}}},
      {"read pdf",
       {{"pdfpage/jpeg_rgb.pdf", 1},
        {"pdfpage/g4_bilevel.pdf", 1},
        {"pdfpage/raw_gray.pdf", 1},
        {"pdfpage/mask_raw.pdf", 1},
        {"pdfpage/three_pages.pdf", 2},
        {"pdf/tiff2pdf_g4.pdf", 1}}},
      {"read exif", {{"exif/exif_le.jpg", 1}, {"exif/exif_be.jpg", 1}, {"exif/exif_tiff.tif", 1}}},
      {"read jbig",
       {{"jbig/halftone600.t85small.jbg", 1}, {"jbig/text1728.p8.s16.jbg", 1}, {"jbig/halftone600.s3.jbg", 1}},
       true},
  };
  for (const Files& l : lists) {
    const auto pages = l.pages;
    const bool jbig = l.jbig;
    kinds.push_back({l.name, static_cast<int>(pages.size()), [pages, jbig](int f, Outcome& out) {
                       FileInputStorage in;
                       ASSERT_TRUE(in.open(fixture(pages[static_cast<std::size_t>(f)].first)));
                       TavHolder<TavRoot> reader(
                           jbig ? TavReadJBIGT85::create(&in)
                                : TavReadRaster::create(&in, pages[static_cast<std::size_t>(f)].second));
                       ASSERT_NE(reader.get(), nullptr);
                       read_pixels(reader.get(), out);
                     }});
  }
}

// Chains that fail or warn on purpose: beside them the others' steps must not see their reports.
void add_failing_kinds(std::vector<Kind>& kinds) {
  kinds.push_back({"refused files", 6,
                   [](int f, Outcome& out) {
                     FileInputStorage in;
                     const char* names[] = {"pdfpage/indexed.pdf", "lzw/noise.raw",     "jpeg/arithmetic.jpg",
                                            "tiff/deflate_le.tif", "tiff/tiled_le.tif", "tiff/planar_be.tif"};
                     ASSERT_TRUE(in.open(fixture(names[f])));
                     TavHolder<TavRoot> reader(TavReadRaster::create(&in, 1));
                     if (reader.get()) read_pixels(reader.get(), out);
                   },
                   true});
  kinds.push_back({"damaged fax", kFiles,
                   [](int f, Outcome& out) {
                     // An MH page with three bytes of its strip zeroed: the decoder warns and goes on.
                     const int w = 203, h = 30;
                     const Bytes page = bilevel_page(w, h, static_cast<unsigned>(f) + 40);
                     const TavHeader hd = header_of(w, h, 1, 1, TavColorType::default_gray_reverse());
                     TavWriteTIFFOption option(200, 200, 1, 0, nullptr);
                     MemoryOutputStorage storage(4096);
                     drive(TavWriteTIFF::create(
                         tav_as_read(TavReadRawFromByteArray::create(page.data(), hd, (w + 7) / 8, false, false)),
                         &storage, &option));
                     out.file = written(storage);
                     const std::size_t at = out.file.size() - 60 - static_cast<std::size_t>(f) * 97;
                     for (std::size_t i = at; i < at + 3; ++i) out.file[i] = 0;
                     read_back(out.file, out);
                   },
                   false, true});
}

std::vector<Kind> all_kinds() {
  std::vector<Kind> kinds;
  add_bilevel_kinds(kinds);
  add_colour_kinds(kinds);
  add_mrc_kinds(kinds);
  add_reader_kinds(kinds);
  add_failing_kinds(kinds);
  return kinds;
}

struct Job {
  const Kind* kind;
  int file;
};

Outcome run_job(const Job& job) {
  Outcome out;
  TavStatusCenter* centre = TavStatusCenter::instance();
  centre->set_status(tav::kOk);
  try {
    job.kind->run(job.file, out);
  } catch (const TavStatus& s) {
    out.code = s.code;
  }
  out.last_status = centre->status();
  return out;
}

// Runs every job passes times on kThreads threads released together, taking them in a shuffled
// order from one list, so that different chains meet. Answers each job's outcomes.
std::vector<std::vector<Outcome>> run_on_threads(const std::vector<Job>& jobs, int passes, unsigned seed) {
  std::vector<std::size_t> order;
  for (int p = 0; p < passes; ++p)
    for (std::size_t j = 0; j < jobs.size(); ++j) order.push_back(j);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  std::vector<Outcome> got(order.size());
  std::atomic<std::size_t> next{0};
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) got[i] = run_job(jobs[order[i]]);
    });
  for (std::thread& t : threads) t.join();
  std::vector<std::vector<Outcome>> by_job(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) by_job[order[i]].push_back(std::move(got[i]));
  return by_job;
}

TEST(IndependentChains, EveryCodecOnEightThreadsGivesWhatItGivesAlone) {
  const std::vector<Kind> kinds = all_kinds();
  std::vector<Job> jobs;
  for (const Kind& k : kinds)
    for (int f = 0; f < k.files; ++f) jobs.push_back({&k, f});
  (void)shared();  // the shared objects exist before the threads; no table is built yet

  // Cold: the first of the process-wide tables are built by the threads, side by side.
  const auto cold = run_on_threads(jobs, 1, 1);
  std::vector<Outcome> alone;
  for (const Job& j : jobs) alone.push_back(run_job(j));
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const Outcome& a = alone[j];
    SCOPED_TRACE(jobs[j].kind->name + " #" + std::to_string(jobs[j].file));
    if (jobs[j].kind->fails) {
      EXPECT_LE(a.code, 0);
    } else {
      EXPECT_EQ(a.code, tav::kOk);
      EXPECT_GT(a.last_status, jobs[j].kind->warns ? tav::kOk : 0);
      EXPECT_GT(a.height, 0);
      EXPECT_EQ(a.pixels.size(),
                (static_cast<std::size_t>(a.width) * a.samples * a.bits + 7) / 8 * static_cast<std::size_t>(a.height));
    }
    // Alone, a chain gives the same each time.
    EXPECT_TRUE(run_job(jobs[j]) == a);
  }
  const auto warm = run_on_threads(jobs, 3, 2);
  std::size_t compared = 0;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    SCOPED_TRACE(jobs[j].kind->name + " #" + std::to_string(jobs[j].file));
    for (const auto* runs : {&cold[j], &warm[j]})
      for (const Outcome& o : *runs) {
        ++compared;
        EXPECT_EQ(o.code, alone[j].code);
        EXPECT_EQ(o.last_status, alone[j].last_status);
        EXPECT_TRUE(o.file == alone[j].file) << "another file was written";
        EXPECT_TRUE(o.pixels == alone[j].pixels) << "other pixels were read";
        EXPECT_TRUE(o == alone[j]);
      }
  }
  EXPECT_EQ(compared, jobs.size() * 4);
}

}  // namespace
