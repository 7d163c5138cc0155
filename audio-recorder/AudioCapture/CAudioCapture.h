#pragma once
// WASAPI shared-mode capture of one endpoint: a capture endpoint (microphone)
// directly, a render endpoint (speaker) in loopback. Its thread polls the
// endpoint every half period, hands each poll's packets to the sink in one
// Write, and pads with silence whenever the stream falls behind the clock, so
// the track lasts as long as the time that passed, also while a loopback
// endpoint delivers nothing because nothing plays.
//
// Threads: the owner (the recording controller) calls SetDevice, SetSink, Init,
// Start, Stop, Close and the destructor; the capture thread, started by Start
// and joined by Stop(true), Start or the destructor, owns the clients while it
// runs and calls the sink's Write.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ServiceUtil/MemBuffer.h"
#include "Util/ComPtr.h"
#include "Util/OwnedThread.h"
#include "audio-recorder/AudioCapture/AudioClock.h"
#include "audio-recorder/AudioCapture/AudioFormat.h"
#include "audio-recorder/AudioCapture/CDeviceManager.h"
#include "audio-recorder/AudioCapture/CSinkConnection.h"
#include "audio-recorder/AudioCapture/ISinkCapture.h"

namespace zarn::audio {

class CAudioCapture : public ISinkCapture {
 public:
  // clock: null for the tick clock; not owned.
  explicit CAudioCapture(IAudioClock* clock = nullptr);
  ~CAudioCapture() override;
  CAudioCapture(const CAudioCapture&) = delete;
  CAudioCapture& operator=(const CAudioCapture&) = delete;

  // Copies the endpoint record (when given) and keeps the device.
  void SetDevice(const AudioEndpointInfo* endpoint, ComPtr<IMMDevice> device);
  void SetSink(IAudioSink* sink) override { sink_.SetSink(sink); }

  bool IsOpened() override { return opened_; }
  bool IsRunning() override { return running_; }
  bool Init() override;
  void Start() override;
  void Stop(bool wait) override;
  void Close() override;

  // Offers the mix format as 16-bit stereo PCM at the mix rate, in place.
  // False for tags other than PCM, IEEE float and extensible PCM/float.
  static bool ConvertMixFormat(WAVEFORMATEX* format);

  const AudioFormat& format() const { return format_; }
  const AudioEndpointInfo& endpoint() const { return endpoint_; }
  int64_t poll_period_ms() const { return poll_period_; }
  // True when Init found a loopback endpoint that refuses capture.
  bool loopback_refused() const { return loopback_refused_; }

 private:
  void ThreadMain();
  void SilencePass(double start, uint64_t* total);
  void PacketPass(UINT32 packet_frames, double* first, uint64_t* total);
  void EndThread();

  IAudioClock* clock_;
  std::atomic<bool> opened_{false};
  std::atomic<bool> running_{false};
  AudioEndpointInfo endpoint_;
  ComPtr<IMMDevice> device_;
  struct CoTaskMemDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
  };
  std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> mix_format_;
  ComPtr<IAudioClient> client_;
  ComPtr<IAudioCaptureClient> capture_client_;
  int64_t buffer_duration_ = 0;
  int64_t poll_period_ = 0;
  UINT32 buffer_frames_ = 0;
  AudioFormat format_;
  CSinkConnection sink_;
  CMemBuffer packet_;
  bool loopback_refused_ = false;
  zarn::OwnedThread thread_;
};

}  // namespace zarn::audio
