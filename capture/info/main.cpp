// streaminfo: prints a capture stream's information.
#include <signal.h>

#include <cstdarg>
#include <cstdio>

#include "kavrin.h"

namespace {

// Formats the message, cut to fit, and prints it as an error. Returns the
// exit status.
int report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int report_error(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "error: %s\n", message);
  return 1;
}

void print_report(const char* path, const KavrinStreamInfo& info) {
  std::printf("media:             : %s\n", path);
  std::printf("\n");
  std::printf("video:\n");
  std::printf("  frame width      : %d\n", info.frameWidth);
  std::printf("  frame height     : %d\n", info.frameHeight);
  std::printf("  frame scale      : %d\n", info.frameScale);
  std::printf("  fps hint         : ");
  if (info.fpsHint != 0) {
    std::printf("%d\n", info.fpsHint);
  } else {
    std::printf("n/a\n");
  }
  std::printf("\n");
  std::printf("cursor\n");
  std::printf("  present          : %s\n", info.cursorPresent == 0 ? "unlikely" : "likely");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away is a write error to report, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  if (argc != 2) return report_error("Invalid argument count");
  const char* path = argv[1];
  KavrinStreamInfo info = {};
  info.mode = KAVRIN_MODE_DECODE;
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  if (const int r = KavrinStreamCreateFileName(KAVRIN_MODE_DECODE, &info, path, &stream); r != 0) {
    return report_error("Could not open stream: code %d\n", r);
  }
  print_report(path, info);
  KavrinStreamDestroy(stream);
  // A report that did not reach its reader (a full disk, a closed pipe) is
  // not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return report_error("Could not write the report");
  return 0;
}
