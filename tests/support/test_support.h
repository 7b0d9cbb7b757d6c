#pragma once
// Small helpers shared by the tests: a private temporary folder, whole-file reads and writes.
#include <filesystem>
#include <string>

namespace varunda::test {

// A fresh folder under the system temp dir, removed with its content on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// `text` with every `from` replaced by `to`, left to right.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to);

// A fixture file under tests/data.
std::filesystem::path DataPath(const std::string& name);

}  // namespace varunda::test
