/*
 * Plays the test sound or the microphone's blocks. Start opens waveOut, fills and queues all ten
 * buffers from the source, and starts the playback thread. When a buffer finishes, its WOM_DONE
 * sets that buffer's event. PlayLoop waits on those events, refills the finished buffer from the
 * source, reports its level and queues it again. Stop signals the eleventh event, joins the
 * thread, then resets and closes the device. Init must run first, since it makes the events and
 * sets the format that Start opens with.
 */
#include "system-detect/detection_tool/CAudioPlayWaveOut.h"

#include "system-detect/detection_tool/AudioLevel.h"
#include "system-detect/detection_tool/CWaveInData.h"
#include "system-detect/detection_tool/CWaveResData.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {

CAudioPlayWaveOut& CAudioPlayWaveOut::GetInstance() {
  static CAudioPlayWaveOut instance;
  return instance;
}

CAudioPlayWaveOut::~CAudioPlayWaveOut() { Stop(); }

void CAudioPlayWaveOut::Init(WORD format_tag, DWORD rate, WORD bits, WORD channels) {
  format_ = PcmFormat(format_tag, rate, bits, channels);
  buffers_ = {};
  // Events are made only once, so a later Init keeps the handles the loop waits on. They are
  // auto-reset, so each wake consumes its signal.
  for (UniqueHandle& e : events_)
    if (!e) e.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

void CAudioPlayWaveOut::SetSource(int kind, int resource_id) {
  switch (kind) {
    // Both kinds go through the locked overload, so a refill on the playback thread never sees a
    // half-swapped source.
    case kResourceSound: SetSource(std::make_unique<CWaveResData>(resource_id)); break;
    case kMicrophoneBlocks: SetSource(std::make_unique<CWaveInData>()); break;
    default: ZLOG(Warn) << "unknown sound source " << kind; break;
  }
}

void CAudioPlayWaveOut::SetSource(std::unique_ptr<IWaveOutData> source) {
  std::lock_guard<std::mutex> hold(source_lock_);
  source_ = std::move(source);
}

void CAudioPlayWaveOut::Write(const char* bytes, size_t length) {
  // Nothing reads while stopped (a speaker stop during a microphone test).
  if (!playing_) return;
  std::lock_guard<std::mutex> hold(source_lock_);
  if (source_) source_->Write(bytes, length);
}

size_t CAudioPlayWaveOut::Fill(int index) {
  std::lock_guard<std::mutex> hold(source_lock_);
  if (!source_) {
    // With no source, the buffer plays silence and 0 bytes are reported.
    buffers_[index].fill(0);
    return 0;
  }
  return source_->Read(buffers_[index].data());
}

bool CAudioPlayWaveOut::Start(UINT device, LevelCallback callback) {
  {
    std::lock_guard<std::mutex> hold(source_lock_);
    // Checked under the lock because the playback thread may be reading the source.
    if (!source_) return false;
  }
  // One device at a time over the one set of buffers.
  if (wave_out_ || thread_.Started()) Stop();
  if (callback) callback_ = callback;
  device_ = device;
  MMRESULT rc = waveOutOpen(&wave_out_, device, &format_, reinterpret_cast<DWORD_PTR>(OnWaveOut),
                            reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  if (rc != MMSYSERR_NOERROR) {
    ZLOG(Info) << "waveOutOpen failed on device " << device << ", error " << rc;
    wave_out_ = nullptr;
    return false;
  }
  playing_ = true;
  for (int i = 0; i < kBuffers; ++i) {
    headers_[i] = {};
    headers_[i].lpData = buffers_[i].data();
    headers_[i].dwBufferLength = IWaveOutData::kBlock;
    // dwUser holds the buffer's index, so OnWaveOut knows which event to set.
    headers_[i].dwUser = static_cast<DWORD_PTR>(i);
    headers_[i].dwBytesRecorded = static_cast<DWORD>(Fill(i));
    waveOutPrepareHeader(wave_out_, &headers_[i], sizeof(WAVEHDR));
    waveOutWrite(wave_out_, &headers_[i], sizeof(WAVEHDR));
  }
  // The thread starts only after all buffers are queued, so its first wait is on real output.
  if (!thread_.Started()) thread_.Start([this] { PlayLoop(); }, L"speaker test");
  return true;
}

void CALLBACK CAudioPlayWaveOut::OnWaveOut(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
  if (message != WOM_DONE || !header) return;
  auto* self = reinterpret_cast<CAudioPlayWaveOut*>(instance);
  const auto index = reinterpret_cast<WAVEHDR*>(header)->dwUser;
  // Anything outside 0..9 is ignored, so the stop event at index 10 is never set from here.
  if (index < kBuffers) SetEvent(self->events_[index].get());
}

void CAudioPlayWaveOut::PlayLoop() {
  HANDLE waits[kBuffers + 1];
  // Slot 10 is the stop event, so Stop can wake a wait that no buffer would end.
  for (int i = 0; i <= kBuffers; ++i) waits[i] = events_[i].get();
  while (playing_) {
    // A device that went away ends the playback.
    if (waveOutOpen(nullptr, device_, &format_, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) {
      ZLOG(Info) << "speaker device " << device_ << " no longer plays the format";
      break;
    }
    DWORD which = WaitForMultipleObjects(kBuffers + 1, waits, FALSE, INFINITE);
    // Example: WAIT_OBJECT_0 + 3 refills buffer 3, while WAIT_OBJECT_0 + 10 (stop) or a failed
    // wait ends the loop.
    if (which < WAIT_OBJECT_0 || which >= WAIT_OBJECT_0 + kBuffers) break;
    const int i = static_cast<int>(which - WAIT_OBJECT_0);
    // Unprepared before refilling, because a prepared header must not be changed.
    waveOutUnprepareHeader(wave_out_, &headers_[i], sizeof(WAVEHDR));
    const size_t bytes = Fill(i);
    headers_[i].dwBytesRecorded = static_cast<DWORD>(bytes);
    // The callback is loaded once into a local, so a concurrent Start cannot swap it between the
    // test and the call. Example: 2048 bytes read gives 1024 samples measured.
    if (LevelCallback cb = callback_) cb(AudioLevel(reinterpret_cast<const int16_t*>(buffers_[i].data()), bytes / 2));
    // Flags left over from the last playback are cleared so the header can be prepared again.
    headers_[i].dwFlags = 0;
    headers_[i].dwBufferLength = IWaveOutData::kBlock;
    waveOutPrepareHeader(wave_out_, &headers_[i], sizeof(WAVEHDR));
    waveOutWrite(wave_out_, &headers_[i], sizeof(WAVEHDR));
  }
}

void CAudioPlayWaveOut::Stop() {
  // The stop event is set first, so a thread blocked in its INFINITE wait wakes and leaves the
  // loop.
  if (events_[kBuffers]) SetEvent(events_[kBuffers].get());
  playing_ = false;
  // Joined before the device is reset, so nothing refills or queues a header while the headers are
  // being unprepared.
  if (thread_.Started()) thread_.Join();
  if (wave_out_) {
    // Reset hands back every queued buffer, so all of them can be unprepared before closing.
    waveOutReset(wave_out_);
    for (WAVEHDR& h : headers_)
      if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(wave_out_, &h, sizeof(WAVEHDR));
    waveOutClose(wave_out_);
    wave_out_ = nullptr;
  }
  // Events are reset so that a WOM_DONE left over from this playback does not wake the next one
  // early.
  for (UniqueHandle& e : events_)
    if (e) ResetEvent(e.get());
  for (auto& b : buffers_) b.fill(0);
}

}  // namespace zarn::detect
