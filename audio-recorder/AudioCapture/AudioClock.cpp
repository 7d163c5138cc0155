#include "audio-recorder/AudioCapture/AudioClock.h"

#include <windows.h>

#include "ServiceUtil/ClockAndFolders.h"

namespace zarn::audio {
namespace {

class TickClock : public IAudioClock {
 public:
  TickClock() { zarn::InitTickTimer(); }
  double Now() override { return zarn::GetTickSeconds(); }
  void Sleep(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }
};

}  // namespace

IAudioClock* TickAudioClock() {
  static TickClock clock;
  return &clock;
}

}  // namespace zarn::audio
