// pixbake: turns a palette PNG into C source for a boot-splash theme.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gd.h>

#include "c_source.h"
#include "color_key.h"
#include "convertible_image.h"
#include "must_alloc.h"
#include "symbol_stem.h"

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// For an interlaced PNG, libpng (through libgd, which gives it no warning
// handler of its own) warns on standard error that interlace handling
// should be turned on, although libgd reads whole images and handles it.
// While the PNG is decoded, standard error goes to a memory file; what was
// written comes back afterwards, that one warning left out, so every real
// message still reaches the user.
class InterlaceWarningFilter {
 public:
  InterlaceWarningFilter() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    capture_ = ::memfd_create("pixbake-stderr", MFD_CLOEXEC);
    if (saved_ < 0 || capture_ < 0 || ::dup2(capture_, STDERR_FILENO) < 0) release();
  }
  ~InterlaceWarningFilter() { release(); }
  InterlaceWarningFilter(const InterlaceWarningFilter&) = delete;
  InterlaceWarningFilter& operator=(const InterlaceWarningFilter&) = delete;

 private:
  static constexpr const char* kWarning =
      "libpng warning: Interlace handling should be turned on when using png_read_image\n";

  void release() {
    if (capture_ >= 0 && saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      std::string written;
      char buffer[4096];
      ssize_t n;
      for (off_t at = 0; (n = ::pread(capture_, buffer, sizeof buffer, at)) > 0; at += n) written.append(buffer, n);
      for (size_t found; (found = written.find(kWarning)) != std::string::npos;) {
        written.erase(found, std::strlen(kWarning));
      }
      if (!written.empty()) std::fwrite(written.data(), 1, written.size(), stderr);
    }
    if (capture_ >= 0) ::close(capture_);
    if (saved_ >= 0) ::close(saved_);
    capture_ = saved_ = -1;
  }

  int saved_ = -1;
  int capture_ = -1;
};

[[noreturn]] void refuse(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  std::exit(1);
}

// Decodes the PNG into the image that is converted. Every check happens
// here, before the first byte of source text.
GdImage load(const char* path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path, "rb"));
  if (!file) refuse(std::string("error opening ") + path + ": " + std::strerror(errno) + "\n");
  GdImage decoded = [&] {
    InterlaceWarningFilter filter;
    return GdImage(gdImageCreateFromPng(file.get()));
  }();
  if (!decoded) refuse(std::string("error reading ") + path + ": not a readable PNG image\n");
  ConvertibleImage convertible = make_convertible(std::move(decoded), read_16bit_color_key(file.get()));
  if (!convertible.image) refuse(convertible.refusal);
  return std::move(convertible.image);
}

}  // namespace

int main(int argc, char** argv) {
  allocate_or_die_everywhere();
  // A reader that goes away is a failed write to report, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::puts("usage: pixbake graphic.png > graphic.c");
    return 1;
  }
  const std::string stem = symbol_stem(argv[1]);
  if (!makes_valid_c_names(stem)) {
    refuse(std::string("Cannot name C objects after ") + argv[1] + ": the name " + stem +
           "_data would begin with a digit\n");
  }
  const GdImage image = load(argv[1]);
  write_c_source(stdout, image.get(), stem);
  // A full disk or a closed pipe may only show here; standard output being
  // the broken channel, say so on standard error.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "pixbake: error writing output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
