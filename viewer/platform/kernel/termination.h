// The request to end the program, as SIGTERM, SIGHUP and SIGINT make it. The window layer's
// handler sets it (and wakes its event loop); work that runs before or outside the event loop
// (the spool conversion) looks at it between its steps and stops, as a failure that removes what
// it wrote.
#pragma once

namespace quillon {

// Safe to call from a signal handler.
void RequestTermination();
bool TerminationRequested();
// A new application starts unasked.
void ClearTerminationRequest();

}  // namespace quillon
