#pragma once
// The sink side of the capture pipeline and the contract captures follow:
//  1. AddSource(key, format) before the first Write and whenever no entry is held;
//  2. one Write(data, bytes, frames, entry) per capture pass, frames = bytes / blockAlign;
//  3. data == nullptr appends `bytes` bytes of silence for that source;
//  4. RemoveSource(key) when the capture thread ends, and forget the entry;
//  5. Write runs on the capture's thread; AddSource/RemoveSource on any thread.
#include <cstdint>

#include "audio-recorder/AudioCapture/AudioFormat.h"

namespace zarn::audio {

// What a sink keeps per source; sinks derive their own entry with buffers.
struct SourceEntry {
  virtual ~SourceEntry() = default;
  uint32_t key = 0;
  AudioFormat format;
};

class IAudioSink {
 public:
  virtual bool IsOpen() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual SourceEntry* AddSource(uint32_t key, const AudioFormat* format) = 0;
  virtual void RemoveSource(uint32_t key) = 0;
  virtual void Write(const void* data, int bytes, int frames, SourceEntry* entry) = 0;
  virtual void Start() = 0;
  virtual void Stop(bool wait) = 0;
  virtual bool IsStarted() = 0;

 protected:
  // Sinks are owned and deleted through their concrete class.
  ~IAudioSink() = default;
};

// A key that no other source of this process uses; captures take one at construction.
uint32_t NewSourceKey();

}  // namespace zarn::audio
