// The scaling settings: defaults and range rules on reading, the values written straight back,
// the driver's own content left alone, the name table, and the debug log.
#include <gtest/gtest.h>

#include <memory>
#include <stdlib.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "viewer/core/debug_log.h"
#include "viewer/core/settings.h"
#include "viewer/core/tav_interface.h"

namespace {

using tavtest::TempDir;

// Returns the whole file as one string, line ends included, so the comparisons below also catch a
// changed "\r\n".
std::string text_of(const std::string& path) {
  const auto b = tavtest::read_file(path);
  return std::string(b.begin(), b.end());
}

// What an open does with the settings: read them, then write them straight back.
std::unique_ptr<CTavInterface> open_with(const std::string& ini) {
  auto tav = std::make_unique<CTavInterface>();
  // The read has to come first: the write stores what the read left in the object, which is how a
  // RESOLUTION of 700 goes back to the file as 96.
  tav->ReadScaleSettings(ini);
  tav->WriteScaleSettings(ini);
  return tav;
}

TEST(Settings, ReadRulesAndWriteBack) {
  struct Case {
    const char* keys;  // the [SCALEINFO] body the driver left
    // The members after the read. scale is the method number, not the text in the file: "0" is
    // method 10 and "1" is method 12.
    int resolution, scale, scale_blk;
    // Keys the driver left keep their place and missing ones follow in the order RESOLUTION,
    // SCALE, SCALE_BLK. A body of only SCALE=1 therefore ends with SCALE first.
    const char* written;  // the section after the open
  };
  // A value out of range falls back to the default and is not clamped: 600 stays, 700 becomes 96,
  // and a SCALE_BLK of 3 stays while 4 becomes 0. SCALE also refuses names the name table knows,
  // so Lightness gives method 10 here, not 14.
  const Case cases[] = {
      {"", 96, 10, 0, "RESOLUTION=96\nSCALE=0\nSCALE_BLK=0\n"},
      {"RESOLUTION=700\n", 96, 10, 0, "RESOLUTION=96\nSCALE=0\nSCALE_BLK=0\n"},
      {"RESOLUTION=600\n", 600, 10, 0, "RESOLUTION=600\nSCALE=0\nSCALE_BLK=0\n"},
      {"RESOLUTION=1\n", 1, 10, 0, "RESOLUTION=1\nSCALE=0\nSCALE_BLK=0\n"},
      {"RESOLUTION=0\n", 96, 10, 0, "RESOLUTION=96\nSCALE=0\nSCALE_BLK=0\n"},
      {"RESOLUTION=-5\n", 96, 10, 0, "RESOLUTION=96\nSCALE=0\nSCALE_BLK=0\n"},
      {"RESOLUTION=abc\n", 96, 10, 0, "RESOLUTION=96\nSCALE=0\nSCALE_BLK=0\n"},
      {"SCALE=lightness\n", 96, 10, 0, "SCALE=0\nRESOLUTION=96\nSCALE_BLK=0\n"},
      {"SCALE=LiGhTnEsS\n", 96, 10, 0, "SCALE=0\nRESOLUTION=96\nSCALE_BLK=0\n"},
      {"SCALE=1\n", 96, 12, 0, "SCALE=1\nRESOLUTION=96\nSCALE_BLK=0\n"},
      {"SCALE=\"1\"\n", 96, 12, 0, "SCALE=1\nRESOLUTION=96\nSCALE_BLK=0\n"},
      {"SCALE=NN\n", 96, 10, 0, "SCALE=0\nRESOLUTION=96\nSCALE_BLK=0\n"},  // method 0 is not a plane method
      {"SCALE=bogus\n", 96, 10, 0, "SCALE=0\nRESOLUTION=96\nSCALE_BLK=0\n"},
      {"SCALE_BLK=4\n", 96, 10, 0, "SCALE_BLK=0\nRESOLUTION=96\nSCALE=0\n"},
      {"SCALE_BLK=3\n", 96, 10, 3, "SCALE_BLK=3\nRESOLUTION=96\nSCALE=0\n"},
      {"SCALE_BLK=-1\n", 96, 10, 0, "SCALE_BLK=0\nRESOLUTION=96\nSCALE=0\n"},
      {"resolution = 300\nscale = 1\nscale_blk = 2\n", 300, 12, 2, "RESOLUTION=300\nSCALE=1\nSCALE_BLK=2\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string ini = dir.file("Ostrel.ini");
    // The rows share one folder, so the last row's file has to go first. Removing a file that is
    // not there, as on the first row, is no error.
    std::filesystem::remove(ini);
    // An empty body leaves no file at all, so the open must create it together with its section
    // header.
    if (*c.keys) {
      const std::string body = std::string("[SCALEINFO]\n") + c.keys;
      dir.write("Ostrel.ini", std::vector<std::uint8_t>(body.begin(), body.end()));
    }
    const auto opened = open_with(ini);
    const CTavInterface& tav = *opened;
    EXPECT_EQ(tav.m_nResolution, c.resolution) << c.keys;
    EXPECT_EQ(tav.m_nScale, c.scale) << c.keys;
    EXPECT_EQ(tav.m_nScaleBlk, c.scale_blk) << c.keys;
    EXPECT_DOUBLE_EQ(tav.m_dRatio, 400.0 / c.resolution);
    EXPECT_EQ(text_of(ini), std::string("[SCALEINFO]\n") + c.written) << c.keys;
    // The values written read back as they are.
    CTavInterface again;
    // A fresh object carries nothing over from the first read. The SCALE=0 just written must come
    // back as method 10, not as number 0.
    again.ReadScaleSettings(ini);
    EXPECT_EQ(again.m_nResolution, c.resolution);
    EXPECT_EQ(again.m_nScale, c.scale);
    EXPECT_EQ(again.m_nScaleBlk, c.scale_blk);
  }
}

TEST(Settings, OpenLeavesTheDriversContentAlone) {
  TempDir dir;
  const std::string before =
      "; written by the driver\r\n"
      "[WINDOWINFO]\r\n"
      "XPOINT=10\r\n"
      "WINDOWFLAG=3\r\n"
      "\r\n"
      "[scaleinfo]\r\n"
      "; resolution of the preview\r\n"
      "Resolution = 700\r\n"
      "SCALE=Lightness\r\n"
      "DRIVERKEY=keep me\r\n"
      "\r\n"
      "[DRIVER]\r\n"
      "MODEL=X-200\r\n";
  // Only the values change: the section header keeps its small letters, and comments, unknown keys
  // and "\r\n" stay. "Resolution = 700" is matched without regard to case and rewritten in the
  // plain form; SCALE_BLK goes after the section's last key, before the blank line.
  const std::string after =
      "; written by the driver\r\n"
      "[WINDOWINFO]\r\n"
      "XPOINT=10\r\n"
      "WINDOWFLAG=3\r\n"
      "\r\n"
      "[scaleinfo]\r\n"
      "; resolution of the preview\r\n"
      "RESOLUTION=96\r\n"
      "SCALE=0\r\n"
      "DRIVERKEY=keep me\r\n"
      "SCALE_BLK=0\r\n"
      "\r\n"
      "[DRIVER]\r\n"
      "MODEL=X-200\r\n";
  const std::string ini = dir.write("Ostrel.ini", std::vector<std::uint8_t>(before.begin(), before.end()));
  open_with(ini);
  EXPECT_EQ(text_of(ini), after);
  open_with(ini);  // a second open changes nothing more
  EXPECT_EQ(text_of(ini), after);
}

TEST(Settings, NoFolderGivesDefaultsAndStoresNothing) {
  TempDir dir;
  const char* old = ::getenv("TMPDIR");
  // A copy, because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  std::string ini;
  const BOOL made = quillon::GetIniPath(ini);
  // Restored before the first ASSERT: a failing one leaves the function at once, and later tests
  // would inherit the temporary TMPDIR.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(made);
  EXPECT_EQ(ini, dir.path() + "/Ostrel/Ostrel.ini");
  const auto opened = open_with(ini);
  const CTavInterface& tav = *opened;
  EXPECT_EQ(tav.m_nResolution, 96);
  EXPECT_EQ(tav.m_nScale, 10);
  EXPECT_EQ(tav.m_nScaleBlk, 0);
  // Neither building the path nor the open creates the folder; the write inside open_with stores
  // nothing and the defaults still stand.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Ostrel")));
  EXPECT_FALSE(quillon::WriteProfileInt(ini, quillon::kWindowInfo, quillon::kXPoint, 80));

  std::filesystem::create_directory(dir.file("Ostrel"));
  // The same kind of write succeeds once the folder exists. It creates the file and keeps the sign
  // of a negative position.
  ASSERT_TRUE(quillon::WriteProfileInt(ini, quillon::kWindowInfo, quillon::kXPoint, -12));
  EXPECT_EQ(text_of(ini), "[WINDOWINFO]\nXPOINT=-12\n");
}

TEST(Settings, RatioFollowsTheSpoolForm) {
  CTavInterface tav;
  TempDir dir;
  const std::string body = "[SCALEINFO]\nRESOLUTION=100\n";
  tav.ReadScaleSettings(dir.write("s.ini", std::vector<std::uint8_t>(body.begin(), body.end())));
  EXPECT_DOUBLE_EQ(tav.m_dRatio, 4.0);
  // Only the dividend changes, the resolution read stays: 400 / 100 = 4, then 600 / 100 = 6.
  tav.UseRatio600();
  EXPECT_DOUBLE_EQ(tav.m_dRatio, 6.0);
}

TEST(Settings, ScaleMethodNames) {
  // "0" and "1" are names like the others, standing for methods 10 and 12.
  const std::pair<const char*, int> rows[] = {{"NN", 0},  {"LI", 1},        {"2D", 2},         {"CC", 3},
                                              {"PP", 4},  {"OR", 5},        {"AND", 6},        {"IAR", 7},
                                              {"IRE", 8}, {"RLEAND", 9},    {"0", 10},         {"RLENN", 11},
                                              {"1", 12},  {"Darkness", 13}, {"Lightness", 14}, {"None", 15}};
  for (auto [name, method] : rows) {
    EXPECT_EQ(CTavInterface::ScaleMethodFromName(name), method) << name;
    std::string lower(name);
    // The cast to unsigned char matters: std::tolower is undefined for a negative char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(CTavInterface::ScaleMethodFromName(lower.c_str()), method) << lower;
    EXPECT_STREQ(CTavInterface::ScaleMethodName(method), name);
  }
  // A name must match in full: a beginning ("Light"), a longer text ("NNN") or a leading blank is
  // unknown. Unknown names and a null pointer give 10, the method whose name is "0", which is also
  // the name given for numbers outside 0 to 15.
  const char* const unknown[] = {"", "N", "NNN", "Light", " 1", nullptr};
  for (const char* name : unknown) EXPECT_EQ(CTavInterface::ScaleMethodFromName(name), 10);
  for (int method : {-1, 16, 99}) EXPECT_STREQ(CTavInterface::ScaleMethodName(method), "0");
}

class RecordingSink : public CDebugLog::Sink {
 public:
  void Entry(const std::string& text) override { entries.push_back(text); }
  std::vector<std::string> entries;
};

TEST(Settings, DebugLogDiscardsUnlessEnabledWithASink) {
  CDebugLog log;
  // StepEnd answers TRUE even when it is handed FALSE and nobody listens.
  EXPECT_TRUE(log.StepEnd("convertRasterToTIFF", FALSE));  // no sink: nothing anywhere
  RecordingSink sink;
  CDebugLog::SetSink(&sink);
  log.Write("convert start!");
  EXPECT_TRUE(sink.entries.empty());  // cleared at construction
  log.Enable();
  log.Write("not raster file.");
  log.WriteLine("TAV error. code:-3", 120);
  log.StepStart("convertRasterToTIFF");
  EXPECT_TRUE(log.StepEnd("convertRasterToTIFF", TRUE));
  // The sink is set for the whole class by plain pointer, so it is taken out before the local
  // object dies.
  CDebugLog::SetSink(nullptr);
  EXPECT_EQ(sink.entries, (std::vector<std::string>{"not raster file.", "120: TAV error. code:-3",
                                                    "start convertRasterToTIFF", "end convertRasterToTIFF"}));
}

}  // namespace
