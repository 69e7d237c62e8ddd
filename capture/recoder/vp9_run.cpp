#include "vp9_run.h"

#include <new>
#include <optional>
#include <string>

#include "upright_picture.h"
#include "vp9_frame_header.h"

namespace ralvex {

namespace {

class Vp9RunEncoder {
 public:
  Vp9RunEncoder(Run& run, const Vp9RunSettings& settings, const Deliver& deliver)
      : run_(run),
        settings_(settings),
        deliver_(deliver),
        geometry_(settings.width, settings.height),
        upright_(geometry_),
        decompressor_(ZSTD_createDCtx()) {
    if (!decompressor_) throw std::bad_alloc();
  }
  void encode_entries();
  Vp9RunResult result;

 private:
  // The run's first picture, from the keyframe cache or coded.
  bool start(const std::shared_ptr<const CompressedPicture>& picture);
  // Makes the encoder if there is none yet: it first codes the run's first
  // picture again when its keyframe came from the cache.
  bool has_encoder() { return encoder_ || make_encoder(); }
  bool make_encoder();
  // The picture's frame goes out when deliver_frame, and into the keyframe
  // cache when it is the run's first.
  bool encode(const std::shared_ptr<const CompressedPicture>& picture, bool deliver_frame);
  void deliver(std::span<const unsigned char> bytes, bool keyframe);

  Run& run_;
  const Vp9RunSettings& settings_;
  const Deliver& deliver_;
  const PictureGeometry geometry_;
  UprightPicture upright_;  // each picture is decompressed here just before it is encoded
  ZstdDecompressor decompressor_;
  std::optional<Vp9EncoderState> encoder_;
  std::shared_ptr<const CompressedPicture> uncoded_first_;  // keyframe from the cache
  int64_t frames_out_ = 0;  // in this run
  int shown_slot_ = -1;     // the reference slot that holds the last shown frame
};

void Vp9RunEncoder::encode_entries() {
  RunEntry entry;
  bool ends_stream = false;
  for (size_t i = 0; run_.take_entry(i, entry, ends_stream); ++i) {
    const bool coded = i == 0 ? start(entry.picture) : has_encoder() && encode(entry.picture, true);
    if (!coded) return;
    for (int left = entry.repeats; left > 0; --left) {
      if (shown_slot_ >= 0) {
        deliver(show_existing_frame(shown_slot_), false);
        continue;
      }
      // No slot holds the frame: the picture is coded again.
      if (!has_encoder() || !encode(entry.picture, true)) return;
    }
    entry.picture.reset();
  }
}

bool Vp9RunEncoder::start(const std::shared_ptr<const CompressedPicture>& picture) {
  if (auto keyframe = settings_.keyframes ? settings_.keyframes->find(picture.get()) : std::nullopt) {
    deliver(*keyframe, true);
    shown_slot_ = slot_holding(*keyframe);
    uncoded_first_ = picture;
    return true;
  }
  return has_encoder() && encode(picture, true);
}

bool Vp9RunEncoder::make_encoder() {
  encoder_.emplace(settings_.width, settings_.height, settings_.rate);
  if (encoder_->init_failure().call) {
    result.failure = encoder_->init_failure();
    return false;
  }
  if (!uncoded_first_) return true;
  // The encoder must hold what the decoder holds: the first picture, coded
  // as it was the first time.
  const int64_t frames_out = frames_out_;
  frames_out_ = 0;
  const bool coded = encode(uncoded_first_, false);
  frames_out_ = frames_out;
  uncoded_first_.reset();
  return coded;
}

bool Vp9RunEncoder::encode(const std::shared_ptr<const CompressedPicture>& picture, bool deliver_frame) {
  // Only memory can make a picture of ours fail to decompress.
  if (!picture->decompress_into(decompressor_.get(), upright_.bytes(), upright_.size())) throw std::bad_alloc();
  // libvpx reads the picture region of the padded planes.
  vpx_image_t image;
  if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(geometry_.padded_width),
                    static_cast<unsigned>(geometry_.padded_height), 1, upright_.bytes()) ||
      vpx_img_set_rect(&image, 0, 0, static_cast<unsigned>(settings_.width),
                       static_cast<unsigned>(settings_.height)) != 0) {
    result.failure = {"vpx_img_wrap", "the picture does not fit"};
    return false;
  }
  vpx_codec_ctx_t* context = encoder_->get();
  if (const vpx_codec_err_t r = vpx_codec_encode(context, &image, frames_out_, 1, 0, VPX_DL_REALTIME);
      r != VPX_CODEC_OK) {
    result.failure = encoder_->failure("vpx_codec_encode", r);
    return false;
  }
  // Without look-ahead or dropped frames, each picture is one packet.
  int packets = 0;
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(context, &iterator)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT || ++packets > 1) continue;
    const std::span<const unsigned char> bytes(static_cast<const unsigned char*>(packet->data.frame.buf),
                                               packet->data.frame.sz);
    const bool keyframe = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    if (deliver_frame && keyframe && settings_.keyframes) settings_.keyframes->keep(picture, bytes);
    if (deliver_frame) deliver(bytes, keyframe);
    shown_slot_ = slot_holding(bytes);
  }
  if (packets != 1) {
    result.failure = {"vpx_codec_get_cx_data", "one picture in, " + std::to_string(packets) + " frames out"};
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
  // Nothing may leave a worker thread: a failure is a result like any other.
  try {
    Vp9RunEncoder encoder(run, settings, deliver);
    encoder.encode_entries();
    return encoder.result;
  } catch (const std::bad_alloc&) {
    return {{}, true};
  }
}

}  // namespace ralvex
