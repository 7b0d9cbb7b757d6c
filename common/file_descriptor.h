#pragma once
// An open file descriptor, closed when it goes out of scope.
#include <unistd.h>

namespace varunda {

struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0)
      ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int fd; // -1: none
};

} // namespace varunda
