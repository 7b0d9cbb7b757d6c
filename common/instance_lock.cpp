#include "common/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/settings.h"

namespace varunda {

InstanceLockResult InstanceLock::Acquire(const std::filesystem::path& folder) {
  auto path = folder / kInstanceLockName;
  InstanceLockResult result;
  result.error = path.string() + " に書き込めません";
  // Created private, or opened as it is, but never through a link: a link planted under the
  // lock's name would have the lock file's creation land wherever it points.
  // O_NONBLOCK: a FIFO planted under the name must not hold the start-up; it is refused below.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (held) {
      result.status = InstanceLockResult::Status::HeldByAnother;
      result.error.clear();
    }
    return result;
  }
  result.status = InstanceLockResult::Status::Acquired;
  result.error.clear();
  result.lock.emplace(InstanceLock(fd));
  return result;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0)
    ::close(fd_);
}

} // namespace varunda
