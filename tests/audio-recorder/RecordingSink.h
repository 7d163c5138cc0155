/*
 * Records, under one mutex, each write a capture hands over: the bytes appended in order with
 * zeros where the data pointer is null, a running count of those silent bytes and of frames, and
 * counts of source additions and removals, which are then passed on to CAudioSink.
 */
#pragma once
// A sink that keeps everything a capture hands it: the bytes (zeros for
// silence), how many of them came as silence, and the source registrations.
#include <mutex>
#include <vector>

#include "audio-recorder/AudioCapture/CAudioSink.h"

namespace zarn::audio::test {

class RecordingSink : public CAudioSink {
 public:
  void Write(const void* data, int bytes, int frames, SourceEntry*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++writes_;
    // A write with no bytes still counts as a write but adds nothing, not even its frames.
    if (bytes <= 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    if (p)
      bytes_.insert(bytes_.end(), p, p + bytes);
    else
      bytes_.insert(bytes_.end(), static_cast<size_t>(bytes), 0);
    if (!p) silence_ += static_cast<size_t>(bytes);
    frames_ += frames;
  }
  SourceEntry* AddSource(uint32_t key, const AudioFormat* format) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++added_;
    return CAudioSink::AddSource(key, format);
  }
  void RemoveSource(uint32_t key) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++removed_;
    }
    // The base removal runs after the sink's own lock is released, so the sink's mutex is not held
    // across it.
    CAudioSink::RemoveSource(key);
  }

  // Returns a copy taken under the lock, so a test can inspect it while a capture thread keeps
  // writing.
  std::vector<uint8_t> bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  size_t silence() {
    std::lock_guard<std::mutex> lock(mutex_);
    return silence_;
  }
  int added() {
    std::lock_guard<std::mutex> lock(mutex_);
    return added_;
  }
  int removed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return removed_;
  }
  int64_t frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  size_t silence_ = 0;
  int64_t frames_ = 0;
  int writes_ = 0;
  int added_ = 0;
  int removed_ = 0;
};

}  // namespace zarn::audio::test
