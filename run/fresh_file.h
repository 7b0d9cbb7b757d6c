#pragma once
// A file written afresh: the bytes go to "<path>.tmp", created anew (never through a link, never
// into a file someone else has open), and the temporary is renamed over the path only when it
// is whole, so a reader sees the old file or the new one, never half of either.
#include <filesystem>
#include <string>
#include <string_view>

namespace varunda {

class FreshFile {
public:
  explicit FreshFile(std::filesystem::path path);
  ~FreshFile(); // an uncommitted temporary is removed
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool opened() const { return fd_ >= 0; }
  // Creates the temporary; false when it cannot be created.
  bool Open();
  // False once any write has failed; the temporary is then worth nothing.
  bool Write(std::string_view bytes);
  // Syncs and closes the temporary and renames it over the path; false (temporary removed) on any failure.
  bool Commit();
  // Removes the temporary, the path left as it was.
  void Abandon();

private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool failed_ = false;
};

// `text` written to `path` through a FreshFile.
bool WriteFresh(const std::filesystem::path& path, const std::string& text);

// Removes `path` when it is a regular file; a link, a folder or a device of that name stays.
void RemoveIfRegular(const std::filesystem::path& path);

} // namespace varunda
