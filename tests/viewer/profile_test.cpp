// The INI calls: lookups with the semantics settings files rely on, edits that keep the rest of the
// file byte for byte, and files in unsafe folders treated as absent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "viewer/platform/kernel/profile.h"

namespace {

using tavtest::TempDir;

std::string text_of(const std::string& path) {
  const auto b = tavtest::read_file(path);
  return std::string(b.begin(), b.end());
}
std::string write_text(const TempDir& dir, const std::string& name, const std::string& s) {
  return dir.write(name, std::vector<std::uint8_t>(s.begin(), s.end()));
}
std::string lookup(const std::string& file, const char* section, const char* key, DWORD size = 260) {
  char out[260];
  GetPrivateProfileStringA(section, key, "DEF", out, size, file);
  return out;
}

TEST(Profile, StringLookups) {
  struct Case {
    const char* content;
    const char* section;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"[A]\nk=v\n", "A", "k", "v"},
      {"[a]\nKEY=v\n", "A", "key", "v"},                 // names in any case
      {"  [ A ]  \n  k  =  v w \t\n", "A", "k", "v w"},  // blanks trimmed
      {"[A]\nk=\"quoted \"\n", "A", "k", "quoted "},     // one pair of quotes removed
      {"[A]\nk='x'\n", "A", "k", "x"},
      {"[A]\nk=\"x'\n", "A", "k", "\"x'"},        // unmatched quotes stay
      {"[A]\nk=a=b\n", "A", "k", "a=b"},          // the first "=" splits
      {"[A]\r\nk=v\r\n", "A", "k", "v"},          // CRLF
      {"[A]\n;k=c\nk=v\n", "A", "k", "v"},        // comments are no keys
      {"[A]\nk=1\nk=2\n", "A", "k", "1"},         // first key wins
      {"[A]\nx=1\n[A]\nk=2\n", "A", "k", "DEF"},  // only the first section counts
      {"k=0\n[A]\nk=1\n", "A", "k", "1"},         // keys before any section belong to none
      {"[B]\nk=1\n", "A", "k", "DEF"},
      {"[A]\nk\n", "A", "k", "DEF"},  // no "=": no key
      {"[A]\nk=\n", "A", "k", ""},
      {"\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},  // UTF-8 mark before the first section
      {"[A]\nk=v", "A", "k", "v"},                // no line break at the end
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string f = write_text(dir, "t.ini", c.content);
    EXPECT_EQ(lookup(f, c.section, c.key), c.want) << c.content;
  }
  EXPECT_EQ(lookup(dir.file("none.ini"), "A", "k"), "DEF");
  const std::string f = write_text(dir, "t.ini", "[A]\nk=abcdef\n");
  EXPECT_EQ(lookup(f, "A", "k", 4), "abc");
  char out[8] = "x";
  EXPECT_EQ(GetPrivateProfileStringA("A", "k", nullptr, out, sizeof out, dir.file("none.ini")), 0u);
  EXPECT_STREQ(out, "");
}

TEST(Profile, IntegerLookups) {
  struct Case {
    const char* value;
    int want;
  };
  const Case cases[] = {{"42", 42},
                        {"-7", -7},
                        {"+3", 3},
                        {"12abc", 12},
                        {"abc", 0},
                        {"", 5},
                        {"99999999999", INT_MAX},
                        {"-99999999999", INT_MIN},
                        {"\"8\"", 8},
                        {" 0600 ", 600}};
  TempDir dir;
  for (const Case& c : cases) {
    const std::string f = write_text(dir, "t.ini", std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, f), c.want) << c.value;
  }
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, dir.file("none.ini")), 5);
}

TEST(Profile, EditsKeepTheRestOfTheFile) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  const Case cases[] = {
      // replaced where it stands; the other lines untouched
      {"; driver\n[S]\na = 1\nK = old ; note\nb=2\n", "S", "k", "9", "; driver\n[S]\na = 1\nk=9\nb=2\n"},
      // a new key follows the section's last key, not the blank line or comment after it
      {"[S]\na=1\n\n; tail\n[T]\nx=1\n", "S", "K", "2", "[S]\na=1\nK=2\n\n; tail\n[T]\nx=1\n"},
      {"[S]\n[T]\n", "S", "K", "2", "[S]\nK=2\n[T]\n"},
      // a new section at the end, in the file's own line ending
      {"[T]\r\nx=1\r\n", "S", "K", "2", "[T]\r\nx=1\r\n[S]\r\nK=2\r\n"},
      {"[T]\nx=1", "S", "K", "2", "[T]\nx=1\n[S]\nK=2\n"},
      {"[S]\nK=1", "S", "K", "2", "[S]\nK=2"},
      {"", "S", "K", "2", "[S]\nK=2\n"},
      {"\xEF\xBB\xBF[S]\r\nK=1\r\n", "s", "k", "", "\xEF\xBB\xBF[S]\r\nk=\r\n"},
      // the first of two sections is the one edited
      {"[S]\na=1\n[S]\nK=1\n", "S", "K", "2", "[S]\na=1\nK=2\n[S]\nK=1\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string f = write_text(dir, "t.ini", c.before);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, f)) << c.before;
    EXPECT_EQ(text_of(f), c.after) << c.before;
  }
}

TEST(Profile, WritesRefuseWhatWouldBreakTheFile) {
  TempDir dir;
  const std::string f = write_text(dir, "t.ini", "[S]\nK=1\n");
  const char* bad[][3] = {{"S", "K", "1\n[X]"}, {"S", "K\nJ", "1"}, {"S]", "K", "1"},    {"S", "K=J", "1"},
                          {"S", "", "1"},       {"", "K", "1"},     {nullptr, "K", "1"}, {"S", "K", nullptr}};
  for (auto& b : bad) EXPECT_FALSE(WritePrivateProfileStringA(b[0], b[1], b[2], f));
  EXPECT_EQ(text_of(f), "[S]\nK=1\n");
}

TEST(Profile, NewFileIsPrivateAndMissingFolderIsNotMade) {
  TempDir dir;
  const std::string f = dir.file("new.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "1", f));
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file keeps its permissions; no temporary is left beside it.
  ::chmod(f.c_str(), 0644);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "2", f));
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  const std::string lost = dir.file("Ostrel/Ostrel.ini");
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", lost));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Ostrel")));
}

TEST(Profile, UnsafeFoldersAndLinksCountAsAbsent) {
  TempDir dir;
  const std::string victim = write_text(dir, "victim", "[S]\nK=7\n");
  struct Setup {
    const char* name;
    std::function<std::string()> make;  // answers the settings path
  };
  const Setup setups[] = {
      {"folder writable by others",
       [&] {
         std::filesystem::create_directory(dir.file("open"));
         ::chmod(dir.file("open").c_str(), 0777);
         return write_text(dir, "open/s.ini", "[S]\nK=7\n");
       }},
      {"folder writable by group",
       [&] {
         std::filesystem::create_directory(dir.file("group"));
         ::chmod(dir.file("group").c_str(), 0770);
         return write_text(dir, "group/s.ini", "[S]\nK=7\n");
       }},
      {"folder is a link",
       [&] {
         std::filesystem::create_directory(dir.file("real"));
         write_text(dir, "real/s.ini", "[S]\nK=7\n");
         std::filesystem::create_directory_symlink(dir.file("real"), dir.file("linked"));
         return dir.file("linked/s.ini");
       }},
      {"file is a link",
       [&] {
         std::filesystem::create_directory(dir.file("own"));
         std::filesystem::create_symlink(victim, dir.file("own/s.ini"));
         return dir.file("own/s.ini");
       }},
  };
  for (const Setup& s : setups) {
    const std::string f = s.make();
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, f), 5) << s.name;
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", f)) << s.name;
  }
  EXPECT_EQ(text_of(victim), "[S]\nK=7\n");
  if (::geteuid() == 0) {  // only root can hand a folder to another user
    std::filesystem::create_directory(dir.file("theirs"));
    const std::string f = write_text(dir, "theirs/s.ini", "[S]\nK=7\n");
    ASSERT_EQ(::chown(dir.file("theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, f), 5);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", f));
  }
}

}  // namespace
