#include "run/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "common/write_all.h"

namespace varunda {

FreshFile::FreshFile(std::filesystem::path path) : path_(std::move(path)) {
  temporary_ = path_;
  temporary_ += ".tmp";
}

FreshFile::~FreshFile() { Abandon(); }

bool FreshFile::Open() {
  if (fd_ >= 0)
    return true;
  // A temporary left by a run that died is this program's own name and goes; whatever then
  // stands there is never written through (O_EXCL | O_NOFOLLOW).
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  failed_ = fd_ < 0;
  return fd_ >= 0;
}

bool FreshFile::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_)
    return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size()))
    failed_ = true;
  return !failed_;
}

bool FreshFile::Commit() {
  if (fd_ < 0)
    return false;
  // On disk before the rename: a crash leaves the old file or the new one, never part of one
  // (the resume record is trusted to describe lines that are there).
  bool ok = !failed_ && ::fsync(fd_) == 0;
  ok = ::close(std::exchange(fd_, -1)) == 0 && ok;
  ok = ok && ::rename(temporary_.c_str(), path_.c_str()) == 0;
  if (!ok)
    ::unlink(temporary_.c_str());
  return ok;
}

void FreshFile::Abandon() {
  if (fd_ < 0)
    return;
  ::close(std::exchange(fd_, -1));
  ::unlink(temporary_.c_str());
}

bool WriteFresh(const std::filesystem::path& path, const std::string& text) {
  FreshFile file(path);
  return file.Open() && file.Write(text) && file.Commit();
}

void RemoveIfRegular(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    ::unlink(path.c_str());
}

} // namespace varunda
