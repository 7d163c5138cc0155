#pragma once
// IRawAudioMuxer: one media file whose video is H.264 encoded from I420
// pictures and whose audio is copied packet by packet from an existing audio
// file (the source), re-timed onto the file's audio time line. Where the source
// has nothing left, silence encoded with the source's own codec fills in; the
// client can insert PCM of its own (start and end sounds).
//
// Threads: the client thread makes every call (SetAudioPosition may come from
// another one). The worker thread, started by Open and stopped and joined by
// FinishWithRawAudio, Close or destruction, serves audio requests: it alone
// reads the source and encodes silence, and it queues what it read; the client
// thread writes the queue into the file with the next picture.
// Locks, always taken in this order: timeline (the audio end position; held
// only while packets are placed on the time line and queued, never across a
// read or an encode), packets (the queue), output (every write into the file).
// The request lock (requests, credit) and the wake lock are never held with
// another.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Util/OwnedThread.h"
#include "ffrecord/OutputFile.h"
#include "ffrecord/QEncodeH264.h"
#include "ffrecord/QFFmpegRecord.h"

namespace zarn::ffrecord {

class PcmPacketEncoder;

class QRawAudioMuxer final : public IRawAudioMuxer {
 public:
  QRawAudioMuxer();
  ~QRawAudioMuxer();

  bool Open(const char* outFile, const char* audioSource, int width, int height, int fps, unsigned maxSeconds) override;
  bool WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) override;
  bool RequestAudio(int64_t milliseconds) override;
  bool EncodeRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) override;
  bool FinishWithRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) override;
  bool SetAudioPosition(int64_t milliseconds) override;
  void Close() override;
  void Release() override;

 private:
  // The interface's destructor slot, for a caller built by the Windows compiler.
  void* ScalarDeletingDestructor(unsigned flags) override;

  struct Request {
    int64_t durationNs;  // what is still to be delivered
    int64_t positionMs;  // where in the source, as last set by SetAudioPosition
  };
  using Packets = std::vector<PacketPtr>;

  bool OpenAll(const char* outFile, const char* audioSource, int width, int height, int fps);
  bool OpenSource(const char* audioSource);
  // ADTS AAC: the decoder configuration its headers carry, for a container
  // that wants it once, and the filter that strips the headers.
  bool PrepareAdts(const char* audioSource, AVStream* out);
  void CloseFile();
  void Abandon();
  void StopWorker();
  void WorkerLoop();
  void Serve(const Request& request);
  void SeekSource(int64_t milliseconds);
  // Silence of that length after the audio end; the time it covers, 0 when the
  // codec produced nothing.
  int64_t QueueSilence(int64_t durationNs);
  // Removes the ADTS header of a source packet; false when it is not usable.
  bool FilterAdts(AVPacket* packet);
  // Encodes PCM onto the time line at the audio end (last: the final sound).
  bool InsertSound(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat, bool last);
  // Drops trailing packets while the rest ends nearer targetNs; the length kept.
  static int64_t KeepNearest(Packets* packets, const PcmPacketEncoder& encoder, int64_t targetNs);
  // Puts freshly encoded packets one after the other from the audio end on
  // (timeline lock held).
  void PlaceEncoded(Packets* packets, const PcmPacketEncoder& encoder);
  void Enqueue(Packets* packets);
  void WriteQueuedLocked();  // packet lock held
  void WriteVideoPackets();
  int64_t TicksToNs(int64_t ticks) const;
  AVStream* SourceStream() const;
  AVStream* OutputAudioStream() const;

  // Set by Open, read-only while the worker runs.
  OutputFile output_;
  InputContextPtr source_;
  QEncodeH264 video_;
  PacketPtr video_packet_;
  int source_audio_index_ = -1;
  int out_audio_index_ = -1;
  // What inserted sound and silence are encoded as: the source stream, or for
  // HE-AAC its core (the rate and channels that its decoder configuration gives).
  CodecParametersPtr encode_params_;
  unsigned max_seconds_ = 0;
  bool opened_ = false;

  std::atomic<int64_t> requested_position_ms_{0};
  int64_t last_seek_ms_ = 0;                   // worker only
  BsfContextPtr adts_filter_;                  // worker only; ADTS sources
  std::unique_ptr<PcmPacketEncoder> silence_;  // worker only, made on first need
  bool silence_failed_ = false;                // worker only

  std::mutex timeline_lock_;
  int64_t audio_end_ = 0;  // in the output audio stream's time base

  std::mutex request_lock_;
  std::deque<Request> requests_;
  int64_t credit_ns_ = 0;  // delivered beyond what was asked

  std::mutex packet_lock_;
  std::deque<PacketPtr> packets_;

  std::mutex wake_lock_;
  std::condition_variable wake_;
  int64_t wake_count_ = 0;
  bool stop_ = false;
  zarn::OwnedThread worker_;

  std::mutex output_lock_;
};

}  // namespace zarn::ffrecord
