#include "theora_run.h"

#include <theora/theoraenc.h>

#include <new>

#include "upright_picture.h"

namespace ralvex {

// Each run starts on its own keyframe, and holds the frames that refer to it.
static_assert(kRunLength == kKeyframeInterval);

namespace {

// A Theora frame packet's first byte: bit 7 clear for data, bit 6 clear for
// a keyframe. An empty packet is a duplicate frame.
bool is_keyframe(const ogg_packet& packet) { return packet.bytes > 0 && (packet.packet[0] & 0xc0) == 0; }

class TheoraRunEncoder {
 public:
  TheoraRunEncoder(Run& run, const TheoraRunSettings& settings, const Deliver& deliver)
      : run_(run), settings_(settings), deliver_(deliver) {}
  void encode_entries();
  TheoraRunResult result;

 private:
  bool encode_entry(theora_state* state, RunEntry& entry, bool keyframe, ogg_int64_t granule_offset,
                    UprightPicture& upright, ZSTD_DCtx* decompressor, bool ends_stream);

  Run& run_;
  const TheoraRunSettings& settings_;
  const Deliver& deliver_;
};

void TheoraRunEncoder::encode_entries() {
  TheoraEncoderState encoder(settings_.width, settings_.height, settings_.rate);
  if (encoder.init_failure().call) {
    result.failure = encoder.init_failure();
    return;
  }
  // The stream carries one setup header, the first encoder's: a run whose
  // encoder would decode with other tables would decode wrongly.
  OwnedPacket setup;
  if (const TheoraFailure f = encode_setup_header(encoder, setup); f.call) {
    result.failure = f;
    return;
  }
  if (setup.bytes != settings_.setup_header.bytes) {
    result.setup_header_differs = true;
    return;
  }
  // Run-local granule positions count keyframes from the run's start.
  const ogg_int64_t granule_offset = static_cast<ogg_int64_t>(run_.first_frame()) << encoder.granule_shift();
  // Each picture is decompressed here just before it is encoded.
  UprightPicture upright(PictureGeometry(settings_.width, settings_.height));
  ZstdDecompressor decompressor(ZSTD_createDCtx());
  if (!decompressor) throw std::bad_alloc();
  RunEntry entry;
  bool ends_stream = false;
  for (size_t i = 0; run_.take_entry(i, entry, ends_stream); ++i) {
    // A run's first frame is a keyframe anyway.
    const bool keyframe = i > 0 && (entry.coded_repeat || ends_stream);
    if (!encode_entry(encoder.get(), entry, keyframe, granule_offset, upright, decompressor.get(), ends_stream)) {
      return;
    }
  }
}

bool TheoraRunEncoder::encode_entry(theora_state* state, RunEntry& entry, bool keyframe, ogg_int64_t granule_offset,
                                    UprightPicture& upright, ZSTD_DCtx* decompressor, bool ends_stream) {
  if (keyframe) {
    // Every frame from here to the run's end is of the coded ending.
    ogg_uint32_t interval = 1;
    if (const int r = theora_control(state, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
        r < 0) {
      result.failure = {"theora_control", r};
      return false;
    }
  }
  if (entry.repeats > 0) {
    int repeats = entry.repeats;
    if (const int r = theora_control(state, TH_ENCCTL_SET_DUP_COUNT, &repeats, sizeof repeats); r < 0) {
      result.failure = {"theora_control", r};
      return false;
    }
  }
  // Only memory can make a picture of ours fail to decompress.
  if (!entry.picture->decompress_into(decompressor, upright.bytes(), upright.size())) throw std::bad_alloc();
  entry.picture.reset();
  yuv_buffer descriptor = upright.descriptor();
  if (const int r = theora_encode_YUVin(state, &descriptor); r < 0) {
    result.failure = {"theora_encode_YUVin", r};
    return false;
  }
  // One packet for the picture, then one per repeat, each handed on from
  // libtheora's memory: the stream's last carries the end mark.
  ogg_packet packet;
  int r;
  for (int left = 1 + entry.repeats; (r = theora_encode_packetout(state, 0, &packet)) > 0;) {
    --left;
    const PacketData data{{packet.packet, static_cast<size_t>(packet.bytes)}, packet.granulepos + granule_offset,
                          ends_stream && left == 0, is_keyframe(packet)};
    deliver_(data);
  }
  if (r < 0) {
    result.failure = {"theora_encode_packetout", r};
    return false;
  }
  return true;
}

}  // namespace

TheoraRunResult encode_theora_run(Run& run, const TheoraRunSettings& settings, const Deliver& deliver) {
  TheoraRunEncoder encoder(run, settings, deliver);
  // Nothing may leave a worker thread: a failure is a result like any other.
  try {
    encoder.encode_entries();
  } catch (const std::bad_alloc&) {
    encoder.result.out_of_memory = true;
  }
  return encoder.result;
}

}  // namespace ralvex
