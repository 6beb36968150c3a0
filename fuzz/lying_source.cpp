// Chains of every bridge, writer and process family over a source that lies about its lines:
// what a chain writes or delivers is judged against the same chain over an honest source, with
// failures counted and with failures raised.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_quiet.h"
#include "fuzz/lying_chains.h"

// Input: family, width, height, line-size change, the broken line, its answer (as a change from
// the line), and whether reads answer the header's line rather than the line size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const auto& all = lying::families();
  const lying::Family& f = all[data[0] % all.size()];
  const int width = 1 + data[1] % 64;
  const int height = 1 + data[2] % 12;
  lying::Lie lie;
  lie.line_delta = static_cast<std::int8_t>(data[3]) % 48;
  lie.bad_line = data[4] % 16 < 12 ? data[4] % 16 : -1;
  lie.answer = static_cast<std::int8_t>(data[5]) +
               static_cast<int>(lying::header(width, 1, f.bits, f.samples, nullptr).raw_line_bytes());
  lie.answer_line = (data[6] & 1) != 0;
  fuzz_quiet_then_raising([&](FuzzQuiet*) {
    const lying::Outcome honest = lying::run(f, width, height, lying::Lie{});
    FUZZ_CHECK(honest.made && honest.status > 0);
    const lying::Outcome got = lying::run(f, width, height, lie);
    const std::string broken = lying::judge(f, lie, width, height, honest, got);
    if (!broken.empty()) std::fprintf(stderr, "%s: %s\n", f.name, broken.c_str());
    FUZZ_CHECK(broken.empty());
  });
  return 0;
}
