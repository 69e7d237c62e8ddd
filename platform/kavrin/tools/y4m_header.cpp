/*
 * Parses the YUV4MPEG2 stream header line into a width, height and frame rate, and recognises
 * frame header lines. parse_stream_header resets the result, checks the signature, splits the rest
 * on single spaces and passes each tag to parse_tag according to its first letter. The first
 * message returned stops parsing, so the header may by then hold some values already. Only W, H, F
 * and C are checked; any other tag is skipped.
 */
#include "y4m_header.h"

#include <charconv>

namespace kavrinpack {

namespace {

constexpr std::string_view kSignature = "YUV4MPEG2";

// The whole text must be digits: unsigned from_chars rejects '-', and a value too large to fit
// reports an error.
bool parse_u32(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// "30000:1001" splits at its first colon. "25" has no colon and fails, and "1:2:3" fails because
// "2:3" is not all digits.
bool parse_ratio(std::string_view text, uint32_t& numerator, uint32_t& denominator) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return parse_u32(text.substr(0, colon), numerator) &&
         parse_u32(text.substr(colon + 1), denominator);
}

// Every 4:2:0 variant keeps the same plane sizes; they differ only in
// where chroma is sited, which a capture does not record.
bool is_420(std::string_view chroma) {
  return chroma == "420jpeg" || chroma == "420paldv" || chroma == "420mpeg2" || chroma == "420";
}

std::string parse_tag(std::string_view tag, Y4mHeader& out) {
  // The caller never passes an empty tag, so tag[0] exists. The value may still be empty, as in
  // "W", and then fails to parse.
  const std::string_view value = tag.substr(1);
  switch (tag[0]) {
    case 'W':
      // A repeated tag overwrites the earlier value.
      if (!parse_u32(value, out.width) || out.width == 0) return "bad width W" + std::string(value);
      return {};
    case 'H':
      if (!parse_u32(value, out.height) || out.height == 0) {
        return "bad height H" + std::string(value);
      }
      return {};
    case 'F':
      if (!parse_ratio(value, out.rate_numerator, out.rate_denominator) ||
          out.rate_numerator == 0 || out.rate_denominator == 0) {
        return "bad frame rate F" + std::string(value);
      }
      return {};
    case 'C':
      if (!is_420(value)) {
        return "unsupported colour space C" + std::string(value) + " (only 4:2:0 is accepted)";
      }
      return {};
    default:  // interlacing, aspect, extensions: nothing a capture keeps
      return {};
  }
}

}  // namespace

std::string parse_stream_header(std::string_view line, Y4mHeader& out) {
  out = Y4mHeader{};
  // substr copes with lines shorter than the signature. "YUV4MPEG2X" passes this check but then
  // fails on the missing space.
  if (line.substr(0, kSignature.size()) != kSignature) return "not a YUV4MPEG2 stream";
  std::string_view rest = line.substr(kSignature.size());
  while (!rest.empty()) {
    // Every tag must be preceded by exactly one space, so a trailing space leaves an empty tag and
    // is refused.
    if (rest[0] != ' ') return "malformed header";
    rest.remove_prefix(1);
    const size_t end = rest.find(' ');
    const std::string_view tag = rest.substr(0, end);
    if (tag.empty()) return "malformed header";
    if (std::string error = parse_tag(tag, out); !error.empty()) return error;
    // rest keeps the space in front of the next tag, which the check at the top of the loop then
    // consumes.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  // W and H are required, while F and C are optional.
  if (out.width == 0 || out.height == 0) return "header lacks the W or H tag";
  return {};
}

bool is_frame_header(std::string_view line) {
  constexpr std::string_view kFrame = "FRAME";
  // "FRAMES" is refused because the character after FRAME must be a space or the end of the line.
  return line.substr(0, kFrame.size()) == kFrame &&
         (line.size() == kFrame.size() || line[kFrame.size()] == ' ');
}

}  // namespace kavrinpack
