// Moved: the allocation seam now serves every test program.
#pragma once
#include "support/alloc_fail.h"
