// Test helper: writes a capture with no frames and the given header fields,
// including values kavrinpack does not offer (a negative cursor flag).
// usage: make_capture_header WIDTH HEIGHT CURSOR FPS_HINT SCALE OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kavrin/stream_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: make_capture_header WIDTH HEIGHT CURSOR FPS_HINT SCALE OUTPUT\n", stderr);
    return 2;
  }
  kavrin::StreamParameters p;
  p.width = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  p.height = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  p.cursor_present = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
  p.fps_hint = static_cast<int32_t>(std::strtol(argv[4], nullptr, 10));
  p.frame_scale = static_cast<int32_t>(std::strtol(argv[5], nullptr, 10));
  const int fd = open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  kavrin::StreamWriter writer(fd, p);
  writer.finish();
  return close(fd) == 0 ? 0 : 1;
}
