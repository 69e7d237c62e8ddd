// kavrinpack: turns a YUV4MPEG2 4:2:0 stream into a capture stream.
#include <getopt.h>
#include <signal.h>

#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "atomic_output.h"
#include "capture_times.h"
#include "kavrin/stream_writer.hpp"
#include "y4m_header.h"

namespace {

// The longest header line accepted, not counting its newline. Input::line throws as soon as a line
// would grow past this length.
constexpr size_t kMaxHeaderLine = 4096;

// Settings taken from the command line. width and height in parameters are left unset here and are
// filled from the stream header in pack().
struct Options {
  std::optional<std::string> times_path;
  kavrin::StreamParameters parameters;
  kavrin::FrameStorage storage = kavrin::FrameStorage::Compressed;
  std::string input;
  std::string output;
};

[[noreturn]] void usage() {
  std::fputs("usage: kavrinpack [-t TIMES] [-c] [-H FPS] [-s SCALE] [-u] INPUT OUTPUT\n", stderr);
  std::exit(1);
}

// from_chars accepts a leading '-' but not '+' or spaces. A value out of the int32 range, or text
// after the digits such as "2x", is refused.
int32_t parse_int32(const char* text, char option) {
  int32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (*text == '\0' || error != std::errc{} || stop != end) {
    throw std::runtime_error(std::string("-") + option + " needs a 32-bit integer, not \"" + text + "\"");
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  Options o;
  int c;
  // t, H and s take an argument, while c and u are plain flags. An unknown option, or one missing
  // its argument, ends in usage(), which exits with status 1.
  while ((c = getopt(argc, argv, "t:cH:s:u")) != -1) {
    switch (c) {
      case 't': o.times_path = optarg; break;
      case 'c': o.parameters.cursor_present = 1; break;
      case 'H': o.parameters.fps_hint = parse_int32(optarg, 'H'); break;
      case 's': o.parameters.frame_scale = parse_int32(optarg, 's'); break;
      case 'u': o.storage = kavrin::FrameStorage::Raw; break;
      default: usage();
    }
  }
  // Exactly two operands must remain after the options: the input and the output.
  if (argc - optind != 2) usage();
  o.input = argv[optind];
  o.output = argv[optind + 1];
  return o;
}

class Input {
 public:
  explicit Input(const std::string& path) {
    // "-" reads standard input, which the destructor leaves open.
    file_ = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file_) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    name_ = path == "-" ? "standard input" : path;
  }
  ~Input() {
    if (file_ && file_ != stdin) std::fclose(file_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // A line without its newline; empty optional at the end of input.
  std::optional<std::string> line() {
    std::string text;
    int c;
    while ((c = std::getc(file_)) != '\n') {
      if (c == EOF) {
        check_error();
        if (text.empty()) return std::nullopt;
        throw std::runtime_error(name_ + " ends inside a header line");
      }
      // The length is checked before appending, so a line of exactly kMaxHeaderLine bytes is still
      // accepted.
      if (text.size() == kMaxHeaderLine) throw std::runtime_error(name_ + ": header line too long");
      text.push_back(static_cast<char>(c));
    }
    return text;
  }

  void read(uint8_t* dst, size_t n) {
    // A short read is an error if the stream reports one; otherwise the input ended part way
    // through a frame.
    if (std::fread(dst, 1, n, file_) == n) return;
    check_error();
    throw std::runtime_error(name_ + " ends inside a frame");
  }

 private:
  void check_error() {
    if (std::ferror(file_)) throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(errno));
  }

  FILE* file_ = nullptr;
  std::string name_;
};

// Reads one frame's planes into a capture picture, which keeps its rows
// bottom row first as screen grabbers deliver them: luma whole, and of each
// chroma plane of ceil(w/2) x ceil(h/2) the top-left (w/2) x (h/2).
void read_picture(Input& in, uint32_t w, uint32_t h, std::vector<uint8_t>& row,
                  std::vector<uint8_t>& picture) {
  const size_t luma = size_t{w} * h;
  // Input row y is stored at row h-1-y, so the stream's top row ends up last.
  for (size_t y = 0; y < h; ++y) in.read(picture.data() + (h - 1 - y) * w, w);
  // With w=641 and h=479, each chroma plane is read as 240 rows of 321 bytes, and 239 rows of 320
  // bytes are kept. The extra column and row are still read so that the stream stays aligned for
  // the next plane.
  const size_t in_cw = (w + 1) / 2, in_ch = (h + 1) / 2, cw = w / 2, ch = h / 2;
  // The two chroma planes start at luma and luma + luma/4. For w=4 and h=2, they start at bytes 8
  // and 10, each 2 x 1.
  const size_t plane_offset[2] = {luma, luma + luma / 4};
  for (size_t offset : plane_offset) {
    for (size_t y = 0; y < in_ch; ++y) {
      in.read(row.data(), in_cw);
      // Chroma rows are flipped bottom first, the same way as luma.
      if (y < ch) std::memcpy(picture.data() + offset + (ch - 1 - y) * cw, row.data(), cw);
    }
  }
}

// The header and the times source are checked before the output is opened, so a bad input or times
// file never creates an output.
void pack(const Options& o) {
  Input in(o.input);
  const auto header_line = in.line();
  if (!header_line) throw std::runtime_error(o.input + " is empty");
  kavrinpack::Y4mHeader y4m;
  if (std::string error = kavrinpack::parse_stream_header(*header_line, y4m); !error.empty()) {
    throw std::runtime_error(o.input + ": " + error);
  }
  // -t takes precedence over the header's rate. Without -t, the F rate is needed, and the
  // constructor throws when the header had none.
  auto times = o.times_path ? std::make_unique<kavrinpack::CaptureTimes>(*o.times_path)
                            : std::make_unique<kavrinpack::CaptureTimes>(y4m.rate_numerator,
                                                                         y4m.rate_denominator);
  kavrin::StreamParameters parameters = o.parameters;
  parameters.width = y4m.width;
  parameters.height = y4m.height;
  kavrinpack::AtomicOutput out(o.output);
  kavrin::StreamWriter writer(out.fd(), parameters, o.storage);
  std::vector<uint8_t> picture(kavrin::picture_size(y4m.width, y4m.height), 0);
  // Holds one input chroma row, including any column that is read and discarded.
  std::vector<uint8_t> row((y4m.width + 1) / 2);
  // The loop ends only at a clean end of input between frames. Input::line throws if the input
  // ends inside a line.
  while (const auto frame_line = in.line()) {
    if (!kavrinpack::is_frame_header(*frame_line)) {
      throw std::runtime_error(o.input + ": expected a FRAME header after frame " +
                               std::to_string(writer.frames_written()));
    }
    read_picture(in, y4m.width, y4m.height, row, picture);
    writer.write_frame(times->next(), picture.data());
  }
  // Surplus times are checked before finishing. Any exception thrown before commit() leaves
  // AtomicOutput's destructor to remove the temporary file.
  times->check_all_used();
  writer.finish();
  out.commit();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is reported like any other write error.
  signal(SIGPIPE, SIG_IGN);
  try {
    // Every failure, including a bad option value, reaches the handler as an exception and ends
    // with status 1.
    pack(parse_options(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavrinpack: %s\n", e.what());
    return 1;
  }
  return 0;
}
