/*
 * Records PCM from the system's preferred input through the wave mapper and passes it to a sink
 * connection. Init picks a format the mapper accepts. Start then opens the device with a dedicated
 * callback thread as the driver's message target, queues 16 buffers of 480 bytes and starts
 * recording. The callback thread copies each filled buffer into ring_ under lock_ and queues it
 * again. The copy thread drains ring_ every 20 ms, pads gaps with silence, writes to the sink, and
 * tears the device down once running_ turns false. Init must succeed before Start, and SetDevice
 * only affects an Init that comes after it.
 */
#include "audio-recorder/AudioCapture/CWaveInCapture.h"

#include <mutex>

#include "audio-recorder/AudioCapture/AudioNameTables.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::audio {
namespace {

// Block align is channels times bytes per sample, 2 × 16 / 8 = 4, and the byte rate is 44100 × 4 =
// 176400; Init tries this format first.
WAVEFORMATEX DefaultWaveFormat() {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 176400;
  return f;
}

// 24-bit and 32-bit samples both report kSampleS32; any other width than 8, 16, 24 or 32 gives
// kSampleUnknown.
int32_t SampleFormatForBits(int bits) {
  switch (bits) {
    case 8: return kSampleU8;
    case 16: return kSampleS16;
    case 24:
    case 32: return kSampleS32;
    default: return kSampleUnknown;
  }
}

}  // namespace

// buffers_ is one block of 16 × 480 = 7680 bytes; Start points each header at its own 480-byte
// slice.
CWaveInCapture::CWaveInCapture(IWaveInApi* api, IAudioClock* clock)
    : api_(api ? api : SystemWaveInApi()),
      clock_(clock ? clock : TickAudioClock()),
      wave_format_(DefaultWaveFormat()),
      buffers_(static_cast<size_t>(kBufferCount) * kBufferBytes) {}

CWaveInCapture::~CWaveInCapture() {
  // Joins the copy thread, which releases the device on its way out, before the sink is detached.
  Stop(true);
  sink_.Release();
  sink_.SetSink(nullptr);
  opened_ = false;
}

void CWaveInCapture::SetDevice(const WaveDeviceInfo* device) {
  if (device) device_ = *device;
}

bool CWaveInCapture::QueryFormat(const WAVEFORMATEX& format, MMRESULT* result) {
  *result = api_->Open(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY);
  return *result == MMSYSERR_NOERROR;
}

bool CWaveInCapture::Init() {
  if (opened_) return true;
  MMRESULT r;
  // The device's advertised formats are tried only if the default is refused, and the first one
  // accepted replaces wave_format_; if none is accepted, wave_format_ keeps the default and Init
  // fails.
  if (!QueryFormat(wave_format_, &r)) {
    bool found = false;
    for (const WaveFormatCandidate& c : WaveFormatCapsList(device_.formats)) {
      WAVEFORMATEX f = wave_format_;
      f.nSamplesPerSec = static_cast<DWORD>(c.sampleRate);
      f.nChannels = static_cast<WORD>(c.channels);
      f.wBitsPerSample = static_cast<WORD>(c.bitsPerSample);
      // A candidate of 48000 Hz, 1 channel and 16 bits gives a block align of 2 and a byte rate of
      // 96000.
      f.nBlockAlign = static_cast<WORD>(c.bitsPerSample * c.channels / 8);
      f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
      if (QueryFormat(f, &r)) {
        wave_format_ = f;
        found = true;
        break;
      }
      ZLOG(Warn) << "open wavein is failed:" << CWaveDevice::MmErrorText(r);
    }
    if (!found) {
      ZLOG(Warn) << "get wavein formats is failed";
      return false;
    }
  }
  format_.channels = wave_format_.nChannels;
  format_.sampleRate = static_cast<int32_t>(wave_format_.nSamplesPerSec);
  format_.bitsPerSample = wave_format_.wBitsPerSample;
  format_.blockAlign = wave_format_.nBlockAlign;
  format_.bytesPerSecond = static_cast<int32_t>(wave_format_.nAvgBytesPerSec);
  format_.sampleFormat = SampleFormatForBits(wave_format_.wBitsPerSample);
  opened_ = true;
  return true;
}

void CWaveInCapture::Start() {
  if (running_) return;
  if (copy_thread_.joinable()) copy_thread_.join();  // a capture that ended by itself
  stopping_ = false;
  device_closed_ = false;
  // Manual-reset and unsignaled: Open below needs the callback thread's id, which that thread
  // publishes just before it signals.
  callback_ready_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!callback_ready_) {
    ZLOG(Warn) << "wavein in the start, create thread is failed:" << GetLastError();
    return;
  }
  callback_thread_ = std::thread([this] { CallbackLoop(); });
  WaitForSingleObject(callback_ready_.get(), INFINITE);

  // CALLBACK_THREAD makes the driver post MM_WIM_DATA and MM_WIM_CLOSE to the callback thread's
  // queue.
  MMRESULT r = api_->Open(&handle_, WAVE_MAPPER, &wave_format_, callback_thread_id_.load(), 0, CALLBACK_THREAD);
  bool ok = r == MMSYSERR_NOERROR;
  if (!ok) {
    handle_ = nullptr;
    ZLOG(Warn) << "wavein in the start, open is failed:" << CWaveDevice::MmErrorText(r);
  }
  for (int i = 0; ok && i < kBufferCount; ++i) {
    WAVEHDR& h = headers_[i];
    h = WAVEHDR{};
    h.lpData = buffers_.data() + static_cast<size_t>(i) * kBufferBytes;
    h.dwBufferLength = kBufferBytes;
    if (api_->PrepareHeader(handle_, &h) != MMSYSERR_NOERROR || api_->AddBuffer(handle_, &h) != MMSYSERR_NOERROR) {
      ZLOG(Warn) << "wavein in the start, alloc buffer is failed:";
      ok = false;
    }
  }
  if (ok && (r = api_->Start(handle_)) != MMSYSERR_NOERROR) {
    ZLOG(Warn) << "wavein in the start, start is failed:" << CWaveDevice::MmErrorText(r);
    ok = false;
  }
  if (!ok) {
    ReleaseDevice();  // also ends the callback thread
    return;
  }
  // running_ is set only once the device records; last_data_ = -1 leaves the copy loop without a
  // reference time until data arrives.
  running_ = true;
  last_data_ = -1.0;
  copy_thread_ = std::thread([this] { CopyLoop(); });
}

void CWaveInCapture::Stop(bool wait) {
  // Only flips flags: the copy thread sees running_ false after its current pass, up to one 20 ms
  // period later, and releases the device itself; wait also joins it even when nothing was
  // running.
  if (running_) {
    stopping_ = true;
    running_ = false;
  }
  if (wait && copy_thread_.joinable()) copy_thread_.join();
}

void CWaveInCapture::CallbackLoop() {
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue exists before the driver posts
  callback_thread_id_ = GetCurrentThreadId();
  SetEvent(callback_ready_.get());
  // GetMessageW returns 0 for the WM_QUIT that ReleaseDevice posts and -1 on error, and either
  // ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == MM_WIM_DATA) {
      OnData(reinterpret_cast<WAVEHDR*>(msg.lParam));
    } else if (msg.message == MM_WIM_CLOSE) {
      device_closed_ = true;
      break;
    }
  }
  callback_thread_id_ = 0;
}

void CWaveInCapture::OnData(WAVEHDR* header) {
  if (!header || !handle_) return;
  // Unprepared before its data is read; a buffer without WHDR_DONE or with no bytes adds nothing
  // to the ring.
  api_->UnprepareHeader(handle_, header);
  if ((header->dwFlags & WHDR_DONE) && header->dwBytesRecorded > 0) {
    {
      std::lock_guard<CFastMutex> guard(lock_);
      ring_.Write(header->lpData, static_cast<int32_t>(header->dwBytesRecorded));
    }
    last_data_ = clock_->Now();
  }
  // Buffers that come back from the reset at the end stay with us.
  if (stopping_) return;
  header->dwBytesRecorded = 0;
  header->dwFlags = 0;
  api_->PrepareHeader(handle_, header);
  api_->AddBuffer(handle_, header);
}

void CWaveInCapture::PadSilence(double since, uint64_t* total, bool to_sink) {
  const double elapsed = clock_->Now() - since;
  // Expected bytes are elapsed clock time times the byte rate, cut to whole frames: rate 176400
  // and elapsed 1.0 give 176400, and a total of 170001 leaves 6399, cut to 6396 for a block align
  // of 4.
  const uint64_t expected = elapsed > 0 ? static_cast<uint64_t>(wave_format_.nAvgBytesPerSec * elapsed) : 0;
  if (expected <= *total) return;
  uint64_t gap = expected - *total;
  gap -= gap % wave_format_.nBlockAlign;
  if (to_sink) {
    sink_.Write(nullptr, static_cast<int>(gap), format_);
    *total = expected;
  } else {
    // Here the silence goes into copy_, and total grows once copy_ is written to the sink.
    if (copy_.Write(nullptr, static_cast<int32_t>(gap)) < 0) ZLOG(Warn) << "alloc error: swap write is failed";
    ZLOG(Info) << "W 补帧 " << gap / wave_format_.nBlockAlign;
  }
}

void CWaveInCapture::CopyLoop() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    ZLOG(Warn) << "init wavein capture thread  set properity is failed!!";
  const double start = clock_->Now();
  uint64_t total = 0;
  double reference = -1.0;
  bool notified = false;
  for (;;) {
    clock_->Sleep(kCopyPeriodMs);
    copy_.SetSize(0);
    int32_t taken = 0;
    {
      std::lock_guard<CFastMutex> guard(lock_);
      const int32_t n = ring_.Available();
      if (n > 0) {
        // The whole backlog moves under the lock in one read; if copy_ cannot grow, this pass
        // takes nothing and the ring keeps its data.
        if (copy_.Resize(n)) {
          taken = ring_.Read(copy_.GetData(), n);
          copy_.SetSize(taken);
        } else {
          ZLOG(Warn) << "alloc error: swap set size is failed";
        }
      }
    }
    // reference follows the newest buffer's timestamp only on passes that took data, so padding is
    // measured from the last real audio.
    if (taken > 0 && last_data_ > 0) reference = last_data_;
    if (reference > 0) PadSilence(reference, &total, false);
    const int32_t n = copy_.GetSize();
    if (n > 0) {
      sink_.Write(copy_.GetData(), n, format_);
      total += static_cast<uint64_t>(n);
    }
    // After the device closed, no data arrives, so each pass fills the sink with silence up to the
    // clock since start.
    if (notified) PadSilence(start, &total, true);
    // The exit check follows the writes, so the last pass's data still reaches the sink.
    if (!running_) break;
    if (device_closed_ && !notified) {
      notified = true;
      if (close_callback_) close_callback_();
    }
  }
  ReleaseDevice();
  sink_.Release();
}

void CWaveInCapture::ReleaseDevice() {
  // Set before Reset so that OnData does not queue again the buffers that Reset returns.
  stopping_ = true;
  if (handle_) {
    api_->Stop(handle_);
    api_->Reset(handle_);  // every queued buffer comes back before it is unprepared
  }
  const DWORD id = callback_thread_id_.load();
  if (id) PostThreadMessageW(id, WM_QUIT, 0, 0);
  // Joined before unpreparing, so no OnData runs while the headers are unprepared and the handle
  // is closed.
  if (callback_thread_.joinable()) callback_thread_.join();
  if (handle_) {
    for (WAVEHDR& h : headers_)
      if (h.dwFlags & WHDR_PREPARED) api_->UnprepareHeader(handle_, &h);
    api_->Close(handle_);
    handle_ = nullptr;
  }
  headers_ = {};
}

}  // namespace zarn::audio
