// Ogg Theora output through libtheora's legacy encoding interface, one
// logical Ogg stream. Captures keep their rows bottom row first; the
// encoder gets them top row first, so the video is upright.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <vector>

#include "encoder.h"

namespace ralvex {

class TOggTheoraEncoder : public IEncoder {
 public:
  ~TOggTheoraEncoder() override {}
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

 private:
  void write_page(const ogg_page& page);
  void write_pages();   // the pages libogg has completed
  void flush_pages();   // and the partly filled one
  void point_descriptor_at(const KavrinFrame* frame);
  void hold_packet(const ogg_packet& packet);

  ogg_stream_state stream_;
  theora_state state_;
  yuv_buffer descriptor_;
  unsigned char* work_buffer_ = nullptr;

  // The last packet (the setup header until the first frame), kept back so
  // that it can go into the stream marked end-of-stream at Finish.
  // libtheora reuses its packet memory, so the bytes are copied.
  bool holding_packet_ = false;
  bool holding_setup_header_ = false;
  ogg_packet held_packet_{};
  std::vector<unsigned char> held_bytes_;
};

}  // namespace ralvex
