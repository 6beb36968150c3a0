/*
 * Sends every report through tav_report to one process-wide centre, which lets the messager change
 * the code, records it for the thread and hands codes of 0 or less to the observer. The error
 * counters are per thread and only grow, so TavErrorWatch and TavErrorsAsWarnings work by
 * comparing a snapshot with the present count. The centre and its two handlers are made together
 * under a mutex on first use.
 */
#include "tav/core/status.h"

#include <new>

#include "tav/core/detail/mutex.h"
#include "tav/core/status_codes.h"

namespace {

// Per thread: a factory's steps run on its own thread, and another thread's reports are not its.
thread_local std::uint64_t t_errors = 0;
thread_local std::int32_t t_status = tav::kOk;  // the centre's last status, of this thread
thread_local int t_last_error = tav::kOk;
// TavErrorsAsWarnings: how many live, and the errors they turned into warnings.
thread_local int t_as_warnings = 0;
thread_local std::uint64_t t_passed_over = 0;

void count_error(int code) {
  if (code > 0) return;
  ++t_errors;
  t_last_error = code;
}

}  // namespace

TavErrorWatch::TavErrorWatch() : start_(t_errors) {}

bool TavErrorWatch::seen() const { return t_errors != start_; }

// t_last_error is not cleared when a watch is made, so seen() is asked first; otherwise an error
// from before the watch would be answered.
int TavErrorWatch::code() const { return seen() ? t_last_error : tav::kOk; }

// A depth rather than a flag, so that scopes nest: the end of an inner one leaves the outer one in
// force.
TavErrorsAsWarnings::TavErrorsAsWarnings() : start_(t_passed_over) { ++t_as_warnings; }

TavErrorsAsWarnings::~TavErrorsAsWarnings() { --t_as_warnings; }

bool TavErrorsAsWarnings::seen() const { return t_passed_over != start_; }

void TavObserver::notify(const void*, int& code, const std::string&) { throw TavStatus(code); }

void TavMessager::message(const void*, int&, const std::string&) {}

TavObserver* TavObserver::create() {
  auto* o = new (std::nothrow) TavObserver;
  if (!o) tav_report(tav::kNoMemory, "TavObserver::create()");
  return o;
}

TavMessager* TavMessager::create() {
  auto* m = new (std::nothrow) TavMessager;
  if (!m) tav_report(tav::kNoMemory, "TavMessager::create()");
  return m;
}

TavStatusCenter* TavStatusCenter::instance() {
  static TavStatusCenter* centre = nullptr;
  static bool building = false;
  // A handler's failed create() reports, and so enters here again on the same thread with the lock
  // held; building makes that inner call answer null instead of starting a second centre.
  TavMutexLock lock(TavMutex::status_center());
  if (!centre && !building) {
    // While the handlers are made the centre does not exist yet: their own failure
    // reports find no centre and are skipped, and the centre goes without that handler.
    building = true;
    auto* c = new (std::nothrow) TavStatusCenter;
    if (c) {
      c->observer_ = TavObserver::create();
      c->messager_ = TavMessager::create();
    }
    building = false;
    // Set only once the handlers are in place. If the allocation failed it stays null, and the
    // next call tries again.
    centre = c;
  }
  return centre;
}

void TavStatusCenter::report(const void* source, int& code, const std::string& text) {
  if (messager_) messager_->message(source, code, text);
  // Status and count come after the messager, which may change code, and before the observer,
  // which may throw. A messager that turns -4 into 13 leaves status 13, no error counted and the
  // observer not called.
  t_status = code;
  count_error(code);
  if (code <= 0 && observer_) observer_->notify(source, code, text);
}

// Touches neither the error count nor the observer, so restoring a status does not disturb a
// TavErrorWatch.
std::int32_t TavStatusCenter::set_status(std::int32_t code) {
  const std::int32_t previous = t_status;
  t_status = code;
  return previous;
}

std::int32_t TavStatusCenter::status() const { return t_status; }

namespace {

// A row per value of tav/core/status_codes.h, with every name the value has there
// (tools/check-status-codes.py holds the two together).
struct StatusName {
  int code;
  const char* names;
};

// One row per value: the lookup stops at the first match, so a second row with the same value
// would never be found.
constexpr StatusName kStatusNames[] = {
    {tav::kUnsupportedCoding, "kUnsupportedCoding"},
    {tav::kUnsupportedColor, "kUnsupportedColor"},
    {tav::kUnsupportedDepth, "kUnsupportedDepth"},
    {tav::kNoPage, "kNoPage"},
    {tav::kBadHeight, "kBadHeight"},
    {tav::kBadWidth, "kBadWidth"},
    {tav::kUnsupported, "kUnsupported"},
    {tav::kWriterSeek, "kWriterSeek"},
    {tav::kUnsupportedVariant, "kUnsupportedVariant"},
    {tav::kMalformed, "kMalformed"},
    {tav::kNotThisFormat, "kNotThisFormat"},
    {tav::kIOFailure, "kIOFailure"},
    {tav::kWrongKind, "kWrongKind"},
    {tav::kBadData, "kBadData"},
    {tav::kBadInput, "kBadInput/kBadStream"},
    {tav::kBadArgument, "kBadArgument"},
    {tav::kNoMemory, "kNoMemory"},
    {tav::kError, "kError"},
    {tav::kOk, "kOk"},
    {tav::kWarnShortData, "kWarnShortData/kWarnRowInterrupted"},
    {tav::kWarnBadCode, "kWarnBadCode"},
    {tav::kWarnRepaired, "kWarnToleratedType/kWarnRepaired"},
    {tav::kWarnValueType, "kWarnValueType"},
    {tav::kWarnNoResolution, "kWarnAspectOnly/kWarnJpegNoResolution/kWarnNoResolution"},
    {tav::kWarnNoWidth, "kWarnNoWidth"},
    {tav::kWarnNoHeight, "kWarnNoHeight"},
    {tav::kWarnNoSamples, "kWarnNoSamples"},
    {tav::kWarnResolutionConflict, "kWarnResolutionConflict"},
    {tav::kWarnWidthConflict, "kWarnUnexpectedEol/kWarnWidthConflict"},
    {tav::kWarnHeightConflict, "kWarnUnexpectedRtc/kWarnHeightMismatch/kWarnHeightConflict"},
    {tav::kWarnSamplesConflict, "kWarnNestedDepth/kWarnSamplesConflict"},
    {tav::kWarnPhotometricConflict, "kWarnPhotometricConflict"},
    {tav::kWarnLineWithoutEnd, "kWarnLineWithoutEnd"},
};

}  // namespace

const char* tav_status_name(int code) {
  for (const StatusName& row : kStatusNames)
    if (row.code == code) return row.names;
  return nullptr;
}

int tav_report(int code, const char* text, const void* source) {
  if (code <= 0 && t_as_warnings > 0) {
    ++t_passed_over;
    // The warning code is positive, so this call passes the test above and recurses only once. For
    // -4 the centre sees 13 while the caller still gets -4.
    tav_report(tav::kWarnRepaired, text, source);
    return code;
  }
  TavStatusCenter* centre = TavStatusCenter::instance();
  if (!centre) {
    // With no centre the error is still counted, so a TavErrorWatch sees it, but the last status
    // stays as it was.
    count_error(code);
    return code;
  }
  std::string t(text);
  centre->report(source, code, t);
  return code;
}
