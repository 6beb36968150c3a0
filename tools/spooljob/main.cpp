// tav_spooljob: makes a printer-driver spool job from PBM pages or from generated pages.
//
//   tav_spooljob [--short | --long] [--chunk N] -o JOB  PAGE...
//   tav_spooljob [--short | --long] [--chunk N] -o JOB  --generate N [--black-only] [--pbm PREFIX]
//
// PAGE is BLACK.pbm (a black-only page), BLACK.pbm:RED.pbm (two planes) or :RED.pbm (red only).
// --short writes the 400-dpi plane descriptor, --long (the default) the 600-dpi one; generated
// pages are A4 at that resolution. --chunk cuts each plane's code into chunks of at most N bytes
// (default 16384; 0 is one chunk per plane). --pbm also writes the generated planes as
// PREFIX-<page>-black.pbm and PREFIX-<page>-red.pbm, to look at or to compare with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/spooljob/page_art.h"
#include "tools/spooljob/spool_writer.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: tav_spooljob [--short|--long] [--chunk N] -o JOB (PAGE... | --generate N [--black-only] [--pbm PREFIX])\n"
      "  PAGE: BLACK.pbm | BLACK.pbm:RED.pbm | :RED.pbm\n");
  return 2;
}

bool plane(const spooljob::Bitmap& bits, std::uint32_t chunk, spooljob::Plane& out) {
  out.width = static_cast<std::uint32_t>(bits.width);
  out.height = static_cast<std::uint32_t>(bits.height);
  out.code = spooljob::EncodeMMR(bits);
  out.chunks = spooljob::Cuts(out.code.size(), chunk);
  return !out.code.empty();
}

}  // namespace

int main(int argc, char** argv) {
  bool short_form = false, black_only = false;
  long chunk = 16384;
  int generate = 0;
  std::string output, pbm;
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--short") {
      short_form = true;
    } else if (a == "--long") {
      short_form = false;
    } else if (a == "--black-only") {
      black_only = true;
    } else if (a == "--chunk") {
      const char* v = value();
      if (!v) return usage();
      chunk = std::strtol(v, nullptr, 10);
      if (chunk < 0 || chunk > 0x7FFFFFFF) return usage();
    } else if (a == "--generate") {
      const char* v = value();
      if (!v) return usage();
      generate = std::atoi(v);
      if (generate <= 0 || generate > 1000) return usage();
    } else if (a == "--pbm") {
      const char* v = value();
      if (!v) return usage();
      pbm = v;
    } else if (a == "-o") {
      const char* v = value();
      if (!v) return usage();
      output = v;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      pages.push_back(a);
    }
  }
  if (output.empty() || (generate == 0) == pages.empty()) return usage();

  spooljob::Bytes job;
  const std::uint32_t cut = static_cast<std::uint32_t>(chunk);
  auto add = [&](const spooljob::Bitmap* black, const spooljob::Bitmap* red) {
    spooljob::Page page;
    page.short_form = short_form;
    page.layout = black && red ? spooljob::Layout::black_red
                  : black      ? spooljob::Layout::black_only
                               : spooljob::Layout::red_only;
    if (!plane(black ? *black : *red, cut, page.first)) return false;
    if (black && red && !plane(*red, cut, page.second)) return false;
    return spooljob::AppendRecord(page, job);
  };
  for (int n = 1; n <= generate; ++n) {
    spooljob::Bitmap black, red;
    spooljob::DrawPage(short_form ? 400 : 600, n, black, red);
    if (!pbm.empty() && (!spooljob::WritePBM(pbm + "-" + std::to_string(n) + "-black.pbm", black) ||
                         (!black_only && !spooljob::WritePBM(pbm + "-" + std::to_string(n) + "-red.pbm", red)))) {
      std::fprintf(stderr, "tav_spooljob: %s: pages cannot be written\n", pbm.c_str());
      return 1;
    }
    if (!add(&black, black_only ? nullptr : &red)) {
      std::fprintf(stderr, "tav_spooljob: page %d cannot be coded\n", n);
      return 1;
    }
  }
  for (const std::string& spec : pages) {
    const std::size_t colon = spec.find(':');
    const std::string bpath = spec.substr(0, colon), rpath = colon == std::string::npos ? "" : spec.substr(colon + 1);
    spooljob::Bitmap black, red;
    if ((!bpath.empty() && !spooljob::ReadPBM(bpath, black)) || (!rpath.empty() && !spooljob::ReadPBM(rpath, red)) ||
        (bpath.empty() && rpath.empty())) {
      std::fprintf(stderr, "tav_spooljob: %s: not a raw PBM page\n", spec.c_str());
      return 1;
    }
    if (!add(bpath.empty() ? nullptr : &black, rpath.empty() ? nullptr : &red)) {
      std::fprintf(stderr, "tav_spooljob: %s: cannot be coded\n", spec.c_str());
      return 1;
    }
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
  if (!out) {
    std::fprintf(stderr, "tav_spooljob: %s: cannot be written\n", output.c_str());
    return 1;
  }
  return 0;
}
