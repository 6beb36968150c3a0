// Whether the tests run under AddressSanitizer, for the few that must hide a deliberate leak from
// its leak check: GCC says so through __SANITIZE_ADDRESS__, clang (before 17) only through
// __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAVTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVTEST_ASAN 1
#endif
#endif
#ifndef TAVTEST_ASAN
#define TAVTEST_ASAN 0
#endif

#if TAVTEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif
