#pragma once
// The single-instance guard: an exclusive lock on the file "Pelotra_csv" in the settings
// folder, held for the life of the process. The kernel drops it when the process ends,
// crash included.
#include <filesystem>
#include <optional>
#include <string>

namespace varunda {

struct InstanceLockResult;

class InstanceLock {
public:
  // The lock, or why there is none: another process holds it, or the lock file cannot be
  // created or opened (a folder that cannot be written, a link planted in its place).
  static InstanceLockResult Acquire(const std::filesystem::path& folder);
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct InstanceLockResult {
  enum class Status { Acquired, HeldByAnother, CannotOpen };

  Status status = Status::CannotOpen;
  std::optional<InstanceLock> lock; // set exactly when Acquired
  std::string error;                // CannotOpen: UTF-8 message naming the lock file

  bool has_value() const { return lock.has_value(); }
  explicit operator bool() const { return has_value(); }
  void reset() { lock.reset(); }
};

} // namespace varunda
