// The rest of the kernel layer: the temporary folder and names, deletion, path parts, the byte
// file and the document base.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "support/temp_dir.h"
#include "viewer/platform/kernel/document.h"
#include "viewer/platform/kernel/file.h"
#include "viewer/platform/kernel/path.h"
#include "viewer/platform/kernel/temp_files.h"

namespace {

using tavtest::TempDir;

// Sets (or, with nullopt, clears) environment variables for a scope.
class EnvScope {
 public:
  // The old value is copied into saved_ before the change, because setenv and unsetenv may
  // invalidate the pointer that getenv returned.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = ::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  ~EnvScope() {
    // Restoring runs backwards so that a name set twice ends with its oldest value, the one from
    // before the scope.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& v) {
    if (v)
      ::setenv(name, v->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Names with the values they had before each set call; nullopt means the variable did not exist
  // and has to be unset again.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The order of preference is TMPDIR, TMP, TEMP, TEMPDIR, then "/tmp/". The result ends in exactly
// one slash: "/a" gains one, while "/b/" stays as it is.
TEST(Kernel, TempPathTakesTheFirstVariableSet) {
  struct Case {
    std::optional<std::string> tmpdir, tmp, temp, tempdir;
    const char* want;
  };
  const Case cases[] = {
      {"/a", "/b", "/c", "/d", "/a/"},
      {std::nullopt, "/b/", "/c", "/d", "/b/"},
      {"", std::nullopt, "/c", "/d", "/c/"},  // an empty value counts as unset
      {std::nullopt, std::nullopt, std::nullopt, "/d", "/d/"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp/"},
  };
  for (const Case& c : cases) {
    // A fresh scope for each case sets or clears all four variables, so neither the previous case
    // nor the environment of the test run can decide the result.
    EnvScope env;
    env.set("TMPDIR", c.tmpdir);
    env.set("TMP", c.tmp);
    env.set("TEMP", c.temp);
    env.set("TEMPDIR", c.tempdir);
    std::string out;
    // The return value is the length of the path without a terminator, for example 3 for "/a/".
    EXPECT_EQ(GetTempPathA(out), std::string(c.want).size());
    EXPECT_EQ(out, c.want);
  }
}

TEST(Kernel, TempFileNamesAreFreshPrivateFiles) {
  TempDir dir;
  std::set<std::string> names;
  for (const char* prefix : {"MLT", "BLK", "RED", "COM", "MLTX"}) {
    std::string out;
    const UINT n = GetTempFileNameA(dir.path(), prefix, 0, out);
    ASSERT_NE(n, 0u) << prefix;
    // Just the first three characters of the prefix are used, so "MLTX" gives names that start
    // with "MLT".
    const std::string want = std::string(prefix).substr(0, 3);
    const std::string head = dir.path() + "/" + want;
    // The 12 extra characters are eight uppercase hexadecimal digits followed by ".tmp".
    ASSERT_EQ(out.size(), head.size() + 12) << out;
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(head.size() + 8), ".tmp");
    EXPECT_EQ(out.substr(head.size(), 8).find_first_not_of("0123456789ABCDEF"), std::string::npos) << out;
    // The call has already created the file. lstat does not follow links, so a symbolic link under
    // this name would fail the regular file check.
    struct stat st;
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    names.insert(out);
  }
  // "MLT" and "MLTX" share the same head, so five distinct names also show that a repeated prefix
  // gets a new name.
  EXPECT_EQ(names.size(), 5u);
  std::string out;
  // A directory that already ends in a slash must not get a second one.
  EXPECT_EQ(GetTempFileNameA(dir.path() + "/", "MLT", 0, out) != 0, true);
  EXPECT_EQ(out.find("//"), std::string::npos);
  // Zero reports failure: here for a directory that does not exist, then for a nonzero number
  // argument, then for a prefix with a slash in it.
  EXPECT_EQ(GetTempFileNameA(dir.file("missing"), "MLT", 0, out), 0u);
  EXPECT_EQ(GetTempFileNameA(dir.path(), "MLT", 7, out), 0u);
  EXPECT_EQ(GetTempFileNameA(dir.path(), "a/b", 0, out), 0u);
}

TEST(Kernel, DeleteRemovesTheNameNotWhatALinkPointsTo) {
  TempDir dir;
  const std::string target = dir.write("target", {1, 2, 3});
  std::filesystem::create_symlink(target, dir.file("link"));
  EXPECT_TRUE(DeleteFileA(dir.file("link")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_TRUE(DeleteFileA(target));
  // The name is already gone, so deleting it again reports failure.
  EXPECT_FALSE(DeleteFileA(target));
}

TEST(Kernel, PathPartsSplitAndJoin) {
  struct Case {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  };
  // The directory runs through the last slash and the extension starts at the last dot after it.
  // The dot in "/a.b/job" therefore belongs to the directory, and the leading dot of ".hidden"
  // starts a name, not an extension.
  const Case cases[] = {
      {"/var/spool/job.spl", "/var/spool/", "job", ".spl"},
      {"job.spl", "", "job", ".spl"},
      {"/a.b/job", "/a.b/", "job", ""},
      {"/x/.hidden", "/x/", ".hidden", ""},
      {"/x/a.tar.gz", "/x/", "a.tar", ".gz"},
      {"/x/", "/x/", "", ""},
      {"a\\b.c", "", "a\\b", ".c"},  // "\" is an ordinary character here
  };
  for (const Case& c : cases) {
    // The drive starts as "?" so that the check below proves SplitPath overwrites it with an empty
    // string.
    std::string drive = "?", dir, fname, ext;
    SplitPath(c.path, &drive, &dir, &fname, &ext);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(fname, c.fname) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
    // Joining the parts must give back the original path, character for character.
    EXPECT_EQ(MakePath(drive, dir, fname, ext), c.path);
  }
  // MakePath supplies the slash after the directory and the dot before the extension when they are
  // missing, but adds neither for empty parts.
  EXPECT_EQ(MakePath("", "/x", "a", "txt"), "/x/a.txt");
  EXPECT_EQ(MakePath("", "", "", ""), "");
}

TEST(Kernel, FileReadsSeeksAndWrites) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  {
    CFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeWrite | CFile::modeCreate | CFile::typeBinary));
    f.Write("abcdef", 6);
    EXPECT_EQ(f.GetLength(), 6u);
    f.Close();
  }
  CFile f;
  ASSERT_TRUE(f.Open(path, CFile::modeRead));
  EXPECT_EQ(f.SeekToEnd(), 6u);
  // Four bytes back from the end of a 6-byte file is position 2, which leaves "cdef" to read.
  EXPECT_EQ(f.Seek(-4, CFile::end), 2u);
  // The zeroed buffer is longer than the four bytes read, so the text is terminated for the string
  // compare.
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 8), 4u);  // fewer only at the end
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(f.Read(buf, 8), 0u);
  EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
  f.Close();
  EXPECT_THROW(f.Read(buf, 1), CFileException);
  EXPECT_THROW(f.Write(buf, 1), CFileException);  // opened for reading, then closed
}

TEST(Kernel, FileOpenFailuresSayWhy) {
  TempDir dir;
  struct Case {
    std::string path;
    int cause;
  };
  // A missing parent directory gives the same cause as a missing file, while an existing directory
  // gives invalidFile.
  const Case cases[] = {{dir.file("missing"), CFileException::fileNotFound},
                        {dir.path(), CFileException::invalidFile},
                        {dir.file("missing/x"), CFileException::fileNotFound}};
  for (const Case& c : cases) {
    CFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(c.path, CFile::modeRead, &e)) << c.path;
    EXPECT_EQ(e.m_cause, c.cause) << c.path;
    EXPECT_FALSE(f.IsOpen());
    char msg[1024];
    ASSERT_TRUE(e.GetErrorMessage(msg, sizeof msg));
    EXPECT_NE(std::string(msg).find(c.path), std::string::npos) << msg;
    // A buffer that is too short still counts as success: the message is cut to four characters
    // plus the terminator.
    char small[5];
    ASSERT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small).size(), 4u);
  }
  // A FIFO is refused at once instead of blocking the open.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  CFile f;
  EXPECT_FALSE(f.Open(dir.file("fifo"), CFile::modeRead));
}

class RecordingView : public CView {
 public:
  void OnUpdate(CView* sender, long hint) override { updates.push_back(hint); }
  std::vector<long> updates;
};

TEST(Kernel, DocumentOpensTellsViewsAndReportsFailures) {
  TempDir dir;
  std::vector<std::string> failed;
  // The lambda holds a reference to the local vector, so the sink has to be cleared before this
  // test returns.
  SetOpenFailureSink([&](const std::string& path, const CFileException& e) { failed.push_back(path); });
  CDocument doc;
  EXPECT_TRUE(doc.OnOpenDocument(dir.write("x", {1})));
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("missing")));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], dir.file("missing"));
  SetOpenFailureSink(nullptr);
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("missing")));  // no sink: nothing shown

  // The views are declared after doc and so are destroyed first, while the document they leave
  // still exists.
  RecordingView a, b;
  doc.AddView(&a);
  doc.AddView(&b);
  EXPECT_EQ(a.GetDocument(), &doc);
  // The sender already knows of its own change and is skipped, so only b records the hint 7.
  doc.UpdateAllViews(&a, 7);
  EXPECT_TRUE(a.updates.empty());
  EXPECT_EQ(b.updates, std::vector<long>{7});
  {
    RecordingView c;
    doc.AddView(&c);
    EXPECT_EQ(doc.GetViews().size(), 3u);
  }
  EXPECT_EQ(doc.GetViews().size(), 2u);  // a destroyed view leaves its document
  // With a null sender no view is skipped. Its list holds just the 1, which confirms that a missed
  // the earlier 7.
  doc.UpdateAllViews(nullptr, 1);
  EXPECT_EQ(a.updates, std::vector<long>{1});

  doc.SetPathName("/x/y.tif");
  doc.SetModifiedFlag(TRUE);
  // A new document drops both the path name and the modified flag left by the previous one.
  EXPECT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_FALSE(doc.IsModified());
}

}  // namespace
