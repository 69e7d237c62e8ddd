#include "theora_run.h"

#include <theora/theoraenc.h>

#include <new>

namespace ralvex {

void TheoraRun::add(std::shared_ptr<const UprightPicture> picture, bool same_as_previous_frame) {
  ++frame_count_;
  {
    std::lock_guard lock(mutex_);
    // A run that stopped early keeps no pictures: they would never go back.
    if (stopped_) return;
    // A run's first frame is its keyframe, whatever came before it.
    if (same_as_previous_frame && !entries_.empty()) {
      ++entries_.back().repeats;
      return;
    }
    entries_.push_back({std::move(picture), 0});
  }
  changed_.notify_one();
}

void TheoraRun::seal(bool ends_stream) {
  {
    std::lock_guard lock(mutex_);
    sealed_ = true;
    ends_stream_ = ends_stream;
    // The last entry is not taken before the run is sealed.
    if (ends_stream && !entries_.empty() && entries_.back().repeats > 0) {
      --entries_.back().repeats;
      entries_.push_back({entries_.back().picture, 0});
    }
  }
  changed_.notify_one();
}

void TheoraRun::abandon() {
  {
    std::lock_guard lock(mutex_);
    sealed_ = abandoned_ = true;
  }
  changed_.notify_one();
}

bool TheoraRun::take_entry(size_t i, RunEntry& entry, bool& as_keyframe) {
  std::unique_lock lock(mutex_);
  // Until a later entry exists or the run is sealed, more repeats may come.
  changed_.wait(lock, [&] { return sealed_ || entries_.size() > i + 1; });
  if (abandoned_ || i >= entries_.size()) return false;
  entry = std::move(entries_[i]);
  // libtheora gives an empty packet for a picture it finds unchanged; the
  // stream's last frame must not be one. A run's first frame is a keyframe
  // anyway.
  as_keyframe = ends_stream_ && i > 0 && i + 1 == entries_.size();
  return true;
}

void TheoraRun::encode(const RunSettings& settings) {
  // Nothing may leave a worker thread: a failure is a result like any other.
  try {
    encode_entries(settings);
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
  // Pictures not encoded go back to the pool, which the conversion side
  // may be waiting on.
  std::vector<RunEntry> left;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    left.swap(entries_);
  }
}

void TheoraRun::encode_entries(const RunSettings& settings) {
  TheoraEncoderState encoder(settings.width, settings.height, settings.rate);
  if (encoder.init_failure().call) {
    failure_ = encoder.init_failure();
    return;
  }
  // The stream carries one setup header, the first encoder's: a run whose
  // encoder would decode with other tables would decode wrongly.
  OwnedPacket setup;
  if (const TheoraFailure f = encode_setup_header(encoder, setup); f.call) {
    failure_ = f;
    return;
  }
  if (setup.bytes != settings.setup_header.bytes) {
    setup_header_differs_ = true;
    return;
  }
  // Run-local granule positions count keyframes from the run's start.
  const ogg_int64_t granule_offset = static_cast<ogg_int64_t>(first_frame_) << encoder.granule_shift();
  packets_.reserve(kKeyframeInterval);
  RunEntry entry;
  bool as_keyframe = false;
  for (size_t i = 0; take_entry(i, entry, as_keyframe); ++i) {
    if (!encode_entry(encoder.get(), entry, as_keyframe, granule_offset)) return;
  }
  if (ends_stream_ && !packets_.empty()) packets_.back().end_of_stream = true;
}

bool TheoraRun::encode_entry(theora_state* state, RunEntry& entry, bool as_keyframe, ogg_int64_t granule_offset) {
  if (as_keyframe) {
    ogg_uint32_t interval = 1;
    if (const int r = theora_control(state, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
        r < 0) {
      failure_ = {"theora_control", r};
      return false;
    }
  }
  if (entry.repeats > 0) {
    int repeats = entry.repeats;
    if (const int r = theora_control(state, TH_ENCCTL_SET_DUP_COUNT, &repeats, sizeof repeats); r < 0) {
      failure_ = {"theora_control", r};
      return false;
    }
  }
  yuv_buffer descriptor = entry.picture->descriptor();
  if (const int r = theora_encode_YUVin(state, &descriptor); r < 0) {
    failure_ = {"theora_encode_YUVin", r};
    return false;
  }
  entry.picture.reset();
  // One packet for the picture, then one per repeat.
  ogg_packet packet;
  int r;
  while ((r = theora_encode_packetout(state, 0, &packet)) > 0) {
    packets_.push_back(OwnedPacket::copy_of(packet));
    packets_.back().granulepos += granule_offset;
  }
  if (r < 0) {
    failure_ = {"theora_encode_packetout", r};
    return false;
  }
  return true;
}

}  // namespace ralvex
