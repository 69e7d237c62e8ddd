// The limit for ralvex's Theora speed: the libtheora calls alone, with
// ralvex's own settings, on pictures already in memory, packets discarded,
// on one thread.
// usage: theora_bare_loop RAW_YUV420 WIDTH HEIGHT
// Pictures are padded to whole 16x16 blocks before the clock starts.
// Prints the seconds the encoding loop took.
#include <theora/theora.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "theora_setup.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: theora_bare_loop RAW_YUV420 WIDTH HEIGHT\n");
    return 2;
  }
  // atoi gives 0 for text that is not a number, so the size check below refuses it along with
  // negative sizes.
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One 4:2:0 picture: a full Y plane plus U and V at a quarter of its size each. For example,
  // 640x480 gives 307200 + 2 × 76800 = 460800 bytes.
  const size_t raw_size = static_cast<size_t>(w) * h * 3 / 2;
  // Odd sizes are refused because the chroma planes are half the width and height.
  if (w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0 || raw.size() < raw_size) return 2;
  const int pw = ralvex::round_up_16(w), ph = ralvex::round_up_16(h);
  const size_t frame_size = static_cast<size_t>(pw) * ph * 3 / 2;
  // Only whole pictures are kept; bytes left after the last whole one are dropped.
  std::vector<unsigned char> frames(raw.size() / raw_size * frame_size);
  for (size_t f = 0; f < raw.size() / raw_size; ++f) {
    const unsigned char* src = raw.data() + f * raw_size;
    unsigned char* dst = frames.data() + f * frame_size;
    const int widths[] = {w, w / 2, w / 2}, heights[] = {h, h / 2, h / 2}, padded[] = {pw, pw / 2, pw / 2};
    const int padded_heights[] = {ph, ph / 2, ph / 2};
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < padded_heights[p]; ++y) {
        // Rows past the picture's bottom repeat its last row.
        const unsigned char* row = src + static_cast<size_t>(y < heights[p] ? y : heights[p] - 1) * widths[p];
        std::copy(row, row + widths[p], dst + static_cast<size_t>(y) * padded[p]);
        // The right-hand padding repeats each row's last byte. A width of at least 2 keeps
        // widths[p] - 1 in range.
        std::fill(dst + static_cast<size_t>(y) * padded[p] + widths[p], dst + static_cast<size_t>(y + 1) * padded[p],
                  row[widths[p] - 1]);
      }
      // The source and destination planes follow one another as Y, U, V, so each pointer steps
      // past the plane just done.
      src += static_cast<size_t>(widths[p]) * heights[p];
      dst += static_cast<size_t>(padded[p]) * padded_heights[p];
    }
  }

  ralvex::TheoraEncoderState encoder(w, h, 25);
  // Status 1 separates a failed setup from the argument errors, which return 2.
  if (encoder.init_failure().call) return 1;
  ogg_packet packet;
  // The header is made before the clock starts, so only picture encoding is timed.
  theora_encode_header(encoder.get(), &packet);

  const auto start = std::chrono::steady_clock::now();
  for (size_t offset = 0; offset + frame_size <= frames.size(); offset += frame_size) {
    // yuv_buffer takes non-const pointers; the encoder only reads the picture.
    auto* picture = const_cast<unsigned char*>(frames.data() + offset);
    // U starts at pw*ph and V at pw*ph*5/4, that is, right after U's quarter-size plane. Every
    // stride equals its padded width.
    yuv_buffer yuv{pw, ph, pw, pw / 2, ph / 2, pw / 2, picture, picture + pw * ph, picture + pw * ph * 5 / 4};
    theora_encode_YUVin(encoder.get(), &yuv);
    // Every packet ready for this picture is drained and discarded.
    while (theora_encode_packetout(encoder.get(), 0, &packet) > 0) {
    }
  }
  std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
