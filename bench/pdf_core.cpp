// The PDF reader core decoding a 4 MB Flate content stream with the PNG Up predictor (as
// xref and object streams are stored) and without, byte by byte as the lexer reads it, against
// zlib inflating the same bytes into one buffer (and undoing the predictor) in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tav/formats/pdf/detail/pdf_internal.h"

namespace {

using namespace tav::detail;

constexpr std::size_t kColumns = 64;

// Repeatable text of drawing operators: the seed is fixed and its unsigned arithmetic wraps, so
// each run compresses the same bytes.
std::string content(std::size_t bytes) {
  std::string s;
  std::uint32_t seed = 7;
  while (s.size() < bytes) {
    seed = seed * 1664525u + 1013904223u;
    s += "q " + std::to_string(seed % 600) + " 0 0 " + std::to_string(seed % 800) + " 0 0 cm /Im" +
         std::to_string(seed % 13) + " Do Q\n";
  }
  // Cuts to whole groups of 65 bytes, which the predictor case walks through: 4194304 % 65 is 49,
  // so 4194255 bytes or 64527 groups stay. The last operator line may be cut short.
  s.resize(bytes - bytes % (kColumns + 1));
  return s;
}

std::string deflated(const std::string& data) {
  // n goes in as the capacity, the worst case for this input, and comes back as the size written;
  // the resize below drops the unused tail.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(n);
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PdfFlateStream(benchmark::State& state) {
  const bool predictor = state.range(0) != 0;
  // With the predictor every row starts with its type byte (2, Up) and holds differences.
  std::string raw = content(std::size_t{4} << 20);
  std::string coded = raw;
  if (predictor) {
    coded.clear();
    // The row above the first one counts as zeros, so the first row is stored unchanged.
    std::string above(kColumns, '\0');
    for (std::size_t at = 0; at + kColumns + 1 <= raw.size(); at += kColumns + 1) {
      std::string row = raw.substr(at, kColumns);
      coded += '\x02';
      // The difference is kept modulo 256, so adding the byte above restores it even when it
      // wrapped: 10 after 200 is stored as 66, and 200 + 66 gives 10.
      for (std::size_t i = 0; i < kColumns; ++i) coded += static_cast<char>(row[i] - above[i]);
      above = row;
    }
    // Only 64 bytes of each 65-byte group were coded, so the expected output must drop the same
    // 65th byte: 4129728 bytes remain.
    std::string kept;
    for (std::size_t at = 0; at + kColumns + 1 <= raw.size(); at += kColumns + 1) kept += raw.substr(at, kColumns);
    raw = kept;
  }
  std::string z = deflated(coded);
  std::string parms = predictor ? " /DecodeParms << /Predictor 12 /Columns " + std::to_string(kColumns) + " >>" : "";
  // A lone stream object at offset 0, with no header or xref, which is why the loop below parses
  // it directly.
  std::string file = "<< /Filter /FlateDecode" + parms + " /Length " + std::to_string(z.size()) + " >>\nstream\n" + z +
                     "\nendstream\n";
  std::string path = "/tmp/tav_bench_pdf_" + std::to_string(getpid()) + ".pdf";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  double tav_s = 0, zlib_s = 0;
  bool same = true, zlib_same = true;
  std::string out, ref;
  for (auto _ : state) {
    // Opening and closing stay outside the timed span; parsing the dictionary is inside.
    tavpdf_open(path.c_str());
    auto t0 = std::chrono::steady_clock::now();
    out.clear();
    tavpdf_protect([&] {
      PdfState& st = tavpdf_state();
      st.file_source = tavpdf_file_source(0, -1);
      PdfObject* o = tavpdf_parse_object(st.file_source);
      for (int c; (c = tavpdf_source_get(o->stream)) >= 0;) out += static_cast<char>(c);
    });
    tav_s += seconds_since(t0);
    tavpdf_close();

    t0 = std::chrono::steady_clock::now();
    // uncompress needs room for the whole result up front; the coded size is known here.
    ref.assign(coded.size(), '\0');
    uLongf n = static_cast<uLongf>(ref.size());
    uncompress(reinterpret_cast<Bytef*>(ref.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
               static_cast<uLong>(z.size()));
    if (predictor) {
      std::string rows, above(kColumns, '\0');
      for (std::size_t at = 0; at + kColumns + 1 <= ref.size(); at += kColumns + 1) {
        // above still holds the previous decoded row, so adding in place yields the current one;
        // the 1 skips the type byte.
        for (std::size_t i = 0; i < kColumns; ++i) above[i] = static_cast<char>(above[i] + ref[at + 1 + i]);
        rows += above;
      }
      ref = rows;
    }
    zlib_s += seconds_since(t0);
    // One mismatch in any iteration keeps the flag false.
    same = same && out == raw;
    zlib_same = zlib_same && ref == raw;
  }
  std::remove(path.c_str());
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  state.counters["zlib_ms"] = 1e3 * zlib_s / n;
  state.counters["ratio"] = tav_s / zlib_s;  // Tav time over zlib time
  state.counters["same"] = same;
  state.counters["peer_same"] = zlib_same;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(BM_PdfFlateStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
