#include "webm_muxer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "die.h"
#include "output.h"

namespace ralvex {

namespace {

constexpr int kIoBufferBytes = 1 << 16;

// Clusters end where ralvex ends them, at keyframes, never by size or time.
constexpr const char* kUnboundedClusterBytes = "2147483647";
constexpr const char* kUnboundedClusterMilliseconds = "9223372036854775807";

// Milliseconds from the start of frame number frame: the file's time base.
int64_t frame_start(int64_t frame, int32_t rate) { return av_rescale(frame, 1000, rate); }

}  // namespace

WebmMuxer::WebmMuxer(int fd, int width, int height, int32_t rate)
    : fd_(fd), rate_(rate), position_(unit_start(fd)), cluster_start_(position_) {
  if (const int r = avformat_alloc_output_context2(&context_, nullptr, "webm", nullptr); r < 0) {
    fail("avformat_alloc_output_context2", r);
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  const bool seekable = position_ >= 0;
  io_ = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, write_callback,
                                    seekable ? seek_callback : nullptr)
               : nullptr;
  packet_ = av_packet_alloc();
  if (!io_ || !packet_) {
    if (!io_) av_free(buffer);
    fail("avio_alloc_context", AVERROR(ENOMEM));
  }
  io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVStream* stream = avformat_new_stream(context_, nullptr);
  if (!stream) fail("avformat_new_stream", AVERROR(ENOMEM));
  stream->time_base = {1, 1000};
  stream->avg_frame_rate = {rate, 1};
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_VP9;
  stream->codecpar->width = width;
  stream->codecpar->height = height;
  stream->codecpar->format = AV_PIX_FMT_YUV420P;
  stream->codecpar->profile = 0;
  av_dict_set(&context_->metadata, "encoding_tool", "ralvex", 0);
  av_dict_set(&context_->metadata, "SOURCE", "vennic", 0);

  AVDictionary* options = nullptr;
  av_dict_set(&options, "cluster_size_limit", kUnboundedClusterBytes, 0);
  av_dict_set(&options, "cluster_time_limit", kUnboundedClusterMilliseconds, 0);
  if (!seekable) av_dict_set(&options, "live", "1", 0);
  // The muxer numbers its track instead of drawing a random identifier
  // only when told to write no random data, and that would also replace
  // the writing application by its own name: the flag holds while the
  // muxer sets itself up, and is gone when it writes the header.
  context_->flags |= AVFMT_FLAG_BITEXACT;
  int r = avformat_init_output(context_, &options);
  av_dict_free(&options);
  if (r < 0) fail("avformat_init_output", r);
  context_->flags &= ~AVFMT_FLAG_BITEXACT;
  if ((r = avformat_write_header(context_, nullptr)) < 0) fail("avformat_write_header", r);
  avio_flush(io_);
  cluster_start_ = position_;
}

WebmMuxer::~WebmMuxer() {
  av_packet_free(&packet_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  avformat_free_context(context_);
}

void WebmMuxer::add(const PacketData& frame) {
  if (frame.keyframe) end_cluster();
  packet_->data = const_cast<uint8_t*>(frame.bytes.data());
  packet_->size = static_cast<int>(frame.bytes.size());
  packet_->stream_index = 0;
  packet_->pts = packet_->dts = frame_start(frame.position, rate_);
  packet_->duration = frame_start(frame.position + 1, rate_) - packet_->pts;
  packet_->flags = frame.keyframe ? AV_PKT_FLAG_KEY : 0;
  if (const int r = av_write_frame(context_, packet_); r < 0) fail("av_write_frame", r);
}

void WebmMuxer::end_cluster() {
  if (const int r = av_write_frame(context_, nullptr); r < 0) fail("av_write_frame", r);
  avio_flush(io_);
  if (io_->error < 0) fail("avio_flush", io_->error);
  cluster_start_ = position_;
}

void WebmMuxer::finish() {
  end_cluster();
  if (const int r = av_write_trailer(context_); r < 0) fail("av_write_trailer", r);
  avio_flush(io_);
}

// A failed write ends the run here: a regular file is cut back to the end
// of the last whole cluster, where a reader finds a video that just ends.
int WebmMuxer::write_callback(void* opaque, uint8_t* bytes, int size) {
  auto* self = static_cast<WebmMuxer*>(opaque);
  iovec piece{bytes, static_cast<size_t>(size)};
  if (!write_pieces(self->fd_, &piece, 1)) {
    cut_back(self->fd_, self->cluster_start_);
    die_writing();
  }
  if (self->position_ >= 0) self->position_ += size;
  return size;
}

// Only for a regular file: the muxer goes back to fill in sizes, the
// Duration and where the Cues lie.
int64_t WebmMuxer::seek_callback(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<WebmMuxer*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(self->fd_, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
  if (at < 0) return AVERROR(errno);
  self->position_ = at;
  return at;
}

void WebmMuxer::fail(const char* call, int result) const {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(result, text, sizeof text);
  die("libavformat error(%s): %s", call, text);
}

}  // namespace ralvex
