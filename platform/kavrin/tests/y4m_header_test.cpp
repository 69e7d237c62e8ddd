/*
 * Checks the YUV4MPEG2 header parser. W, H and F must be read whatever 4:2:0 chroma tag and
 * unknown tags follow them. Other chroma tags, malformed or missing tags and a wrong signature
 * must each be refused with a message. F may be left out, and a frame header is only the word
 * FRAME, alone or followed by a space and parameters.
 */
#include "y4m_header.h"

#include <gtest/gtest.h>

using kavrinpack::parse_stream_header;
using kavrinpack::Y4mHeader;

namespace {

TEST(Y4mHeader, ReadsSizeAndRateWithAnyFourTwoZeroTag) {
  // The empty string tests a header with no C tag at all. Every line also ends in an X extension
  // tag, which the parser must skip.
  for (const char* chroma : {"", " C420jpeg", " C420paldv", " C420mpeg2", " C420"}) {
    Y4mHeader h;
    const std::string line = std::string("YUV4MPEG2 W641 H479 F30000:1001 Ip A1:1") + chroma + " XYSCSS=420JPEG";
    EXPECT_EQ(parse_stream_header(line, h), "") << line;
    EXPECT_EQ(h.width, 641u);
    EXPECT_EQ(h.height, 479u);
    EXPECT_EQ(h.rate_numerator, 30000u);
    EXPECT_EQ(h.rate_denominator, 1001u);
  }
}

TEST(Y4mHeader, RefusesOtherChromaAndBrokenTags) {
  Y4mHeader h;
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W4 H2 F25:1 C444", h).find("C444"), std::string::npos);
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W4 H2 F25:1 Cmono", h), "");
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W4 H2 F25:1 C420p10", h), "");
  EXPECT_NE(parse_stream_header("YUV4MPEG2 H2 F25:1", h), "");
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W0 H2", h), "");
  // A trailing non-digit is refused because the whole tag value must be digits, not just a prefix
  // of it.
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W4x H2", h), "");
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W4 H2 F25", h), "");
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W4 H2 F0:1", h), "");
  // 99999999999 is larger than a uint32_t can hold, so from_chars reports it as out of range.
  EXPECT_NE(parse_stream_header("YUV4MPEG2 W99999999999 H2", h), "");
  // Two spaces in a row produce an empty tag between them, which counts as malformed.
  EXPECT_NE(parse_stream_header("YUV4MPEG2  W4 H2", h), "");
  EXPECT_NE(parse_stream_header("YUV4MPEG W4 H2", h), "");
  EXPECT_NE(parse_stream_header("", h), "");
}

TEST(Y4mHeader, AFrameRateIsOptional) {
  Y4mHeader h;
  EXPECT_EQ(parse_stream_header("YUV4MPEG2 W4 H2", h), "");
  // With no F tag, the rate fields keep the zeroes from the reset at the start of parsing.
  EXPECT_EQ(h.rate_numerator, 0u);
}

TEST(Y4mHeader, FrameHeadersMayCarryParameters) {
  EXPECT_TRUE(kavrinpack::is_frame_header("FRAME"));
  EXPECT_TRUE(kavrinpack::is_frame_header("FRAME Ixyz"));
  EXPECT_FALSE(kavrinpack::is_frame_header("FRAMES"));
  EXPECT_FALSE(kavrinpack::is_frame_header("FRAM"));
}

}  // namespace
