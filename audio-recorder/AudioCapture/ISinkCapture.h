#pragma once
// A capture that feeds a sink: IAudioCapture plus the sink it writes to. Both
// device captures are ones; the recording controller holds them as such.
#include "audio-recorder/AudioCapture/IAudioCapture.h"
#include "audio-recorder/AudioCapture/IAudioSink.h"

namespace zarn::audio {

class ISinkCapture : public IAudioCapture {
 public:
  // Detaches from the previous sink (removing this capture's source there); null detaches.
  virtual void SetSink(IAudioSink* sink) = 0;
};

}  // namespace zarn::audio
