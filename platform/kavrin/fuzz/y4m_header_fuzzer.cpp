// kavrinpack's YUV4MPEG2 header parsing on arbitrary lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "y4m_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  kavrinpack::Y4mHeader header;
  if (kavrinpack::parse_stream_header(line, header).empty()) {
    // A header that parses always names a usable size.
    if (header.width == 0 || header.height == 0) __builtin_trap();
  }
  kavrinpack::is_frame_header(line);
  return 0;
}
