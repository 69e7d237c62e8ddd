// The encoders' output captured in a memory file, for the encoder tests.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace encoder_test {

inline int open_memory_output() { return memfd_create("video", MFD_CLOEXEC); }

// Everything written to fd, which is then closed.
inline std::string read_back_and_close(int fd) {
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

}  // namespace encoder_test
