/*
 * Keeps the map from source key to SourceEntry pointer that every sink shares, guarded by lock_.
 * AddSource finds or creates an entry through the virtual CreateSourceEntry and then applies the
 * format outside the lock. RemoveSource and Close hand entries to the virtual DestroySourceEntry,
 * so derived sinks decide how entries are built and freed.
 */
#include "audio-recorder/AudioCapture/CAudioSink.h"

#include <mutex>

namespace zarn::audio {

// Pre-increments a process-wide atomic, so the first key handed out is 1 and concurrent callers
// get distinct keys.
uint32_t NewSourceKey() {
  static std::atomic<uint32_t> next{0};
  return ++next;
}

CAudioSink::~CAudioSink() {
  // Derived sinks have released their own entries by now; what is left is ours.
  CAudioSink::Close();
}

std::map<uint32_t, SourceEntry*> CAudioSink::TakeAllSources() {
  std::lock_guard<CFastMutex> guard(lock_);
  std::map<uint32_t, SourceEntry*> taken;
  // Swapping leaves sources_ empty at once, so the caller can destroy the entries without holding
  // lock_.
  taken.swap(sources_);
  return taken;
}

void CAudioSink::Close() {
  open_ = false;
  std::lock_guard<CFastMutex> guard(lock_);
  for (auto& kv : sources_) DestroySourceEntry(kv.second);
  sources_.clear();
}

SourceEntry* CAudioSink::AddSource(uint32_t key, const AudioFormat* format) {
  SourceEntry* entry = nullptr;
  {
    std::lock_guard<CFastMutex> guard(lock_);
    auto it = sources_.find(key);
    if (it != sources_.end()) {
      entry = it->second;
    } else {
      entry = CreateSourceEntry();
      entry->key = key;
      sources_.emplace(key, entry);
    }
  }
  SetSourceFormat(entry, format, true);
  return entry;
}

void CAudioSink::RemoveSource(uint32_t key) {
  SourceEntry* entry = nullptr;
  {
    std::lock_guard<CFastMutex> guard(lock_);
    auto it = sources_.find(key);
    if (it == sources_.end()) return;
    entry = it->second;
    sources_.erase(it);
  }
  // Destroyed after the lock is released, so a derived DestroySourceEntry never runs under lock_;
  // an absent key returns with nothing done.
  DestroySourceEntry(entry);
}

SourceEntry* CAudioSink::CreateSourceEntry() { return new SourceEntry(); }

SourceEntry* CAudioSink::GetSourceEntry(uint32_t key) {
  std::lock_guard<CFastMutex> guard(lock_);
  auto it = sources_.find(key);
  return it == sources_.end() ? nullptr : it->second;
}

void CAudioSink::DestroySourceEntry(SourceEntry* entry) { delete entry; }

void CAudioSink::SetSourceFormat(SourceEntry* entry, const AudioFormat* format, bool) {
  if (entry && format) entry->format = *format;
}

}  // namespace zarn::audio
