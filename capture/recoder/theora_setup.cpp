/*
 * Builds libtheora legacy-interface encoders with one fixed set of settings and produces the
 * stream's three header packets. TheoraEncoderState fills a theora_info through
 * apply_theora_settings, reads the granule shift and initialises the encoder, keeping any failure
 * as a value instead of stopping. encode_headers then makes the identification, comment and setup
 * packets in that order, each stored through OwnedPacket::copy_of. encode_setup_header makes only
 * the setup packet, so a worker's encoder can be compared with the stream's. Every failure comes
 * back as a TheoraFailure naming the call.
 */
#include "theora_setup.h"

#include <cstdlib>

namespace ralvex {

namespace {

struct CommentTag {
  const char* tag;
  const char* value;
};

// The list ends at the null tag, which the loop in encode_headers stops on.
const CommentTag kCommentTags[] = {
    {"ENCODER", "ralvex"},
    {"SOURCE", "vennic"},
    {nullptr, nullptr},
};

// Owns a theora_comment for the time of the comment header.
struct Comment {
  theora_comment comment;
  Comment() { theora_comment_init(&comment); }
  ~Comment() { theora_comment_clear(&comment); }
  Comment(const Comment&) = delete;
  Comment& operator=(const Comment&) = delete;
};

// Only negative results count; zero or positive gives an empty TheoraFailure whose null call is
// what callers test.
TheoraFailure failed(const char* call, int result) { return result < 0 ? TheoraFailure{call, result} : TheoraFailure{}; }

// What libtheora takes as settings: whole blocks, the picture region
// inside them at an offset it can code, and a frame rate.
bool within_encoder_limits(const theora_info& info) {
  constexpr ogg_uint32_t kMostBlocksAcross = 1u << 16;
  // The largest size accepted is 65535 blocks, 1048560; a size of zero is refused.
  const auto whole_blocks = [&](ogg_uint32_t size) { return size > 0 && size % 16 == 0 && size / 16 < kMostBlocksAcross; };
  return whole_blocks(info.width) && whole_blocks(info.height) && info.frame_width <= info.width &&
         info.frame_height <= info.height && info.offset_x + info.frame_width <= info.width &&
         info.offset_y + info.frame_height <= info.height && info.offset_x <= 255 && info.offset_y <= 255 &&
         info.fps_numerator > 0 && info.fps_denominator > 0;
}

}  // namespace

void apply_theora_settings(theora_info& info, int width, int height, int32_t rate) {
  // Example: a width of 1366 becomes 1376, with the picture region keeping 1366 at offset 0, so
  // the padding lies to the right and below.
  info.width = static_cast<ogg_uint32_t>(round_up_16(width));
  info.height = static_cast<ogg_uint32_t>(round_up_16(height));
  info.frame_width = static_cast<ogg_uint32_t>(width);
  info.frame_height = static_cast<ogg_uint32_t>(height);
  info.offset_x = 0;
  info.offset_y = 0;
  info.fps_numerator = static_cast<ogg_uint32_t>(rate);
  info.fps_denominator = 1;
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.quality = 63;
  info.quick_p = 0;
  info.dropframes_p = 1;
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = kKeyframeInterval;
  info.keyframe_frequency_force = kKeyframeInterval;
  // target_bitrate is not set here, so this uses whatever theora_info_init left in it.
  info.keyframe_data_target_bitrate = static_cast<ogg_uint32_t>(info.target_bitrate * 1.5);
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  info.noise_sensitivity = 1;
}

TheoraEncoderState::TheoraEncoderState(int width, int height, int32_t rate) {
  theora_info info;
  theora_info_init(&info);
  apply_theora_settings(info, width, height, rate);
  // Read from the settings before init, so a failed init still leaves a value.
  granule_shift_ = theora_granule_shift(&info);
  init_failure_ = failed("theora_encode_init", theora_encode_init(&state_, &info));
  // OC_EINVAL says both "settings refused" and "no memory for the state":
  // with settings it takes, only the second is left.
  init_failure_.out_of_memory = init_failure_.result == OC_EINVAL && within_encoder_limits(info);
  theora_info_clear(&info);
}

TheoraEncoderState::~TheoraEncoderState() {
  // A failed init leaves nothing to clear, and state_ stays as zero-initialised.
  if (!init_failure_.call) theora_clear(&state_);
}

TheoraFailure encode_headers(TheoraEncoderState& encoder, TheoraHeaders& headers) {
  ogg_packet packet;
  // The first failure returns at once, leaving the later headers as they were.
  if (auto f = failed("theora_encode_header", theora_encode_header(encoder.get(), &packet)); f.call) return f;
  headers.identification = OwnedPacket::copy_of(packet);

  Comment comment;
  for (const CommentTag* t = kCommentTags; t->tag; ++t) {
    theora_comment_add_tag(&comment.comment, const_cast<char*>(t->tag), const_cast<char*>(t->value));
  }
  if (auto f = failed("theora_encode_comment", theora_encode_comment(&comment.comment, &packet)); f.call) return f;
  headers.comment = OwnedPacket::copy_of(packet);
  // theora_encode_comment hands over a packet of its own allocation.
  std::free(packet.packet);

  // The setup header comes last, made by the same call the workers use, so the stream's and each
  // run's are made alike.
  return encode_setup_header(encoder, headers.setup);
}

TheoraFailure encode_setup_header(TheoraEncoderState& encoder, OwnedPacket& setup) {
  ogg_packet packet;
  if (auto f = failed("theora_encode_tables", theora_encode_tables(encoder.get(), &packet)); f.call) return f;
  setup = OwnedPacket::copy_of(packet);
  return {};
}

}  // namespace ralvex
