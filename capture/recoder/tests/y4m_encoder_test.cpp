#include "y4m_encoder.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "memory_output.h"
#include "run_state.h"

namespace {

// Runs the encoder with the run state set as ralvex sets it, into a memory
// file, and returns what it wrote.
std::string encode(int w, int h, int rate, const std::vector<uint8_t>& picture, int frames = 1) {
  ralvex::stream_info = KavrinStreamInfo{};
  ralvex::stream_info.frameWidth = w;
  ralvex::stream_info.frameHeight = h;
  ralvex::frame_rate = rate;
  ralvex::output_fd = encoder_test::open_memory_output();
  ralvex::TY4MEncoder encoder;
  encoder.WriteHeader();
  const KavrinFrame frame{0, picture.data()};
  for (int i = 0; i < frames; ++i) encoder.WriteFrame(&frame);
  encoder.Finish();
  return encoder_test::read_back_and_close(ralvex::output_fd);
}

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> p(n);
  std::iota(p.begin(), p.end(), 0);
  return p;
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(Y4MEncoder, HeaderLine) {
  const std::string out = encode(1024, 768, 25, std::vector<uint8_t>(1024 * 768 * 3 / 2), 0);
  EXPECT_EQ(out, "YUV4MPEG2 W1024 H768 F25:1 Ip\n");
}

TEST(Y4MEncoder, RowsGoOutLastFirstInEveryPlane) {
  const std::string header = "YUV4MPEG2 W4 H2 F25:1 Ip\n";
  EXPECT_EQ(encode(4, 2, 25, counting(12)), header + "FRAME\n" + bytes_of({4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11}));
}

TEST(Y4MEncoder, OddSizesRepeatTheLastChromaColumnAndRow) {
  // 5x4: chroma of 3x2 from the capture's 2x2 (U at 20, V at 25; byte 24 is
  // never written), the last column repeated.
  EXPECT_EQ(encode(5, 4, 25, counting(29)),
            "YUV4MPEG2 W5 H4 F25:1 Ip\nFRAME\n" +
                bytes_of({15, 16, 17, 18, 19, 10, 11, 12, 13, 14, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4,
                          22, 23, 23, 20, 21, 21, 27, 28, 28, 25, 26, 26}));
  // 4x3: chroma of 2x2 from 2x1, the picture's bottom row (memory's first)
  // repeated.
  EXPECT_EQ(encode(4, 3, 25, counting(18)),
            "YUV4MPEG2 W4 H3 F25:1 Ip\nFRAME\n" +
                bytes_of({8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 12, 13, 15, 16, 15, 16}));
  // One row high: the capture has no chroma, the stream a grey row.
  EXPECT_EQ(encode(3, 1, 30, counting(3)), "YUV4MPEG2 W3 H1 F30:1 Ip\nFRAME\n" + bytes_of({0, 1, 2, 128, 128, 128, 128}));
}

TEST(Y4MEncoder, TallFramesNeedingManyWritesComeOutWhole) {
  // 3000 rows of luma and 3000 of chroma: several batches of rows.
  const int w = 6, h = 3000;
  const auto picture = counting(static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2)));
  const std::string out = encode(w, h, 25, picture, 3);
  const std::string header = "YUV4MPEG2 W6 H3000 F25:1 Ip\n";
  std::string frame = "FRAME\n";
  for (int row = h - 1; row >= 0; --row) frame.append(reinterpret_cast<const char*>(&picture[row * w]), w);
  for (int plane = 0; plane < 2; ++plane) {
    const size_t start = static_cast<size_t>(w * h + plane * (w * h) / 4);
    for (int row = h / 2 - 1; row >= 0; --row) {
      frame.append(reinterpret_cast<const char*>(&picture[start + row * (w / 2)]), w / 2);
    }
  }
  EXPECT_EQ(out, header + frame + frame + frame);
}

}  // namespace
