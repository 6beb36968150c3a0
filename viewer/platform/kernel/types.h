// The handful of Windows-style scalar names the viewer's logic is written with, on plain C++ types.
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using INT = int;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;

// Macros, as other C headers (libjpeg's among them) define them too.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
