#include "webm_muxer.h"

#include <ebml/EbmlHead.h>
#include <ebml/EbmlSubHead.h>
#include <ebml/EbmlVersion.h>
#include <ebml/EbmlVoid.h>
#include <ebml/MemIOCallback.h>
#include <matroska/KaxBlock.h>
#include <matroska/KaxCluster.h>
#include <matroska/KaxCues.h>
#include <matroska/KaxCuesData.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxInfoData.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTag.h>
#include <matroska/KaxTags.h>
#include <matroska/KaxTrackEntryData.h>
#include <matroska/KaxTrackVideo.h>
#include <matroska/KaxTracks.h>
#include <matroska/KaxVersion.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include "die.h"
#include "output.h"

using namespace libebml;
using namespace libmatroska;

namespace ralvex {

namespace {

// Timestamps in milliseconds, as WebM players expect.
constexpr uint64_t kTimestampScale = 1000000;
constexpr uint64_t kTrackNumber = 1;
constexpr uint64_t kLongestClusterMs = 32767;
// Room for the seek head that the end fills in: four entries.
constexpr uint64_t kSeekHeadSpace = 96;
// Room after the segment's information for its Duration, which the end
// adds: a 2-byte identifier, a 1-byte size and a 64-bit float, filled by a
// void element of 2 bytes of head and 9 of data.
constexpr uint64_t kDurationSpace = 9;
// The information's size is written on 2 bytes both times, so that adding
// the Duration moves nothing after it.
constexpr int kInfoSizeLength = 2;

// The segment's size is written on 8 bytes: first as unknown (all ones),
// which the element library writes for no master, then, in a file, as the
// size found at the end.
constexpr int kSegmentSizeLength = 8;
constexpr uint64_t kUnknownSize = (uint64_t{1} << 56) - 1;

uint64_t frame_start_ms(int64_t frame, int32_t rate) { return static_cast<uint64_t>(frame) * 1000 / rate; }

// The element libraries report failures (memory, mostly) by exceptions,
// which must not leave the thread that puts packets out.
template <class Work>
void muxing(Work work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    die("Out of memory in the WebM muxer");
  } catch (const std::exception& e) {
    die("Error in the WebM muxer: %s", e.what());
  }
}

// A frame's bytes are copied, since the encoder reuses its memory, and
// freed with the block that holds them.
bool free_frame_copy(const DataBuffer& frame) {
  delete[] frame.Buffer();
  return true;
}

}  // namespace

// The output descriptor as the element libraries write to it. A regular file
// can be gone back into; a failed write ends the run with the file cut back
// to where the unit being written began.
class WebmOutput : public IOCallback {
 public:
  explicit WebmOutput(int fd) : fd_(fd), position_(unit_start(fd)), unit_start_(position_) {}

  bool seekable() const { return position_ >= 0; }
  // What follows is a new unit: a failed write cuts the file back to here.
  void start_unit() { unit_start_ = position_; }
  void write_unit(const MemIOCallback& bytes) {
    start_unit();
    write(bytes.GetDataBuffer(), bytes.GetDataBufferSize());
  }

  uint32 read(void*, size_t) override { return 0; }
  void setFilePointer(int64 offset, seek_mode mode) override {
    const off_t at = ::lseek(fd_, offset, mode);
    if (at < 0) die_writing();
    position_ = at;
  }
  size_t write(const void* bytes, size_t size) override {
    iovec piece{const_cast<void*>(bytes), size};
    if (!write_pieces(fd_, &piece, 1)) {
      cut_back(fd_, unit_start_);
      die_writing();
    }
    if (position_ >= 0) position_ += static_cast<off_t>(size);
    return size;
  }
  uint64 getFilePointer() override { return position_ >= 0 ? static_cast<uint64>(position_) : 0; }
  void close() override {}

 private:
  int fd_;
  off_t position_;  // -1 for an output that cannot be gone back into
  off_t unit_start_;
};

WebmMuxer::WebmMuxer(int fd, int width, int height, int32_t rate)
    : rate_(rate), output_(std::make_unique<WebmOutput>(fd)), segment_(std::make_unique<KaxSegment>()) {
  muxing([&] { write_header(width, height); });
}

void WebmMuxer::write_header(int width, int height) {
  EbmlHead head;
  GetChild<EDocType>(head).SetValue("webm");
  GetChild<EDocTypeVersion>(head).SetValue(4);
  GetChild<EDocTypeReadVersion>(head).SetValue(2);
  // The header and the segment's head go out as one unit.
  MemIOCallback header;
  head.Render(header, true);
  binary segment_head[4 + kSegmentSizeLength];
  const EbmlId& segment_id = EbmlId(*segment_);
  segment_id.Fill(segment_head);
  CodedValueLength(kUnknownSize, kSegmentSizeLength, segment_head + segment_id.GetLength());
  header.write(segment_head, segment_id.GetLength() + kSegmentSizeLength);
  output_->write_unit(header);
  segment_data_start_ = output_->getFilePointer();
  seek_head_space_ = std::make_unique<EbmlVoid>();
  seek_head_space_->SetSize(kSeekHeadSpace);
  seek_head_space_->Render(*output_);

  auto& info = GetChild<KaxInfo>(*segment_);
  info.SetSizeLength(kInfoSizeLength);
  GetChild<KaxTimecodeScale>(info).SetValue(kTimestampScale);
  UTFstring muxing_app;
  muxing_app.SetUTF8("libebml " + EbmlCodeVersion + " + libmatroska " + KaxCodeVersion);
  GetChild<KaxMuxingApp>(info).SetValue(muxing_app);
  GetChild<KaxWritingApp>(info).SetValue(L"ralvex");
  info.Render(*output_);
  if (output_->seekable()) {
    EbmlVoid duration_space;
    duration_space.SetSize(kDurationSpace);
    duration_space.Render(*output_);
  }

  auto& tracks = GetChild<KaxTracks>(*segment_);
  track_ = &GetChild<KaxTrackEntry>(tracks);
  track_->SetGlobalTimecodeScale(kTimestampScale);
  GetChild<KaxTrackNumber>(*track_).SetValue(kTrackNumber);
  // A fixed identifier keeps the output reproducible; the file has one track.
  GetChild<KaxTrackUID>(*track_).SetValue(kTrackNumber);
  GetChild<KaxTrackType>(*track_).SetValue(track_video);
  GetChild<KaxCodecID>(*track_).SetValue("V_VP9");
  GetChild<KaxTrackDefaultDuration>(*track_).SetValue(static_cast<uint64>(1000000000 / rate_));
  auto& video = GetChild<KaxTrackVideo>(*track_);
  GetChild<KaxVideoPixelWidth>(video).SetValue(static_cast<uint64>(width));
  GetChild<KaxVideoPixelHeight>(video).SetValue(static_cast<uint64>(height));
  tracks.Render(*output_);

  auto& tags = GetChild<KaxTags>(*segment_);
  auto& tag = GetChild<KaxTag>(tags);
  GetChild<KaxTagTargets>(tag);
  auto& source = GetChild<KaxTagSimple>(tag);
  GetChild<KaxTagName>(source).SetValue(L"SOURCE");
  GetChild<KaxTagString>(source).SetValue(L"vennic");
  tags.Render(*output_);
}

WebmMuxer::~WebmMuxer() = default;

void WebmMuxer::add(const PacketData& frame) {
  muxing([&] { add_frame(frame); });
}

void WebmMuxer::add_frame(const PacketData& frame) {
  const uint64_t start_ms = frame_start_ms(frame.position, rate_);
  // A block's time is kept relative to its cluster's, in 16 bits: at under
  // two frames a second a run needs more than one cluster.
  if (frame.keyframe || !cluster_ || start_ms - cluster_start_ms_ > kLongestClusterMs) {
    write_cluster();
    cluster_ = std::make_unique<KaxCluster>();
    cluster_->SetParent(*segment_);
    cluster_start_ms_ = start_ms;
    cluster_starts_on_keyframe_ = frame.keyframe;
    cluster_->InitTimecode(cluster_start_ms_, kTimestampScale);
    GetChild<KaxClusterTimecode>(*cluster_).SetValue(cluster_start_ms_);
  }
  auto* block = new KaxSimpleBlock;
  cluster_->PushElement(*block);  // the cluster owns it
  block->SetParent(*cluster_);
  auto copy = std::make_unique<binary[]>(frame.bytes.size());
  std::copy(frame.bytes.begin(), frame.bytes.end(), copy.get());
  auto* data = new DataBuffer(copy.release(), static_cast<uint32>(frame.bytes.size()), free_frame_copy);
  block->AddFrame(*track_, start_ms * kTimestampScale, *data, LACING_NONE);
  block->SetKeyframe(frame.keyframe);
  frames_ = frame.position + 1;
}

void WebmMuxer::write_cluster() {
  if (!cluster_) return;
  MemIOCallback bytes;
  KaxCues unused;
  cluster_->Render(bytes, unused);
  const uint64_t position = output_->getFilePointer() - segment_data_start_;
  output_->write_unit(bytes);
  if (cluster_starts_on_keyframe_) cues_.push_back({cluster_start_ms_, position});
  cluster_.reset();
}

void WebmMuxer::finish() {
  muxing([&] {
    write_cluster();
    if (output_->seekable()) write_index();
  });
}

// Cues, then what the header left open: the seek head, the Duration and
// the segment's size.
void WebmMuxer::write_index() {
  output_->start_unit();
  auto& cues = GetChild<KaxCues>(*segment_);
  for (const Cue& cue : cues_) {
    auto& point = AddNewChild<KaxCuePoint>(cues);
    GetChild<KaxCueTime>(point).SetValue(cue.time_ms);
    auto& position = GetChild<KaxCueTrackPositions>(point);
    GetChild<KaxCueTrack>(position).SetValue(kTrackNumber);
    GetChild<KaxCueClusterPosition>(position).SetValue(cue.cluster_position);
  }
  if (!cues_.empty()) cues.Render(*output_);
  const uint64_t end = output_->getFilePointer();

  KaxSeekHead seek_head;
  const auto index = [&](const EbmlElement& element) {
    auto& seek = AddNewChild<KaxSeek>(seek_head);
    binary id[4];
    const EbmlId& element_id = EbmlId(element);
    element_id.Fill(id);
    GetChild<KaxSeekID>(seek).CopyBuffer(id, element_id.GetLength());
    GetChild<KaxSeekPosition>(seek).SetValue(element.GetElementPosition() - segment_data_start_);
  };
  index(GetChild<KaxInfo>(*segment_));
  index(GetChild<KaxTracks>(*segment_));
  index(GetChild<KaxTags>(*segment_));
  if (!cues_.empty()) index(cues);
  seek_head_space_->ReplaceWith(seek_head, *output_, true);

  auto& info = GetChild<KaxInfo>(*segment_);
  auto& duration = GetChild<KaxDuration>(info);
  duration.SetPrecision(EbmlFloat::FLOAT_64);
  duration.SetValue(static_cast<double>(frame_start_ms(frames_, rate_)));
  output_->setFilePointer(static_cast<int64>(info.GetElementPosition()), seek_beginning);
  info.Render(*output_);

  binary size[kSegmentSizeLength];
  CodedValueLength(end - segment_data_start_, kSegmentSizeLength, size);
  output_->setFilePointer(static_cast<int64>(segment_data_start_ - kSegmentSizeLength), seek_beginning);
  output_->write(size, kSegmentSizeLength);
  output_->setFilePointer(static_cast<int64>(end), seek_beginning);
}

}  // namespace ralvex
