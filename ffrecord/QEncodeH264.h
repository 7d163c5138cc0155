#pragma once
// Video stream encoder: I420 pictures into H.264 (or the container's default
// video codec), one stream of the muxer's container. Runs on the muxer's thread.
#include "ffrecord/IEncoder.h"

namespace zarn::ffrecord {

class QEncodeH264 : public IEncoder {
 public:
  // 0 on success; -1 for a zero argument or a stream that cannot be added;
  // otherwise the codec library's negative error.
  int Open(int width, int height, int fps, AVFormatContext* container, int codecId);
  // Hands one picture to the codec; packets then come from ReceivePacket.
  // False when the plane sizes do not match the picture size or the codec
  // refused it; the time stamp then stays where it was.
  bool EncodeYUV420P(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize);
  void Close() override;

  bool IsOpen() const { return context_ && frame_; }
  int Fps() const { return fps_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
};

}  // namespace zarn::ffrecord
