/*
 * Formats log entries and passes them to one process-wide sink. Put holds the test for an enabled
 * log and an installed sink, and the writing methods end in it.
 */
#include "viewer/core/debug_log.h"

#include <cstdio>

namespace {
CDebugLog::Sink*& sink() {
  static CDebugLog::Sink* s = nullptr;
  return s;
}
}  // namespace

void CDebugLog::SetSink(Sink* s) { sink() = s; }

void CDebugLog::Put(const std::string& text) {
  if (m_bEnabled && sink()) sink()->Entry(text);
}

void CDebugLog::WriteLine(const char* text, int line) {
  if (!m_bEnabled || !sink()) return;
  // An entry too long for the buffer is cut to 2639 characters.
  std::snprintf(m_szText, sizeof m_szText, "%d: %s", line, text ? text : "");
  Put(m_szText);
}

void CDebugLog::Write(const char* text) { Put(text ? text : ""); }

void CDebugLog::StepStart(const char* name) { Put(std::string("start ") + (name ? name : "")); }

BOOL CDebugLog::StepEnd(const char* name, BOOL ok) {
  Put(std::string("end ") + (name ? name : "") + (ok ? "" : " (failed)"));
  return TRUE;
}
