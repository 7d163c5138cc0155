#pragma once
// The time base and the pause of the encoder thread. Recordings run on the tick
// clock; tests and the benchmark pass a clock of their own so that minutes of
// audio take no minutes.
namespace zarn::audio {

class IAudioClock {
 public:
  virtual ~IAudioClock() = default;
  // Seconds on a monotonic clock; the captures' and the controller's time base.
  virtual double Now() = 0;
  // One pause between encoder passes.
  virtual void Sleep(int milliseconds) = 0;
};

// The process-wide tick clock (performance counter) with a real Sleep.
IAudioClock* TickAudioClock();

}  // namespace zarn::audio
