// The process-wide status centre: every failure and warning is reported here.
#pragma once

#include <cstdint>
#include <string>
#include "tav/core/status_codes.h"

// The exception the default observer raises; carries the status code.
struct TavStatus {
  std::int32_t code;
  explicit TavStatus(std::int32_t c) : code(c) {}
  std::int32_t status() const { return code; }
};

// Sees every report whose code is 0 or less; the default raises TavStatus.
class TavObserver {
 public:
  virtual ~TavObserver() = default;
  virtual void notify(const void* source, int& code, const std::string& text);
  static TavObserver* create();
};

// Sees every report, first; may change the code. The default does nothing.
class TavMessager {
 public:
  virtual void message(const void* source, int& code, const std::string& text);
  static TavMessager* create();

 protected:
  ~TavMessager() = default;  // never deleted through this type
};

class TavStatusCenterTestAccess;

class TavStatusCenter {
 public:
  static constexpr int kEnableFlags = 14;
  // The readers' enable flags (1 to 3 are not used).
  static constexpr int kEnableTIFF = 0;
  static constexpr int kEnableJPEG = 4;
  static constexpr int kEnableExif = 5;
  static constexpr int kEnableBMP = 6;
  static constexpr int kEnablePNG = 7;
  static constexpr int kEnableEdmicsMMR = 8;
  static constexpr int kEnableEdmicsRLC = 9;
  static constexpr int kEnableSunRaster = 10;
  static constexpr int kEnableCALS = 11;
  static constexpr int kEnablePDF = 12;
  static constexpr int kEnableGIF = 13;

  // The centre, made on first use; null only when it could not be allocated.
  static TavStatusCenter* instance();

  // Messager first (it may change code), then status, then the observer for code <= 0.
  void report(const void* source, int& code, const std::string& text);

  // The last status is the calling thread's: a step that sets it and reads it back sees only
  // the reports of its own thread. The observer, the messager and the flags are process-wide.
  // Replaces the last status and answers the previous one.
  std::int32_t set_status(std::int32_t code);

  std::int32_t status() const;
  bool enabled(int flag) const { return flag >= 0 && flag < kEnableFlags && enabled_[flag] != 0; }

  TavStatusCenter(const TavStatusCenter&) = delete;
  TavStatusCenter& operator=(const TavStatusCenter&) = delete;

 private:
  friend class TavStatusCenterTestAccess;
  TavStatusCenter() = default;

  TavObserver* observer_ = nullptr;
  TavMessager* messager_ = nullptr;
  unsigned char enabled_[kEnableFlags] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// A report as every site makes it: answers the code after the messager had its say.
// With the default observer an error does not return: TavStatus is raised.
int tav_report(int code, const char* text, const void* source = nullptr);

// The errors reported on this thread since the watch was made (codes of 0 or less after the
// messager had its say, whatever the observer then did): how a factory learns that a step it
// called reported an error and went on, as steps do under an observer that returns.
class TavErrorWatch {
 public:
  TavErrorWatch();
  bool seen() const;
  // The last error code reported since; kOk (1) when none was.
  int code() const;

 private:
  std::uint64_t start_;
};

// While one lives on this thread, an error reported goes to the centre as warning 13 (its text
// kept) and is not counted as an error; the step that reported it still fails, as under an
// observer that returns. For a step whose failure costs only what it would have added: a damaged
// Exif segment costs the metadata, not the picture.
class TavErrorsAsWarnings {
 public:
  TavErrorsAsWarnings();
  ~TavErrorsAsWarnings();
  TavErrorsAsWarnings(const TavErrorsAsWarnings&) = delete;
  TavErrorsAsWarnings& operator=(const TavErrorsAsWarnings&) = delete;
  // Whether an error was reported as a warning since this one was made.
  bool seen() const;

 private:
  std::uint64_t start_;
};

// True when the code after a report counts as an error.
inline bool tav_is_error(int code) { return code <= 0; }
