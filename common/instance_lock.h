#pragma once
// The single-instance guard: an exclusive lock on the file "Pelotra_csv" in the settings
// folder, held for the life of the process. The kernel drops it when the process ends,
// crash included.
#include <filesystem>
#include <optional>

namespace varunda {

class InstanceLock {
public:
  // The lock, or nothing when another process holds it (or it cannot be had).
  static std::optional<InstanceLock> Acquire(const std::filesystem::path& folder);
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace varunda
