#include "tav/core/detail/mutex.h"

// Function-local statics: built on first use, in any order, and destroyed at exit.
TavMutex& TavMutex::status_center() {
  static TavMutex m;
  return m;
}
TavMutex& TavMutex::jpeg_context() {
  static TavMutex m;
  return m;
}
TavMutex& TavMutex::pdf_reader() {
  static TavMutex m;
  return m;
}
TavMutex& TavMutex::ccitt_tables() {
  static TavMutex m;
  return m;
}
