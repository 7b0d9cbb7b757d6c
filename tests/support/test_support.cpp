/*
 * Implements the shared test helpers: a TempDir owns a uniquely named folder under the system temp
 * dir and removes it with its content on destruction, files are read and written whole as raw
 * bytes, and DataPath resolves names under the folder the build passes in VARUNDA_TEST_DATA.
 */
#include "tests/support/test_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace varunda::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // Process id, per-process counter and a random number keep parallel test processes and repeated
  // TempDirs apart.
  path_ = std::filesystem::temp_directory_path() /
          ("varunda-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd()));
  std::filesystem::create_directories(path_);
  // Whatever the umask, no one else may write here: the program refuses a settings folder
  // that others can change, and these folders serve as one.
  std::filesystem::permissions(path_, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text: replacing a quote by two in a"b gives a""b,
  // and the doubled quote is not searched again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::filesystem::path DataPath(const std::string& name) { return std::filesystem::path(VARUNDA_TEST_DATA) / name; }

}  // namespace varunda::test
