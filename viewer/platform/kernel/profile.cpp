/*
 * Reads and changes single settings by loading the whole INI file and working on its lines in
 * memory. Both readers go through lookup, which checks the folder, reads the file, splits it and
 * finds the key; the writer takes the same steps, edits the lines and puts a new file in place.
 * IniFolder holds the folder's descriptor across read and replace, so both act on the very folder
 * that was checked, even if its path is changed meanwhile. Nothing is cached between calls.
 */
#include "viewer/platform/kernel/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace {

// A settings file bigger than this is not a settings file; it is neither read nor rewritten.
constexpr off_t kMaxIniBytes = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds A to Z alone, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One line of the file: its text without the line break, and the break itself ("", "\n", "\r\n").
struct Line {
  std::string text;
  std::string eol;
};

// Joining each text and break again gives the file back byte for byte, which the writer relies on.
// "a\r\nb" becomes {"a", "\r\n"} and {"b", ""}; a final line break adds no empty line after it.
std::vector<Line> split_lines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t nl = content.find('\n', at);
    if (nl == std::string::npos) {
      lines.push_back({content.substr(at), ""});
      break;
    }
    // The test against at keeps an empty line from looking at the byte before its own start.
    const bool crlf = nl > at && content[nl - 1] == '\r';
    lines.push_back({content.substr(at, nl - at - (crlf ? 1 : 0)), crlf ? "\r\n" : "\n"});
    at = nl + 1;
  }
  return lines;
}

// The byte-order mark of a UTF-8 file is not part of its first line's text.
std::string_view line_text(const std::vector<Line>& lines, std::size_t i) {
  // The mark is skipped in the view while the stored text keeps it for rewriting. Left in, it
  // would hide a "[" that opens the first line.
  std::string_view t = lines[i].text;
  if (i == 0 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  return t;
}

// Text after the "]" is ignored, so "[ Main ] x" names "Main". A line with no "]" is no header and
// does not end the section it stands in.
std::optional<std::string_view> section_name(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(text.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// "a = b=c" gives the key "a" and the value "b=c". Both are views into the text passed in and must
// not outlive it.
std::optional<KeyLine> key_line(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

// Where a key lives: the first matching section's header line, the line range of its body, and
// the first matching key's line in it.
struct Place {
  std::optional<std::size_t> header;
  std::size_t body_end = 0;             // first line after the section
  std::optional<std::size_t> key;       // the key's line
  std::optional<std::size_t> last_key;  // the section's last key line
};

// One pass over the lines. For section "a" and key "y" in "[A]", "x=1", "", "[B]" it gives header
// 0, last_key 1, body_end 3 and no key. Any later header ends the body, even one that repeats the
// section's name.
Place find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Place p;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = section_name(line_text(lines, i));
    if (!p.header) {
      if (name && same_name(*name, section)) p.header = i;
      continue;
    }
    if (name) {
      p.body_end = i;
      return p;
    }
    if (auto kl = key_line(line_text(lines, i))) {
      p.last_key = i;
      if (!p.key && same_name(kl->key, key)) p.key = i;
    }
  }
  p.body_end = lines.size();
  return p;
}

std::string unquote(std::string_view v) {
  // The length test keeps a lone quote character from counting as both ends of a pair.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The settings file's folder, opened and checked, and the file's name in it.
class IniFolder {
 public:
  explicit IniFolder(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    // "a.ini" gives ".", "/a.ini" gives "/" and "/t/a.ini" gives "/t"; the root needs its own case
    // because the text before its slash is empty.
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    name_ = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return;
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st;
    // Checked on the open descriptor, not on the path, so the folder examined is the one used
    // later.
    if (::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~IniFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  IniFolder(const IniFolder&) = delete;
  IniFolder& operator=(const IniFolder&) = delete;

  bool usable() const { return fd_ >= 0; }

  // The file's content: empty and true when it does not exist; false when it cannot be read whole
  // or is not a plain file. The file's permission bits go to mode.
  bool read(std::string& content, mode_t& mode) const {
    content.clear();
    // Used by the writer when the file does not exist yet.
    mode = 0600;
    // O_NONBLOCK keeps a FIFO of this name from hanging the open before the plain-file check
    // below.
    const int fd = ::openat(fd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Absence alone counts as an empty file. Other failures, such as a symbolic link met under
    // O_NOFOLLOW, answer false, so the writer stops and does not replace what it could not read.
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIniBytes;
    if (ok) {
      // Execute and set-id bits are dropped; the replacement gets the read and write bits alone.
      mode = st.st_mode & 0666;
      content.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (ok && got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A zero here means the file shrank after its size was taken. Going on would let the
        // writer store a partly filled buffer as the whole file.
        if (n <= 0) {
          ok = false;
          break;
        }
        got += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
    return ok;
  }

  // Replaces the file by content through a fresh file renamed over it.
  bool replace(const std::string& content, mode_t mode) const {
    std::random_device rd;
    std::string temp;
    int fd = -1;
    // A name already taken leads to another random one, up to 16 times; any other error ends the
    // attempt at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(rd()));
      temp = "." + name_ + suffix;
      fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The file is created with 0600, and the umask could narrow that; this sets the exact bits
    // that read reported.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // The close comes first in the expression so that it runs even after a failed write; its own
    // failure also blocks the rename.
    ok = (::close(fd) == 0) && ok;
    // A rename inside one folder swaps the name in a single step, so a reader opens either the old
    // file or the complete new one.
    ok = ok && ::renameat(fd_, temp.c_str(), fd_, name_.c_str()) == 0;
    if (!ok) ::unlinkat(fd_, temp.c_str(), 0);
    return ok;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

// The stored value of key, when the file, the section and the key exist.
std::optional<std::string> lookup(const char* section, const char* key, const std::string& file) {
  if (!section || !key) return std::nullopt;
  IniFolder folder(file);
  std::string content;
  mode_t mode;
  if (!folder.usable() || !folder.read(content, mode)) return std::nullopt;
  const std::vector<Line> lines = split_lines(content);
  const Place p = find(lines, section, key);
  if (!p.key) return std::nullopt;
  // find accepted this line through key_line, so the result holds a value. unquote returns a copy,
  // needed because the views point into lines, which ends with this call.
  return unquote(key_line(line_text(lines, *p.key))->value);
}

bool has_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

INT GetPrivateProfileIntA(const char* section, const char* key, INT def, const std::string& file) {
  const auto value = lookup(section, key, file);
  if (!value || value->empty()) return def;
  std::string_view v = *value;
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  long long n = 0;
  // Stops at the first other character: "12abc" gives 12 and "abc" gives 0.
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Held at 2147483648, one above INT_MAX, so the multiplication cannot overflow and the lowest
    // int stays reachable: "-99999999999" gives -2147483648, and without the sign the result is
    // 2147483647.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<INT>(-n);
  return static_cast<INT>(n > INT_MAX ? INT_MAX : n);
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* out, DWORD size,
                               const std::string& file) {
  if (!out || size == 0) return 0;
  const auto value = lookup(section, key, file);
  const std::string text = value ? *value : std::string(def ? def : "");
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const std::string& file) {
  if (!section || !key || !value) return FALSE;
  const std::string_view s = trim(section), k = trim(key);
  // Refuses names that would not read back as the same section and key. Line breaks are looked for
  // in the untrimmed arguments, since trim would already have taken a carriage return off the
  // ends.
  if (s.empty() || k.empty() || has_break(section) || has_break(key) || has_break(value) ||
      s.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos || k.front() == ';' ||
      k.front() == '[')
    return FALSE;
  IniFolder folder(file);
  std::string content;
  mode_t mode;
  if (!folder.usable() || !folder.read(content, mode)) return FALSE;

  std::vector<Line> lines = split_lines(content);
  std::string eol = "\n";
  // The first line that has a break decides the ending for added lines.
  for (const Line& l : lines)
    if (!l.eol.empty()) {
      eol = l.eol;
      break;
    }
  const std::string entry = std::string(k) + "=" + value;
  const Place p = find(lines, s, k);
  if (p.key) {
    // The line's own break stays; old spacing and quotes around the value go.
    lines[*p.key].text = entry;
  } else {
    std::vector<Line> added;
    std::size_t at = lines.size();
    if (p.header) {
      // In "[A]", "x=1", "", "[B]" a new key of A goes in at index 2, ahead of the blank line that
      // parts the sections.
      at = (p.last_key ? *p.last_key : *p.header) + 1;
    } else {
      added.push_back({"[" + std::string(s) + "]", eol});
    }
    added.push_back({entry, eol});
    // A last line without a break gets one; otherwise "x=1" and a new "y=2" would run together as
    // "x=1y=2".
    if (at > 0 && lines[at - 1].eol.empty()) lines[at - 1].eol = eol;
    lines.insert(lines.begin() + static_cast<long>(at), added.begin(), added.end());
  }
  std::string updated;
  for (const Line& l : lines) updated += l.text + l.eol;
  return folder.replace(updated, mode) ? TRUE : FALSE;
}
