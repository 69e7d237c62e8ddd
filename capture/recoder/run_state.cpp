/*
 * Holds the single definitions of the shared run state and their starting values.
 */
#include "run_state.h"

namespace ralvex {

int32_t frame_rate = 25;
int input_fd = -1;
int output_fd = -1;
std::unique_ptr<IEncoder> encoder;
KavrinStream* stream = nullptr;
KavrinStreamInfo stream_info = {};

}  // namespace ralvex
