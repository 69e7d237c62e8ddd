#include "vp9_run.h"

#include <new>

#include "upright_picture.h"
#include "vp9_frame_header.h"

namespace ralvex {

namespace {

class Vp9RunEncoder {
 public:
  Vp9RunEncoder(Run& run, const Vp9RunSettings& settings, const Deliver& deliver)
      : run_(run), settings_(settings), deliver_(deliver) {}
  void encode_entries();
  Vp9RunResult result;

 private:
  bool encode_picture(Vp9EncoderState& encoder, vpx_image_t& image);
  void deliver(std::span<const unsigned char> bytes, bool keyframe);

  Run& run_;
  const Vp9RunSettings& settings_;
  const Deliver& deliver_;
  int64_t frames_out_ = 0;  // in this run
  int shown_slot_ = -1;     // the reference slot that holds the last shown frame
};

void Vp9RunEncoder::encode_entries() {
  Vp9EncoderState encoder(settings_.width, settings_.height, settings_.rate);
  if (encoder.init_failure().call) {
    result.failure = encoder.init_failure();
    return;
  }
  // Each picture is decompressed here just before it is encoded; libvpx
  // reads the picture region of the padded planes.
  const PictureGeometry geometry(settings_.width, settings_.height);
  UprightPicture upright(geometry);
  vpx_image_t image;
  if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(geometry.padded_width),
                    static_cast<unsigned>(geometry.padded_height), 1, upright.bytes()) ||
      vpx_img_set_rect(&image, 0, 0, static_cast<unsigned>(settings_.width),
                       static_cast<unsigned>(settings_.height)) != 0) {
    throw std::bad_alloc();
  }
  ZstdDecompressor decompressor(ZSTD_createDCtx());
  if (!decompressor) throw std::bad_alloc();
  RunEntry entry;
  bool ends_stream = false;
  for (size_t i = 0; run_.take_entry(i, entry, ends_stream); ++i) {
    // Only memory can make a picture of ours fail to decompress.
    if (!entry.picture->decompress_into(decompressor.get(), upright.bytes(), upright.size())) throw std::bad_alloc();
    entry.picture.reset();
    if (!encode_picture(encoder, image)) return;
    for (int left = entry.repeats; left > 0; --left) {
      if (shown_slot_ >= 0) {
        deliver(show_existing_frame(shown_slot_), false);
      } else if (!encode_picture(encoder, image)) {
        // No slot holds the frame: the picture is coded again.
        return;
      }
    }
  }
}

bool Vp9RunEncoder::encode_picture(Vp9EncoderState& encoder, vpx_image_t& image) {
  if (const vpx_codec_err_t r = vpx_codec_encode(encoder.get(), &image, frames_out_, 1, 0, VPX_DL_REALTIME);
      r != VPX_CODEC_OK) {
    result.failure = encoder.failure("vpx_codec_encode", r);
    return false;
  }
  // Without look-ahead or dropped frames, each picture is one packet.
  const int64_t before = frames_out_;
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder.get(), &iterator)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const std::span<const unsigned char> bytes(static_cast<const unsigned char*>(packet->data.frame.buf),
                                               packet->data.frame.sz);
    deliver(bytes, (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0);
    shown_slot_ = slot_holding(bytes);
  }
  if (frames_out_ != before + 1) {
    result.failure = {"vpx_codec_get_cx_data", "one frame in, " + std::to_string(frames_out_ - before) + " out"};
    return false;
  }
  return true;
}

void Vp9RunEncoder::deliver(std::span<const unsigned char> bytes, bool keyframe) {
  deliver_(PacketData{bytes, static_cast<int64_t>(run_.first_frame()) + frames_out_, false, keyframe});
  ++frames_out_;
}

}  // namespace

Vp9RunResult encode_vp9_run(Run& run, const Vp9RunSettings& settings, const Deliver& deliver) {
  Vp9RunEncoder encoder(run, settings, deliver);
  // Nothing may leave a worker thread: a failure is a result like any other.
  try {
    encoder.encode_entries();
  } catch (const std::bad_alloc&) {
    encoder.result.out_of_memory = true;
  }
  return encoder.result;
}

}  // namespace ralvex
