#pragma once
// The sink that captures feed: converts every source to the output format,
// aligns the sources, mixes them when there are several, and hands blocks of
// output PCM to a file writer, paced by the clock so that a recording holds
// exactly sampleRate * (stop - start) frames whatever the sources delivered.
//
// Threads: captures call Write on their own threads (entry lock only);
// AddSource/RemoveSource may come from any thread (sink lock). The encoder
// thread, started by Start and joined by Stop(true), Start or the destructor,
// runs Process under the sink lock and calls the writer. Several sources are
// mixed only in signed 16-bit output (the program's format); in any other
// output the first source alone is kept while several are attached.
#include <atomic>
#include <cstdint>
#include <vector>

#include "ServiceUtil/MemBuffer.h"
#include "ServiceUtil/MemRingBuffer.h"
#include "Util/OwnedThread.h"
#include "audio-recorder/AudioCapture/AudioClock.h"
#include "audio-recorder/AudioCapture/CAudioSink.h"
#include "audio-recorder/AudioCapture/CSourceResampler.h"

namespace zarn::audio {

class CAudioFileWriter;

// The encoder's entry per source.
struct EncoderSource : SourceEntry {
  CFastMutex lock;         // guards input
  CMemBuffer input;        // bytes from Write, not yet taken by the encoder thread
  CMemBuffer staging{16};  // taken input not yet converted (may end in a partial frame)
  CMemRingBuffer ring;     // converted bytes in the output format
  CSourceResampler resampler{"mem alloc: swap2 set size is failed", "mem alloc: write target data failed"};
  std::atomic<bool> usable{false};  // false: the format cannot be converted, data is dropped
};

class CAudioEncoder : public CAudioSink {
 public:
  // Output mode: where Output sends the blocks.
  enum : uint8_t { kOutputSingle = 0, kOutputMic = 1, kOutputSpeaker = 2 };

  // clock: null for the tick clock; not owned.
  explicit CAudioEncoder(IAudioClock* clock = nullptr);
  ~CAudioEncoder() override;

  void Open() override { open_ = true; }
  void Close() override { open_ = false; }
  void Write(const void* data, int bytes, int frames, SourceEntry* entry) override;
  void Start() override;
  // Stops the thread (after a final pass up to the stop time), then Close.
  void Stop(bool wait) override;

  SourceEntry* CreateSourceEntry() override;
  void DestroySourceEntry(SourceEntry* entry) override;
  void SetSourceFormat(SourceEntry* entry, const AudioFormat* format, bool flag) override;
  virtual void SetTargetFormat(const TargetAudioFormat* format);
  // One pass of output: takes the sources' input, converts, trims, aligns and
  // mixes; returns the frames placed at *out (a buffer owned by the encoder,
  // valid until the next call). Without source data, `frames` of silence.
  virtual int Process(void** out, int bytes, int frames, bool flush);
  virtual void Output(const void* data, int bytes, int frames);

  void SetId(char id) { id_ = id; }
  void SetWriter(CAudioFileWriter* writer) { writer_ = writer; }
  void SetOutputMode(uint8_t mode) { output_mode_ = mode; }
  // Common start and stop of the recording, in seconds of the clock. Call
  // SetStartTime after Start: Start forgets the previous recording's times.
  void SetStartTime(double seconds) { start_time_ = seconds; }
  void SetStopTime(double seconds) { stop_time_ = seconds; }

  const TargetAudioFormat& target() const { return target_; }
  int source_count() const { return source_count_; }

 private:
  void ThreadMain();
  // Produces n frames of output through Process and the silence fill.
  void Emit(uint64_t n, bool flush, uint64_t* secs, uint64_t* in_sec);
  void Carry(uint64_t* secs, uint64_t* in_sec) const;
  // Process with the whole amount due (the trim reference, which may exceed
  // this call's bytes) and, with cap, a flush limited to this call's bytes.
  int ProcessPass(void** out, int bytes, int frames, bool flush, int64_t due_bytes, bool cap);
  // Makes the silence buffer hold that many bytes of the output's silence.
  bool FillSilence(size_t bytes);
  int SilenceResult(void** out, int bytes, int frames);
  void ConvertStaged(EncoderSource* e);

  IAudioClock* clock_;
  TargetAudioFormat target_;
  CMemBuffer silence_{16};
  CMemBuffer output_{16};
  CMemBuffer swap_;
  std::atomic<int> source_count_{0};
  std::atomic<double> start_time_{0.0};
  std::atomic<double> stop_time_{0.0};
  char id_ = 'E';
  int trim_threshold_ = 0;
  CAudioFileWriter* writer_ = nullptr;
  uint8_t output_mode_ = kOutputSingle;
  std::vector<EncoderSource*> active_;  // Process's list of usable entries, reused
  bool mix_refused_ = false;            // logged once; encoder thread
  std::atomic<bool> stop_requested_{false};
  zarn::OwnedThread thread_;
};

}  // namespace zarn::audio
