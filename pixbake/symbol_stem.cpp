#include "symbol_stem.h"

namespace {

// No locale is set, so only ASCII letters and digits count: bytes from
// 0x80 up never do.
bool is_c_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string symbol_stem(std::string name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (is_c_alnum(static_cast<unsigned char>(name[i]))) continue;
    // ".png" and the end: the rest of the name is exactly that
    if (name.compare(i, std::string::npos, ".png") == 0) {
      name.resize(i);
      break;
    }
    name[i] = '_';
  }
  return name;
}
