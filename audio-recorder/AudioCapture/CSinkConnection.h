#pragma once
// A capture's side of the sink contract (IAudioSink.h): the attached sink, the
// entry it holds there and the capture's key. Both captures feed their sink
// through one of these.
//
// Threads: SetSink and Release run on the owner's thread while the capture
// thread does not write, or on the capture thread itself; Write runs on the
// capture thread.
#include <cstdint>

#include "audio-recorder/AudioCapture/AudioFormat.h"
#include "audio-recorder/AudioCapture/IAudioSink.h"

namespace zarn::audio {

class CSinkConnection {
 public:
  CSinkConnection() : key_(NewSourceKey()) {}
  ~CSinkConnection() { Release(); }
  CSinkConnection(const CSinkConnection&) = delete;
  CSinkConnection& operator=(const CSinkConnection&) = delete;

  // Detaches from the old sink (removing the held entry) and keeps the new one; null detaches.
  void SetSink(IAudioSink* sink);
  IAudioSink* sink() const { return sink_; }
  bool attached() const { return sink_ != nullptr; }

  // One pass's bytes (null: silence), registering the source first when no entry is held.
  // frames = bytes / format.blockAlign. Nothing happens without a sink.
  void Write(const void* data, int bytes, const AudioFormat& format);
  // Removes the source from the sink and forgets the entry.
  void Release();

  uint32_t key() const { return key_; }

 private:
  const uint32_t key_;
  IAudioSink* sink_ = nullptr;
  SourceEntry* entry_ = nullptr;
};

}  // namespace zarn::audio
