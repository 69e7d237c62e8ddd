#include "theora_run.h"

#include <theora/theoraenc.h>

#include <algorithm>
#include <new>

namespace ralvex {

namespace {

// A Theora frame packet's first byte: bit 7 clear for data, bit 6 clear for
// a keyframe. An empty packet is a duplicate frame.
bool is_keyframe(const ogg_packet& packet) { return packet.bytes > 0 && (packet.packet[0] & 0xc0) == 0; }

}  // namespace

void TheoraRun::add(std::shared_ptr<const CompressedPicture> picture, bool same_as_previous_frame) {
  ++frame_count_;
  {
    std::lock_guard lock(mutex_);
    // A run that stopped early keeps no pictures: they would never go back.
    if (state_ == State::Stopped) return;
    ++frames_in_entries_;
    // A run's first frame is its keyframe, whatever came before it.
    if (same_as_previous_frame && !entries_.empty()) {
      ++entries_.back().repeats;
    } else {
      entries_.push_back({std::move(picture), 0, false});
    }
  }
  changed_.notify_one();
}

void TheoraRun::seal(int coded_ending) { close(State::Sealed, coded_ending); }

void TheoraRun::seal_at_stream_end() { close(State::SealedAtStreamEnd, kCodedEnding); }

void TheoraRun::abandon() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Stopped) state_ = State::Abandoned;
  }
  changed_.notify_one();
}

void TheoraRun::close(State sealed, int coded_ending) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Stopped) return;
    state_ = sealed;
    // Each of the last output frames becomes an entry of its own. A repeat
    // is coded as a keyframe, since an inter frame of an unchanged picture
    // is empty; a new picture codes itself. The worker has taken none of
    // them: see encodable.
    std::vector<RunEntry> ending;
    for (int left = std::min(coded_ending, frames_in_entries_); left > 0; --left) {
      RunEntry& last = entries_.back();
      if (last.repeats > 0) {
        --last.repeats;
        ending.push_back({last.picture, 0, true});
      } else {
        ending.push_back(std::move(last));
        entries_.pop_back();
      }
    }
    // The stream's very last frame is a keyframe whatever it shows: a frame
    // whose few changes the encoder drops would be empty too.
    if (sealed == State::SealedAtStreamEnd && !ending.empty()) ending.front().keyframe = true;
    entries_.insert(entries_.end(), std::make_move_iterator(ending.rbegin()),
                    std::make_move_iterator(ending.rend()));
  }
  changed_.notify_one();
}

bool TheoraRun::encodable(size_t i) const {
  if (state_ != State::Filling) return true;
  if (i + 1 >= entries_.size()) return false;  // more repeats may come
  const int frames_after = frames_in_entries_ - frames_taken_ - 1 - entries_[i].repeats;
  return frames_after >= kCodedEnding;
}

bool TheoraRun::take_entry(size_t i, RunEntry& entry, bool& ends_stream) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return encodable(i); });
  if (state_ == State::Abandoned || i >= entries_.size()) return false;
  ends_stream = state_ == State::SealedAtStreamEnd && i + 1 == entries_.size();
  entry = std::move(entries_[i]);
  frames_taken_ += 1 + entry.repeats;
  // A run's first frame is a keyframe anyway.
  if (i == 0) entry.keyframe = false;
  return true;
}

void TheoraRun::encode(const RunSettings& settings, const Deliver& deliver) {
  // Nothing may leave a worker thread: a failure is a result like any other.
  try {
    encode_entries(settings, deliver);
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
  // Pictures not encoded go back to the pool, which the conversion side
  // may be waiting on.
  std::vector<RunEntry> left;
  {
    std::lock_guard lock(mutex_);
    state_ = State::Stopped;
    left.swap(entries_);
  }
}

void TheoraRun::encode_entries(const RunSettings& settings, const Deliver& deliver) {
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
  // Each picture is decompressed here just before it is encoded.
  UprightPicture upright(PictureGeometry(settings.width, settings.height));
  ZstdDecompressor decompressor(ZSTD_createDCtx());
  if (!decompressor) throw std::bad_alloc();
  RunEntry entry;
  bool ends_stream = false;
  for (size_t i = 0; take_entry(i, entry, ends_stream); ++i) {
    if (!encode_entry(encoder.get(), entry, granule_offset, upright, decompressor.get(), ends_stream, deliver)) return;
  }
}

bool TheoraRun::encode_entry(theora_state* state, RunEntry& entry, ogg_int64_t granule_offset,
                             UprightPicture& upright, ZSTD_DCtx* decompressor, bool ends_stream,
                             const Deliver& deliver) {
  if (entry.keyframe) {
    // Every frame from here to the run's end is of the coded ending.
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
  // Only memory can make a picture of ours fail to decompress.
  if (!entry.picture->decompress_into(decompressor, upright.bytes(), upright.size())) throw std::bad_alloc();
  entry.picture.reset();
  yuv_buffer descriptor = upright.descriptor();
  if (const int r = theora_encode_YUVin(state, &descriptor); r < 0) {
    failure_ = {"theora_encode_YUVin", r};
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
    deliver(data);
  }
  if (r < 0) {
    failure_ = {"theora_encode_packetout", r};
    return false;
  }
  return true;
}

}  // namespace ralvex
