// The limit for ralvex's Theora speed: the libtheora calls alone, with the
// same settings, on pictures already in memory, packets discarded.
// usage: theora_bare_loop RAW_YUV420 WIDTH HEIGHT (sizes multiples of 16)
// Prints the seconds the encoding loop took.
#include <theora/theora.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: theora_bare_loop RAW_YUV420 WIDTH HEIGHT\n");
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame_size = static_cast<size_t>(w) * h * 3 / 2;
  if (w % 16 != 0 || h % 16 != 0 || frames.size() < frame_size) return 2;

  theora_info info;
  theora_info_init(&info);
  info.width = info.frame_width = static_cast<ogg_uint32_t>(w);
  info.height = info.frame_height = static_cast<ogg_uint32_t>(h);
  info.fps_numerator = 25;
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.quality = 63;
  info.dropframes_p = 1;
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = info.keyframe_frequency_force = 64;
  info.keyframe_data_target_bitrate = static_cast<ogg_uint32_t>(info.target_bitrate * 1.5);
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  info.noise_sensitivity = 1;
  theora_state state;
  if (theora_encode_init(&state, &info) != 0) return 1;
  ogg_packet packet;
  theora_encode_header(&state, &packet);

  const auto start = std::chrono::steady_clock::now();
  for (size_t offset = 0; offset + frame_size <= frames.size(); offset += frame_size) {
    auto* picture = const_cast<unsigned char*>(frames.data() + offset);
    yuv_buffer yuv{w, h, w, w / 2, h / 2, w / 2, picture, picture + w * h, picture + w * h * 5 / 4};
    theora_encode_YUVin(&state, &yuv);
    theora_encode_packetout(&state, 0, &packet);
  }
  std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  theora_clear(&state);
  theora_info_clear(&info);
  return 0;
}
