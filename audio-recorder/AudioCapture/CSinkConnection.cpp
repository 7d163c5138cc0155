/*
 * Attaches a capture to one sink, registering its key there on the first write and removing that
 * registration when the sink changes or on release.
 */
#include "audio-recorder/AudioCapture/CSinkConnection.h"

namespace zarn::audio {

void CSinkConnection::SetSink(IAudioSink* sink) {
  if (sink == sink_) return;
  Release();
  sink_ = sink;
}

void CSinkConnection::Write(const void* data, int bytes, const AudioFormat& format) {
  if (!sink_) return;
  if (!entry_) entry_ = sink_->AddSource(key_, &format);
  const int frames = format.blockAlign > 0 ? bytes / format.blockAlign : 0;
  sink_->Write(data, bytes, frames, entry_);
}

void CSinkConnection::Release() {
  if (entry_ && sink_) sink_->RemoveSource(key_);
  entry_ = nullptr;
}

}  // namespace zarn::audio
