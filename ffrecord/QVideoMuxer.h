#pragma once
// IVideoMuxer: one media file with an H.264 stream made from I420 pictures and
// an AAC stream made from interleaved PCM, both encoded here. No thread of its
// own: every call runs on the caller's thread.
#include "ffrecord/OutputFile.h"
#include "ffrecord/QEncodeAAC.h"
#include "ffrecord/QEncodeH264.h"
#include "ffrecord/QFFmpegRecord.h"

namespace zarn::ffrecord {

class QVideoMuxer final : public IVideoMuxer {
 public:
  QVideoMuxer() = default;
  ~QVideoMuxer();

  bool Open(const char* fileName, int width, int height, int fps, int sampleRate, int channels, int sampleFormat,
            unsigned maxSeconds) override;
  bool WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) override;
  bool WriteAudio(const uint8_t* samples, int count) override;
  int GetAudioFrameSize() override;
  int Close() override;
  void Release() override;

 private:
  // The interface's destructor slot, for a caller built by the Windows compiler.
  void* ScalarDeletingDestructor(unsigned flags) override;

  bool OpenAll(const char* fileName, int width, int height, int fps, int sampleRate, int channels, int sampleFormat);
  // Writes every packet the encoder has ready.
  void WritePackets(IEncoder& encoder, AVPacket* packet);
  // Whether a time stamp in that time base reached the maximum length.
  bool PastMaximum(int64_t pts, AVRational timeBase) const;
  void Reset();
  void CloseFile();

  OutputFile output_;
  QEncodeH264 video_;
  QEncodeAAC audio_;
  PacketPtr packet_;
  int sample_rate_ = 0;
  int channels_ = 0;
  bool opened_ = false;
  unsigned max_seconds_ = 0;
};

}  // namespace zarn::ffrecord
