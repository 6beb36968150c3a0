// The switch over the library's SIMD kernels (Highway, the target chosen at run time): on unless
// turned off, so that tests can run the scalar code every kernel must equal bit for bit.
#pragma once

// Whether the kernels take the best SIMD target the processor has (else the baseline build of
// the same code).
bool tav_simd_enabled();
// Answers the previous setting.
bool tav_set_simd(bool on);
