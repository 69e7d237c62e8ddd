// The program-wide run state of ralvex. The encoders take no constructor
// arguments: they read the output descriptor, the rate and the picture size
// from here.
#pragma once

#include <cstdint>
#include <memory>

#include "encoder.h"
#include "kavrin.h"

namespace ralvex {

extern int32_t frame_rate;               // frames per second, 25 unless -r
extern int input_fd;                     // -1 until -i
extern int output_fd;                    // -1 until -o
extern std::unique_ptr<IEncoder> encoder;
extern KavrinStream* stream;
extern KavrinStreamInfo stream_info;

}  // namespace ralvex
