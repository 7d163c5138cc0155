#pragma once
// Common base of the stream encoders: one stream of an output container that a
// muxer owns, the codec context that fills it and the frame handed to the codec.
// Packets come out through ReceivePacket in the codec time base; the muxer
// rescales them to GetStreamTimeBase and sets GetStreamIndex before writing.
#include <cstdint>

#include "ffrecord/FFmpegPtr.h"

namespace zarn::ffrecord {

class IEncoder {
 public:
  IEncoder() = default;
  virtual ~IEncoder();
  IEncoder(const IEncoder&) = delete;
  IEncoder& operator=(const IEncoder&) = delete;

  // Frees the codec and its frames; the encoder can be opened again afterwards.
  virtual void Close();
  virtual AVRational GetCodecTimeBase() const;
  virtual AVRational GetStreamTimeBase() const;
  virtual int GetStreamIndex() const;
  virtual int64_t GetNextPts() const { return next_pts_; }

  // The next packet the codec has ready (time stamps in the codec time base);
  // false when it holds none now.
  bool ReceivePacket(AVPacket* packet);
  // Tells the codec that no more input comes; ReceivePacket then hands out
  // what it held back.
  bool SendEndOfStream();

 protected:
  // Adds a stream for the codec to the container and allocates the codec
  // context; false when there is no such encoder.
  bool AddStream(AVFormatContext* container, int codecId);
  bool SendFrame(const AVFrame* frame);

  int codec_id_ = 0;
  const AVCodec* codec_ = nullptr;
  AVStream* stream_ = nullptr;  // owned by the container
  CodecContextPtr context_;
  int64_t next_pts_ = 0;
  FramePtr frame_;
};

}  // namespace zarn::ffrecord
