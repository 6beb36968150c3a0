// The viewer's settings file: its place under the temporary folder, its sections and keys with
// their defaults, and the one integer writer the frame uses.
#pragma once

#include <string>

#include "viewer/platform/kernel/types.h"

namespace quillon {

inline constexpr const char* kIniFolder = "Ostrel";
inline constexpr const char* kIniName = "Ostrel.ini";

inline constexpr const char* kWindowInfo = "WINDOWINFO";
inline constexpr const char* kWindowFlag = "WINDOWFLAG";
inline constexpr const char* kXPoint = "XPOINT";
inline constexpr const char* kYPoint = "YPOINT";
inline constexpr const char* kXSizeWindow = "XSIZE_WINDOW";
inline constexpr const char* kYSizeWindow = "YSIZE_WINDOW";
inline constexpr const char* kXSizeImage = "XSIZE_IMAGE";
inline constexpr const char* kYSizeImage = "YSIZE_IMAGE";
inline constexpr int kDefaultWindowFlag = 5;
inline constexpr int kDefaultPoint = 80;
inline constexpr int kDefaultWindowSize = 768;
inline constexpr int kDefaultImageSize = 760;

inline constexpr const char* kScaleInfo = "SCALEINFO";
inline constexpr const char* kResolution = "RESOLUTION";
inline constexpr const char* kScale = "SCALE";
inline constexpr const char* kScaleBlk = "SCALE_BLK";
inline constexpr int kDefaultResolution = 96;

// The settings file's path: the temporary folder, "Ostrel/", "Ostrel.ini". The folder is not
// made. FALSE when the temporary folder is not known.
BOOL GetIniPath(std::string& path);

// value as decimal text.
BOOL WriteProfileInt(const std::string& ini_path, const char* section, const char* key, int value);

}  // namespace quillon
