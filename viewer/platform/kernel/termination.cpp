/*
 * Holds one process-wide flag that a signal handler can set and ordinary code polls.
 */
#include "viewer/platform/kernel/termination.h"

#include <csignal>

namespace quillon {

namespace {

// A volatile sig_atomic_t may be written from a handler.
volatile std::sig_atomic_t g_requested = 0;

}  // namespace

void RequestTermination() { g_requested = 1; }

bool TerminationRequested() { return g_requested != 0; }

void ClearTerminationRequest() { g_requested = 0; }

}  // namespace quillon
