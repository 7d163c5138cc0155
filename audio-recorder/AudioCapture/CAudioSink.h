#pragma once
// Base of every sink: the source map and the open/started flags.
#include <atomic>
#include <cstdint>
#include <map>

#include "audio-recorder/AudioCapture/CFastMutex.h"
#include "audio-recorder/AudioCapture/IAudioSink.h"

namespace zarn::audio {

class CAudioSink : public IAudioSink {
 public:
  CAudioSink() = default;
  virtual ~CAudioSink();
  CAudioSink(const CAudioSink&) = delete;
  CAudioSink& operator=(const CAudioSink&) = delete;

  bool IsOpen() override { return open_; }
  void Open() override { open_ = true; }
  // Clears open and destroys every source entry.
  void Close() override;
  // Returns the entry of `key`, creating it when absent, and applies `format` to it.
  SourceEntry* AddSource(uint32_t key, const AudioFormat* format) override;
  void RemoveSource(uint32_t key) override;
  void Write(const void*, int, int, SourceEntry*) override {}
  void Start() override {}
  void Stop(bool) override {}
  bool IsStarted() override { return started_; }

  virtual SourceEntry* CreateSourceEntry();
  virtual SourceEntry* GetSourceEntry(uint32_t key);
  virtual void DestroySourceEntry(SourceEntry* entry);
  // `flag` is passed as true by AddSource; no sink uses it.
  virtual void SetSourceFormat(SourceEntry* entry, const AudioFormat* format, bool flag);

 protected:
  // Takes every entry out of the map, under the lock; the caller destroys them.
  std::map<uint32_t, SourceEntry*> TakeAllSources();

  CFastMutex lock_;  // guards sources_
  std::map<uint32_t, SourceEntry*> sources_;
  std::atomic<bool> started_{false};
  std::atomic<bool> open_{false};
};

}  // namespace zarn::audio
