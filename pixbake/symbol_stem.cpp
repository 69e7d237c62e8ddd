#include "symbol_stem.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "must_alloc.h"

namespace {

// No locale is set, so only ASCII letters and digits count: bytes from
// 0x80 up never do.
bool is_c_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string symbol_stem(const char* file_name) {
  const std::unique_ptr<char, decltype(&std::free)> copy(must_strdup(file_name), &std::free);
  for (char* c = copy.get(); *c != '\0'; ++c) {
    if (is_c_alnum(static_cast<unsigned char>(*c))) continue;
    // ".png" and the end: the rest of the name is exactly that
    if (std::strcmp(c, ".png") == 0) {
      *c = '\0';
      break;
    }
    *c = '_';
  }
  return copy.get();
}

bool makes_valid_c_names(const std::string& stem) { return stem.empty() || stem[0] < '0' || stem[0] > '9'; }
