// pixbake: turns a palette PNG into C source for a boot-splash theme.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gd.h>

#include "c_source.h"
#include "convertible_image.h"
#include "must_alloc.h"
#include "symbol_stem.h"

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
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
  GdImage decoded(gdImageCreateFromPng(file.get()));
  if (!decoded) std::exit(1);  // libgd has said why
  ConvertibleImage convertible = make_convertible(std::move(decoded));
  if (!convertible.image) refuse(convertible.refusal);
  return std::move(convertible.image);
}

}  // namespace

int main(int argc, char** argv) {
  allocate_or_die_everywhere();
  if (argc < 2) {
    std::puts("usage: pixbake graphic.png > graphic.c");
    return 1;
  }
  const std::string stem = symbol_stem(argv[1]);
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
