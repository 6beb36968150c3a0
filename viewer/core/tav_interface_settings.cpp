/*
 * Translates scale method names to numbers and back, and loads and saves the scale settings in an
 * ini file. Reading replaces out-of-range values with defaults before the members are used, while
 * writing stores the members as they stand. The ratio is never saved: each read derives it again
 * from the resolution.
 */
#include <strings.h>

#include "viewer/core/settings.h"
#include "viewer/core/tav_interface.h"
#include "viewer/platform/kernel/profile.h"

namespace {

struct ScaleName {
  char name[12];
  int method;
};

// Sixteen names and the end row, whose number is what an unknown name means.
constexpr ScaleName kScaleNames[] = {
    {"NN", 0},  {"LI", 1},        {"2D", 2},         {"CC", 3},     {"PP", 4}, {"OR", 5},
    {"AND", 6}, {"IAR", 7},       {"IRE", 8},        {"RLEAND", 9}, {"0", 10}, {"RLENN", 11},
    {"1", 12},  {"Darkness", 13}, {"Lightness", 14}, {"None", 15},  {"", 10},
};

}  // namespace

int CTavInterface::ScaleMethodFromName(const char* name) {
  const ScaleName* row = kScaleNames;
  // A null name matches no row, so the loop runs on to the end row and 10 is returned.
  for (; row->name[0]; ++row)
    if (name && ::strcasecmp(row->name, name) == 0) return row->method;
  return row->method;
}

const char* CTavInterface::ScaleMethodName(int method) {
  for (const ScaleName* row = kScaleNames; row->name[0]; ++row)
    if (row->method == method) return row->name;
  return "0";
}

void CTavInterface::ReadScaleSettings(const std::string& ini_path) {
  using namespace quillon;
  m_nResolution = GetPrivateProfileIntA(kScaleInfo, kResolution, 0, ini_path);
  if (m_nResolution <= 0 || m_nResolution > 600) m_nResolution = kDefaultResolution;
  // A stored 0 was replaced above, before it could become the divisor; 200 gives a ratio of 2.0.
  m_dRatio = 400.0 / m_nResolution;
  char text[260];
  GetPrivateProfileStringA(kScaleInfo, kScale, "", text, sizeof text, ini_path);
  m_nScale = ScaleMethodFromName(text);
  if (m_nScale != kMethodRLEOr && m_nScale != kMethodResolution) m_nScale = kMethodRLEOr;
  m_nScaleBlk = GetPrivateProfileIntA(kScaleInfo, kScaleBlk, 0, ini_path);
  if (m_nScaleBlk < 0 || m_nScaleBlk > 3) m_nScaleBlk = 0;
}

void CTavInterface::WriteScaleSettings(const std::string& ini_path) {
  using namespace quillon;
  WriteProfileInt(ini_path, kScaleInfo, kResolution, m_nResolution);
  WritePrivateProfileStringA(kScaleInfo, kScale, ScaleMethodName(m_nScale), ini_path);
  WriteProfileInt(ini_path, kScaleInfo, kScaleBlk, m_nScaleBlk);
}

// Takes effect only after ReadScaleSettings, which sets the ratio from 400 again: at 200 this
// gives 3.0 instead of 2.0.
void CTavInterface::UseRatio600() { m_dRatio = 600.0 / m_nResolution; }
