#pragma once
// Writing a whole buffer to a file descriptor, through short writes and interrupted calls.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace varunda {

// False when the descriptor stops taking bytes (a full disk, a closed pipe); what went in
// before that stays written.
inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace varunda
