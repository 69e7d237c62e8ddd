// ralvex: recodes a timestamped capture stream into constant-frame-rate video.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "die.h"
#include "nearest_frame.h"
#include "progress.h"
#include "run_state.h"
#include "theora_encoder.h"
#include "vp9_encoder.h"
#include "y4m_encoder.h"

using namespace ralvex;

namespace {

constexpr const char* kVersion = "0.2.0-dev";
constexpr long kMaxRate = 1000000;

template <class Encoder>
std::unique_ptr<IEncoder> make_encoder() {
  return std::make_unique<Encoder>();
}

// The output codecs by their -c names; the first is the default.
struct Codec {
  const char* name;
  std::unique_ptr<IEncoder> (*make)();
};
constexpr Codec kCodecs[] = {
    {"y4m", make_encoder<TY4MEncoder>},
    {"theora", make_encoder<TOggTheoraEncoder>},
    {"vp9", make_encoder<TWebmVp9Encoder>},
};

std::string codec_names() {
  std::string names;
  for (const Codec& codec : kCodecs) names += (names.empty() ? "" : ", ") + std::string(codec.name);
  return names;
}

// The usage text is the program's output for -h: failing to write it is a
// failed write like any other.
void print_usage() {
  std::printf(
      "kavrin recode, version %s\n\t-r:  frames per second\n\t-i:  input filename (or - for "
      "stdin)\n\t-c:  specify output codec to use (%s)\n\t-o:  output filename (or - for "
      "stdout)\n\t-h:  print help text\n",
      kVersion, codec_names().c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) die("Error writing output: %s", std::strerror(errno));
}

// Only rates whose tick step is a positive number of microseconds work: a
// rate of 0 cannot be divided by, and beyond a million the step is 0.
int32_t parse_rate(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long rate = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || rate < 1 || rate > kMaxRate) {
    die("Invalid frame rate: %s (must be a whole number from 1 to %ld)", text, kMaxRate);
  }
  return static_cast<int32_t>(rate);
}

void choose_codec(const char* name) {
  for (const Codec& codec : kCodecs) {
    if (std::strcmp(name, codec.name) != 0) continue;
    encoder = codec.make();
    return;
  }
  die("Unsupported output codec: %s\n", name);
}

void open_input(const char* path) {
  if (std::strcmp(path, "-") == 0) {
    input_fd = STDIN_FILENO;
    return;
  }
  input_fd = ::open(path, O_RDONLY);
  if (input_fd < 0) die("Error opening input file(%s): %s", path, std::strerror(errno));
}

// Output files opened and not yet truncated: the truncation waits until
// it is known that none of them is the input.
std::vector<int> untruncated_outputs;

void open_output(const char* path) {
  if (std::strcmp(path, "-") == 0) {
    output_fd = STDOUT_FILENO;
    return;
  }
  output_fd = ::open(path, O_WRONLY | O_CREAT, 0644);
  if (output_fd < 0) die("Error opening output file(%s): %s", path, std::strerror(errno));
  untruncated_outputs.push_back(output_fd);
}

bool same_regular_file(int a, int b) {
  struct stat sa {}, sb {};
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Recoding a file into itself would destroy it before it is read: refused
// before any output is truncated.
void truncate_outputs() {
  for (const int fd : untruncated_outputs) {
    if (same_regular_file(fd, input_fd)) die("The output is the input file: it would be destroyed");
  }
  if (same_regular_file(output_fd, input_fd)) die("The output is the input file: it would be destroyed");
  // As O_TRUNC would: only a regular file has a length to cut.
  for (const int fd : untruncated_outputs) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
      die("Error truncating output file: %s", std::strerror(errno));
    }
  }
  untruncated_outputs.clear();
}

// A failure that shows only when the file is closed (a network file
// system, a quota) is a failed write too.
void close_output() {
  if (::close(output_fd) != 0) die("Error writing output: %s", std::strerror(errno));
}

void read_options(int argc, char** argv) {
  int option;
  while ((option = getopt(argc, argv, "r:i:c:o:h")) != -1) {
    switch (option) {
      case 'r': frame_rate = parse_rate(optarg); break;
      case 'i': open_input(optarg); break;
      case 'c': choose_codec(optarg); break;
      case 'o': open_output(optarg); break;
      case 'h':
        truncate_outputs();
        print_usage();
        std::exit(0);
      default: break;  // getopt has printed its diagnostic
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away, or a file that reaches the size limit, is a
  // write error to report (and a file to end on a whole unit), not a
  // silent death.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  stream_info = KavrinStreamInfo{};
  read_options(argc, argv);
  if (!encoder) encoder = kCodecs[0].make();
  if (input_fd == -1) die("No input file specified");
  if (output_fd == -1) die("No output file specified");
  truncate_outputs();
  stream_info.format = KAVRIN_FORMAT_YUV420;
  if (const int r = KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &stream_info, input_fd, &stream); r != 0) {
    die("Could not create input stream (error %d)", r);
  }
  encoder->WriteHeader();
  const auto step = static_cast<uint32_t>(1000000 / frame_rate);
  progress_start(step);
  const int r = nearest_frame_loop(
      step, [](KavrinFrame** slot) { return KavrinStreamDecodeFrame(stream, slot, 1); },
      [](const KavrinFrame* frame) {
        encoder->WriteFrame(frame);
        progress_frame_written();
      });
  if (r != 0) {
    // A cut or damaged capture: what was decoded still becomes a whole,
    // playable video (the frames waiting in runs included), then the error.
    encoder->Finish();
    die("KavrinStreamDecodeFrame: decode error (code %d)", r);
  }
  encoder->Finish();
  progress_finish();
  encoder.reset();
  close_output();
  KavrinStreamDestroy(stream);
  return 0;
}
