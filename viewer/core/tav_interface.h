// The viewer's bridge to the raster library. This much of it holds the scaling settings that the
// spool conversion and the page render use.
#pragma once

#include <string>

#include "viewer/core/debug_log.h"
#include "viewer/platform/kernel/types.h"

class CTavInterface {
 public:
  // The plane scaling methods the settings name.
  static constexpr int kMethodRLEOr = 10;
  static constexpr int kMethodResolution = 12;

  // [SCALEINFO]: RESOLUTION (1..600, else 96) and the ratio 400 / RESOLUTION, SCALE by name (only
  // 10 and 12 are kept, anything else is 10), SCALE_BLK (0..3, else 0).
  void ReadScaleSettings(const std::string& ini_path);
  // Writes the three keys back: RESOLUTION and SCALE_BLK as decimals, SCALE as its name.
  void WriteScaleSettings(const std::string& ini_path);
  // The long plane descriptor's spool resolution.
  void UseRatio600();

  // The number of the first row whose name equals name in any case; 10 when none does.
  static int ScaleMethodFromName(const char* name);
  // The name of the first row with that number; "0" when none has it.
  static const char* ScaleMethodName(int method);

  CDebugLog m_log;
  int m_nScale = kMethodRLEOr;
  int m_nScaleBlk = 0;
  int m_nResolution = 96;
  double m_dRatio = 400.0 / 96;
};
