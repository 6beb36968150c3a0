// A fresh directory for file tests, removed with everything in it at the end of the scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // A path inside the directory (the file is not made).
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file with the given bytes and answers its path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace tavtest
