// JBIG T.85 coding as a whole process over files, so that hyperfine can time it against
// jbigkit's jbgtopbm85 and pbmtojbg85 on the same files:
//   tav_jbig_pnm d in.jbg out.pbm     decode through TavReadJBIGT85 over a bare file storage
//   tav_jbig_pnm e in.pbm out.jbg     encode through TavWriteJBIGT85 (L0 128, MX 0, TPBON)
#include <cstdio>
#include <cstring>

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

int encode(const char* in, const char* out) {
  tavbench::Pnm p;
  if (!tavbench::read_pnm(in, p) || p.magic != "P4") {
    std::fprintf(stderr, "%s: not a binary PBM\n", in);
    return 1;
  }
  TavHeader h;
  h.width = p.width;
  h.height = p.height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.color_type = TavColorType::default_gray_reverse();
  FileOutputStorage f;
  if (!f.open(out)) return 1;
  TavRoot* page = TavReadRawFromByteArray::create(p.pixels(), h, p.stride(), false, false);
  const TavEncodeJBIGT85Option option(128, 0, 0x08);
  TavPushPullWriteBridge* w = TavWriteJBIGT85::create(page, &f, &option, false);
  if (!w) return 1;
  while (w->write() > 0) {
  }
  const bool ok = w->status() == 1;
  w->end();
  f.close();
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
