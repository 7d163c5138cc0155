/*
 * Encodes I420 pictures and fixed-size PCM frames on the caller's thread and writes each packet
 * into the output file as soon as its encoder yields it. Open builds the file, both encoders and
 * one packet that every later write reuses; if any step fails, Reset discards them all. Each write
 * first checks the encoder's next time stamp against the maximum length. Close drains both
 * encoders before it finishes the file, while destruction leaves an open file unfinished.
 */
#include "ffrecord/QVideoMuxer.h"

#include "ffrecord/NoThrow.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zarn::ffrecord {

QVideoMuxer::~QVideoMuxer() = default;  // an unclosed file is abandoned, not finished

bool QVideoMuxer::Open(const char* fileName, int width, int height, int fps, int sampleRate, int channels,
                       int sampleFormat, unsigned maxSeconds) {
  // A second Open is refused while one is active, and a zero maxSeconds is refused, so PastMaximum
  // always has a positive limit.
  if (opened_ || !fileName || width <= 0 || height <= 0 || fps <= 0 || sampleRate <= 0 || channels <= 0 ||
      maxSeconds == 0)
    return false;
  sample_rate_ = sampleRate;
  channels_ = channels;
  max_seconds_ = maxSeconds;
  if (NoThrow(false, [&] { return OpenAll(fileName, width, height, fps, sampleRate, channels, sampleFormat); })) {
    opened_ = true;
    return true;
  }
  // A failed Open leaves nothing behind, no file either, so a later one starts clean.
  Reset();
  return false;
}

bool QVideoMuxer::OpenAll(const char* fileName, int width, int height, int fps, int sampleRate, int channels,
                          int sampleFormat) {
  if (!output_.Create(fileName)) return false;
  AVFormatContext* oc = output_.Context();
  // The codec ids are the container's defaults, so the format that Create picked for the file name
  // decides both codecs.
  if (video_.Open(width, height, fps, oc, oc->oformat->video_codec) != 0) return false;
  if (audio_.Open(sampleRate, channels, oc, oc->oformat->audio_codec, sampleFormat) != 0) return false;
  packet_.reset(av_packet_alloc());
  if (!packet_) return false;
  // Start comes only after both encoders have added their streams.
  return output_.Start();
}

void QVideoMuxer::Reset() {
  video_.Close();
  audio_.Close();
  output_.Discard();
  packet_.reset();
  opened_ = false;
}

bool QVideoMuxer::PastMaximum(int64_t pts, AVRational timeBase) const {
  // av_compare_ts compares across time bases: with a 60 s maximum and a 1/30 video time base, pts
  // 1800 equals 60 s, so the picture at 1800 is refused.
  return av_compare_ts(pts, timeBase, max_seconds_, AVRational{1, 1}) >= 0;
}

void QVideoMuxer::WritePackets(IEncoder& encoder, AVPacket* packet) {
  while (encoder.ReceivePacket(packet)) {
    // The codec counts in its own time base and the stream may use another, so every packet is
    // rescaled before it is written.
    av_packet_rescale_ts(packet, encoder.GetCodecTimeBase(), encoder.GetStreamTimeBase());
    packet->stream_index = encoder.GetStreamIndex();
    output_.Write(packet);
  }
}

bool QVideoMuxer::WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) {
  return NoThrow(false, [&] {
    if (!opened_) return false;
    if (PastMaximum(video_.GetNextPts(), video_.GetCodecTimeBase())) return false;
    if (!video_.EncodeYUV420P(y, ySize, u, uSize, v, vSize)) return false;
    WritePackets(video_, packet_.get());
    return true;
  });
}

bool QVideoMuxer::WriteAudio(const uint8_t* samples, int count) {
  return NoThrow(false, [&] {
    if (!opened_) return false;
    // The audio time base is one sample, so at 44100 Hz with a 10 s maximum the frame at pts
    // 441000 is the first refused.
    if (PastMaximum(audio_.GetNextPts(), AVRational{1, audio_.SampleRate()})) return false;
    // Only exactly one encoder frame is accepted, and an encoder that reports frame size 0 accepts
    // nothing.
    if (audio_.FrameSize() == 0 || count != audio_.FrameSize()) return false;
    if (!audio_.EncodeAudio(samples)) return false;
    WritePackets(audio_, packet_.get());
    return true;
  });
}

int QVideoMuxer::GetAudioFrameSize() { return opened_ ? audio_.FrameSize() : 0; }

int QVideoMuxer::Close() {
  NoThrowVoid([this] { CloseFile(); });
  return 0;
}

void QVideoMuxer::CloseFile() {
  if (!opened_) return;
  // Sending end of stream makes each encoder flush the packets it still holds, and both are
  // written before Finish closes the container.
  if (video_.SendEndOfStream()) WritePackets(video_, packet_.get());
  // Everything the audio codec still holds, not just its next packet: the end
  // of the sound would be lost otherwise.
  if (audio_.SendEndOfStream()) WritePackets(audio_, packet_.get());
  output_.Finish();
  video_.Close();
  audio_.Close();
  packet_.reset();
  opened_ = false;
}

void QVideoMuxer::Release() { delete this; }

// Bit 1 asks for the memory to be freed; otherwise the object is only destroyed in place and its
// storage stays with the caller.
void* QVideoMuxer::ScalarDeletingDestructor(unsigned flags) {
  constexpr unsigned kFreeMemory = 1;
  if (flags & kFreeMemory)
    delete this;
  else
    this->~QVideoMuxer();
  return this;
}

}  // namespace zarn::ffrecord
