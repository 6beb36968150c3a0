// JBIG T.85 coding as a whole process over files, so that hyperfine can time it against
// jbigkit's jbgtopbm85 and pbmtojbg85 on the same files:
//   tav_jbig_pnm d in.jbg out.pbm     decode through TavReadJBIGT85 over a bare file storage
//   tav_jbig_pnm e in.pbm out.jbg     encode through TavPushWriteT85 (L0 128, MX 0, TPBON)
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tools/pnm.h"

namespace {

int decode(const char* in, const char* out) {
  FileInputStorage f;
  if (!f.open(in)) return 1;
  TavRoot* r = TavReadJBIGT85::create(&f);
  if (!r) return 1;
  const bool written = tavbench::write_link_pnm(out, r);
  r->end();
  return written ? 0 : 1;
}

// The header of a binary PBM read from f: false when it is none.
bool read_pbm_header(std::FILE* f, int& width, int& height) {
  if (std::fgetc(f) != 'P' || std::fgetc(f) != '4') return false;
  int fields[2];
  for (int& v : fields) {
    int ch = std::fgetc(f);
    while (ch == '#' || std::isspace(ch)) {
      if (ch == '#')
        while (ch != '\n' && ch != EOF) ch = std::fgetc(f);
      ch = std::fgetc(f);
    }
    if (!std::isdigit(ch)) return false;
    for (v = 0; std::isdigit(ch) && v < (1 << 20); ch = std::fgetc(f)) v = 10 * v + (ch - '0');
    if (!std::isspace(ch)) return false;  // one white space before the pixels
  }
  width = fields[0];
  height = fields[1];
  return width > 0 && height > 0 && width < (1 << 20) && height < (1 << 20);
}

// Lines are read through a 64 KiB stdio buffer and pushed to the writer one by one, as
// pbmtojbg85 reads them: a mapped page costs its page faults, more than the copy.
int encode(const char* in, const char* out) {
  std::FILE* pbm = std::fopen(in, "rb");
  if (!pbm) return 1;
  static char buffer[1 << 16];
  std::setvbuf(pbm, buffer, _IOFBF, sizeof buffer);
  int width = 0, height = 0;
  if (!read_pbm_header(pbm, width, height)) {
    std::fprintf(stderr, "%s: not a binary PBM\n", in);
    std::fclose(pbm);
    return 1;
  }
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.color_type = TavColorType::default_gray_reverse();
  FileOutputStorage f;
  if (!f.open(out)) {
    std::fclose(pbm);
    return 1;
  }
  const TavEncodeJBIGT85Option option(128, 0, 0x08);
  TavPushWriteT85* w = TavPushWriteT85::create(&f, h, &option, false);
  if (!w) {
    std::fclose(pbm);
    return 1;
  }
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width + 7) / 8);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y)
    ok = std::fread(line.data(), 1, line.size(), pbm) == line.size() && w->write(line.data()) > 0;
  ok = w->finish() == 1 && ok;
  w->end();
  f.close();
  std::fclose(pbm);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "d") != 0 && std::strcmp(argv[1], "e") != 0)) {
    std::fprintf(stderr, "usage: %s d in.jbg out.pbm | e in.pbm out.jbg\n", argv[0]);
    return 2;
  }
  try {
    return argv[1][0] == 'd' ? decode(argv[2], argv[3]) : encode(argv[2], argv[3]);
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
}
