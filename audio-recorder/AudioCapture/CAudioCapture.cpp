#include "audio-recorder/AudioCapture/CAudioCapture.h"

#include <cstring>

#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::audio {
namespace {

// {00000001-0000-0010-8000-00AA00389B71} and {00000003-...}: PCM and IEEE-float subtypes.
GUID WaveSubtype(unsigned long tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

void SetPcm16Stereo(WAVEFORMATEX* f) {
  f->nChannels = 2;
  f->wBitsPerSample = 16;
  f->nBlockAlign = 4;
  f->nAvgBytesPerSec = f->nSamplesPerSec * 4;
}

const char* HresultName(HRESULT hr) {
  switch (hr) {
    case AUDCLNT_E_WRONG_ENDPOINT_TYPE: return "AUDCLNT_E_WRONG_ENDPOINT_TYPE";
    case AUDCLNT_E_DEVICE_INVALIDATED: return "AUDCLNT_E_DEVICE_INVALIDATED";
    case AUDCLNT_E_UNSUPPORTED_FORMAT: return "AUDCLNT_E_UNSUPPORTED_FORMAT";
    case AUDCLNT_E_SERVICE_NOT_RUNNING: return "AUDCLNT_E_SERVICE_NOT_RUNNING";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    default: return "";
  }
}

// "|hr:0x88890003 AUDCLNT_E_WRONG_ENDPOINT_TYPE"
std::string HresultText(HRESULT hr) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "|hr:0x%08lX ", static_cast<unsigned long>(hr));
  return buffer + std::string(HresultName(hr));
}

}  // namespace

CAudioCapture::CAudioCapture(IAudioClock* clock) : clock_(clock ? clock : TickAudioClock()) {}

CAudioCapture::~CAudioCapture() {
  Stop(true);
  Close();
  sink_.Release();
}

void CAudioCapture::SetDevice(const AudioEndpointInfo* endpoint, ComPtr<IMMDevice> device) {
  if (endpoint) endpoint_ = *endpoint;
  device_ = std::move(device);
}

bool CAudioCapture::ConvertMixFormat(WAVEFORMATEX* format) {
  bool ok = false;
  if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) format->wFormatTag = WAVE_FORMAT_PCM;
  if (format->wFormatTag == WAVE_FORMAT_PCM) {
    SetPcm16Stereo(format);
    ok = true;
  } else if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
    auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format);
    if (IsEqualGUID(ext->SubFormat, WaveSubtype(WAVE_FORMAT_IEEE_FLOAT))) ext->SubFormat = WaveSubtype(WAVE_FORMAT_PCM);
    if (IsEqualGUID(ext->SubFormat, WaveSubtype(WAVE_FORMAT_PCM))) {
      SetPcm16Stereo(format);
      ext->Samples.wValidBitsPerSample = 16;
      ok = true;
    }
  }
  if (format->nChannels > 2) format->nChannels = 2;
  return ok;
}

bool CAudioCapture::Init() {
  if (opened_) return true;
  if (!device_) return false;
  if (FAILED(device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.PutVoid())) || !client_) {
    ZLOG(Warn) << "Get IAudioClient device is failed";
    client_.Reset();
    return false;
  }
  auto fail = [this](const std::string& text) {
    ZLOG(Warn) << text;
    Close();
    return false;
  };
  WAVEFORMATEX* mix = nullptr;
  if (FAILED(client_->GetMixFormat(&mix)) || !mix) return fail("IAudioClient get mix format is failed");
  mix_format_.reset(mix);
  // The device's own format stays at hand in case the converted one is refused.
  const size_t mix_size = sizeof(WAVEFORMATEX) + mix->cbSize;
  std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> original(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(mix_size)));
  if (!original) return fail("IAudioClient get mix format is failed");
  std::memcpy(original.get(), mix, mix_size);
  ConvertMixFormat(mix_format_.get());

  const bool loopback = endpoint_.flow == eRender;
  const DWORD flags = loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0;
  HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, endpoint_.defaultDevicePeriod, 0, mix_format_.get(),
                                   nullptr);
  if (FAILED(hr)) {
    mix_format_ = std::move(original);
    hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, endpoint_.defaultDevicePeriod, 0, mix_format_.get(),
                             nullptr);
    if (FAILED(hr)) return fail("IAudioClient initalize is failed" + HresultText(hr));
  }
  if (FAILED(hr = client_->GetBufferSize(&buffer_frames_)))
    return fail("IAudioClient get buffer size is failed" + HresultText(hr));
  if (FAILED(hr = client_->GetService(__uuidof(IAudioCaptureClient), capture_client_.PutVoid())) || !capture_client_) {
    if (loopback) {
      // Loopback is not offered by every audio stack; say so plainly: the
      // controller records this side as silence.
      loopback_refused_ = true;
      ZLOG(Warn) << "loopback capture is refused by the speaker endpoint" << HresultText(hr);
    }
    return fail("IAudioClient get service is failed" + HresultText(hr));
  }
  const WAVEFORMATEX* f = mix_format_.get();
  buffer_duration_ = endpoint_.defaultDevicePeriod;
  poll_period_ = f->nSamplesPerSec ? static_cast<int64_t>(static_cast<double>(endpoint_.defaultDevicePeriod) *
                                                          buffer_frames_ / f->nSamplesPerSec / 100.0)
                                   : 0;
  if (!AudioFormatFromWaveFormat(f, &format_)) {
    format_.channels = f->nChannels & 0xFF;
    format_.sampleRate = static_cast<int32_t>(f->nSamplesPerSec);
    format_.bitsPerSample = f->wBitsPerSample;
    format_.blockAlign = f->nBlockAlign;
    format_.bytesPerSecond = static_cast<int32_t>(f->nAvgBytesPerSec);
  }
  opened_ = true;
  return true;
}

void CAudioCapture::Start() {
  if (running_) return;
  thread_.Join();  // an earlier thread that ended by itself
  running_ = true;
  if (!thread_.Start([this] { ThreadMain(); }, L"audio-capture")) {
    running_ = false;
    ZLOG(Error) << "audio capture thread not started: " << GetLastError();
  }
}

void CAudioCapture::Stop(bool wait) {
  running_ = false;
  if (wait) thread_.Join();
}

void CAudioCapture::Close() {
  if (thread_.Started()) {
    running_ = false;
    thread_.Join();
  }
  capture_client_.Reset();
  client_.Reset();
  opened_ = false;
}

void CAudioCapture::EndThread() {
  sink_.Release();
  if (client_) client_->Stop();
  running_ = false;
}

void CAudioCapture::ThreadMain() {
  ScopedCoInit com;
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    ZLOG(Warn) << "init audio capture thread  set properity is failed!!";
  const double start = clock_->Now();
  double first = -1.0;
  uint64_t total = 0;
  if (!client_ || !capture_client_ || FAILED(client_->Start())) {
    // Stopped for good: a later Stop only joins a thread that has ended.
    EndThread();
    ZLOG(Warn) << "IAudioClient start is failed";
    return;
  }
  const int half = static_cast<int>(poll_period_ / 2 > 0 ? poll_period_ / 2 : 1);
  clock_->Sleep(half);
  while (running_) {
    UINT32 packet = 0;
    if (FAILED(capture_client_->GetNextPacketSize(&packet)) || packet == 0)
      SilencePass(start, &total);
    else
      PacketPass(packet, &first, &total);
    clock_->Sleep(half);
  }
  EndThread();
}

void CAudioCapture::SilencePass(double start, uint64_t* total) {
  const WAVEFORMATEX* f = mix_format_.get();
  const double elapsed = clock_->Now() - start;
  const uint64_t expected = elapsed > 0 ? static_cast<uint64_t>(f->nAvgBytesPerSec * elapsed) : 0;
  if (expected <= *total) return;
  uint64_t gap = expected - *total;
  gap -= gap % f->nBlockAlign;
  sink_.Write(nullptr, static_cast<int>(gap), format_);
  *total = expected;
}

void CAudioCapture::PacketPass(UINT32 packet_frames, double* first, uint64_t* total) {
  const WAVEFORMATEX* f = mix_format_.get();
  packet_.SetSize(0);
  while (packet_frames != 0) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    if (FAILED(capture_client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) break;
    const int32_t bytes = static_cast<int32_t>(frames * f->nBlockAlign);
    const void* source = (flags & AUDCLNT_BUFFERFLAGS_SILENT) ? nullptr : data;
    if (packet_.Write(source, bytes) < 0) ZLOG(Warn) << "allloc err: write capture data is failed";
    if (*total == 0) *first = clock_->Now();
    *total += static_cast<uint64_t>(bytes);
    capture_client_->ReleaseBuffer(frames);
    if (FAILED(capture_client_->GetNextPacketSize(&packet_frames))) break;
  }
  if (*first > 0) {
    const double elapsed = clock_->Now() - *first;
    const uint64_t expected = elapsed > 0 ? static_cast<uint64_t>(f->nAvgBytesPerSec * elapsed) : 0;
    if (expected > *total) {
      uint64_t gap = expected - *total;
      gap -= gap % f->nBlockAlign;
      if (packet_.Write(nullptr, static_cast<int32_t>(gap)) < 0)
        ZLOG(Warn) << "allloc err: write capture data is failed";
      *total = expected;
      ZLOG(Info) << (endpoint_.flow == eCapture ? "C 补帧 " : "R 补帧 ") << gap / f->nBlockAlign;
    }
  }
  sink_.Write(packet_.GetData(), packet_.GetSize(), format_);
}

}  // namespace zarn::audio
