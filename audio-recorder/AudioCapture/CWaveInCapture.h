#pragma once
// waveIn capture of the microphone (the system's preferred input, through the
// wave mapper). A callback thread receives the filled buffers into a ring; a
// copy thread hands the ring to the sink every 20 ms and, once the driver has
// closed the device, keeps the source as long as the clock in silence. When
// the driver closes the device while recording, the close callback runs once.
//
// Threads: the owner calls SetDevice, SetSink, SetCloseCallback, Init, Start,
// Stop, Close and the destructor. Start runs the callback thread (message
// loop for the driver) and the copy thread (sink writes, close callback); the
// copy thread joins the callback thread and closes the device when it ends;
// Stop(true), Start and the destructor join the copy thread. The lock guards
// the ring.
#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "ServiceUtil/MemBuffer.h"
#include "ServiceUtil/MemRingBuffer.h"
#include "Util/WinHandle.h"
#include "audio-recorder/AudioCapture/AudioClock.h"
#include "audio-recorder/AudioCapture/AudioFormat.h"
#include "audio-recorder/AudioCapture/CFastMutex.h"
#include "audio-recorder/AudioCapture/CSinkConnection.h"
#include "audio-recorder/AudioCapture/CWaveDevice.h"
#include "audio-recorder/AudioCapture/ISinkCapture.h"
#include "audio-recorder/AudioCapture/IWaveInApi.h"

namespace zarn::audio {

class CWaveInCapture : public ISinkCapture {
 public:
  static constexpr int kBufferCount = 16;
  static constexpr int kBufferBytes = 480;
  static constexpr int kCopyPeriodMs = 20;

  // api: null for winmm; clock: null for the tick clock; neither owned.
  explicit CWaveInCapture(IWaveInApi* api = nullptr, IAudioClock* clock = nullptr);
  ~CWaveInCapture() override;
  CWaveInCapture(const CWaveInCapture&) = delete;
  CWaveInCapture& operator=(const CWaveInCapture&) = delete;

  void SetDevice(const WaveDeviceInfo* device);
  void SetSink(IAudioSink* sink) override { sink_.SetSink(sink); }
  void SetCloseCallback(std::function<void()> callback) { close_callback_ = std::move(callback); }

  bool IsOpened() override { return opened_; }
  bool IsRunning() override { return running_; }
  bool Init() override;
  void Start() override;
  void Stop(bool wait) override;
  void Close() override { opened_ = false; }

  const WAVEFORMATEX& wave_format() const { return wave_format_; }
  const AudioFormat& format() const { return format_; }

 private:
  bool QueryFormat(const WAVEFORMATEX& format, MMRESULT* result);
  void CallbackLoop();
  void OnData(WAVEHDR* header);
  void CopyLoop();
  // Resets the device, ends the callback thread, unprepares the buffers and closes the device.
  void ReleaseDevice();
  void PadSilence(double since, uint64_t* total, bool to_sink);

  IWaveInApi* api_;
  IAudioClock* clock_;
  std::atomic<bool> opened_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};  // set before the reset: returned buffers are not queued again
  WaveDeviceInfo device_;
  WAVEFORMATEX wave_format_ = {};
  AudioFormat format_;
  CSinkConnection sink_;
  HWAVEIN handle_ = nullptr;
  std::thread callback_thread_;
  std::atomic<DWORD> callback_thread_id_{0};
  UniqueHandle callback_ready_;
  std::array<WAVEHDR, kBufferCount> headers_ = {};
  std::vector<char> buffers_;
  CMemRingBuffer ring_;
  CFastMutex lock_;  // guards ring_
  CMemBuffer copy_;
  std::atomic<double> last_data_{-1.0};
  std::atomic<bool> device_closed_{false};
  std::function<void()> close_callback_;
  std::thread copy_thread_;
};

}  // namespace zarn::audio
