// The viewer's debug log. It discards what it is given unless a sink is installed (tests do) and
// the log is enabled, so the viewer itself writes no log file and opens no window.
#pragma once

#include <string>

#include "viewer/platform/kernel/types.h"

class CDebugLog {
 public:
  // Where an enabled log's entries go; process-wide, none by default.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void Entry(const std::string& text) = 0;
  };
  static void SetSink(Sink* sink);

  CDebugLog() = default;

  void Enable(BOOL enabled = TRUE) { m_bEnabled = enabled; }
  BOOL IsEnabled() const { return m_bEnabled; }

  // A text with the source line that produced it.
  void WriteLine(const char* text, int line);
  void Write(const char* text);
  // The start and the end of a named step; the end answers success.
  void StepStart(const char* name);
  BOOL StepEnd(const char* name, BOOL ok);

 private:
  void Put(const std::string& text);

  char m_szText[2640] = {};
  BOOL m_bEnabled = FALSE;
};
