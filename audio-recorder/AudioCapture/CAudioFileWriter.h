#pragma once
// Writes recorded PCM into one file: raw PCM, WAVE or MP3 (LAME, constant bit
// rate, mono or stereo). As a single-stream writer it takes one encoder's blocks
// (WriteEncoded). As a mixing writer it has source 1 (microphone) and source 2
// (speaker), fed by two encoders; whenever both hold data it writes their
// common part, mixed into one stream or, for stereo MP3 with mixing off, with
// the microphone on the left channel and the speaker on the right.
//
// Threads: a single-stream writer is written by one encoder thread (no lock).
// A mixing writer is written by two encoder threads; the lock serialises the
// sources, the mix buffers and LAME. Open and CloseFile run while no encoder writes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ServiceUtil/MemBuffer.h"
#include "ServiceUtil/MemRingBuffer.h"
#include "Util/WinHandle.h"
#include "audio-recorder/AudioCapture/AudioFormat.h"
#include "audio-recorder/AudioCapture/CSourceResampler.h"

struct lame_global_struct;

namespace zarn::audio {

class CAudioFileWriter {
 public:
  enum FileType : uint8_t { kTypeNone = 0, kTypeRaw = 1, kTypeWave = 2, kTypeMp3 = 3 };
  enum : int { kMicSource = 1, kSpeakerSource = 2 };

  CAudioFileWriter() = default;
  virtual ~CAudioFileWriter();
  CAudioFileWriter(const CAudioFileWriter&) = delete;
  CAudioFileWriter& operator=(const CAudioFileWriter&) = delete;

  // UTF-8 path; the type follows the text after the last '.', case-sensitive:
  // "mp3" MP3, "wav" WAVE, anything else raw PCM.
  void SetFile(const std::string& path);
  void SetFormat(const TargetAudioFormat* format);
  // true: a two-source writer mixes; false: stereo MP3 keeps the sources on left and right.
  void SetMixSources(bool mix) { mix_ = mix; }
  // Creates the file and writes the header (WAVE) or sets up LAME (MP3).
  bool Open();

  virtual void AddSource(int id, const AudioFormat* format);
  void AddMicSource(const AudioFormat* format) { AddSource(kMicSource, format); }
  void AddSpeakerSource(const AudioFormat* format) { AddSource(kSpeakerSource, format); }

  void WriteEncoded(const void* data, int bytes, int frames);
  void WriteMicSource(const void* data, int bytes, int frames) { WriteSources(data, bytes, frames, kMicSource); }
  void WriteSpeakerSource(const void* data, int bytes, int frames) {
    WriteSources(data, bytes, frames, kSpeakerSource);
  }

  // Drops the sources, completes the WAVE sizes or flushes LAME, closes the file.
  void CloseFile();

  FileType type() const { return type_; }
  bool is_open() const { return open_; }
  uint64_t data_bytes() const { return data_bytes_; }
  const TargetAudioFormat& format() const { return format_; }

 private:
  struct WriterSource {
    CMemRingBuffer ring;  // bytes in the writer's format, not yet written
    AudioFormat format;
    CSourceResampler resampler{"alloc err:write to swap encode buf is failed",
                               "alloc err:write to swap encode buf is failed"};
    bool resample = false;
  };

  void WriteSources(const void* data, int bytes, int frames, int id);
  void MixSources(size_t n, int count);
  void EncodeSplitChannels(uint8_t* left, uint8_t* right, size_t n, int count);
  void WriteToFile(const void* data, size_t bytes);
  bool GrowEncodeBuffer(size_t size, const char* failure_text);
  void FinishWave();
  void FinishMp3();

  TargetAudioFormat format_;
  std::string path_;
  FileType type_ = kTypeNone;
  UniqueHandle file_;
  bool open_ = false;
  uint64_t data_bytes_ = 0;
  lame_global_struct* lame_ = nullptr;
  bool mix_ = true;
  CMemBuffer encode_;
  CMemBuffer mix_a_;
  CMemBuffer mix_b_;
  std::mutex lock_;  // guards sources_, the mix buffers and LAME in mixing use
  std::map<int, std::unique_ptr<WriterSource>> sources_;
};

}  // namespace zarn::audio
