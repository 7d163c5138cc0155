/*
 * Runs the microphone half of the device tests. StartTest and StopTest each post a step to the
 * task thread and wait for its answer, so opening, every filled buffer and closing happen on that
 * one thread, in order. Open queues ten buffers with waveIn and starts the player on the
 * microphone-block source. The level of each full buffer goes to the callback and its bytes go to
 * the player, then the buffer is queued again. Init must come before a test, since it sets the
 * format and starts the task thread.
 */
#include "system-detect/detection_tool/CAudioCaptureWaveIn.h"

#include <future>

#include "system-detect/detection_tool/AudioLevel.h"
#include "system-detect/detection_tool/CAudioPlayWaveOut.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {

CAudioCaptureWaveIn& CAudioCaptureWaveIn::GetInstance() {
  static CAudioCaptureWaveIn instance;
  return instance;
}

// The player is made first, so it is destroyed after the capture that stops it.
CAudioCaptureWaveIn::CAudioCaptureWaveIn() { CAudioPlayWaveOut::GetInstance(); }

CAudioCaptureWaveIn::~CAudioCaptureWaveIn() {
  // Close is posted as a task rather than called here, so wave_in_ is only touched on the task
  // thread.
  tasks_.Post([this] { Close(); });
  tasks_.Stop();
}

void CAudioCaptureWaveIn::Init(WORD format_tag, DWORD rate, WORD bits, WORD channels) {
  format_ = PcmFormat(format_tag, rate, bits, channels);
  buffers_ = {};
  tasks_.Start();
  CAudioPlayWaveOut::GetInstance().Init(format_tag, rate, bits, channels);
}

bool CAudioCaptureWaveIn::RunStep(const std::function<bool()>& step) {
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> result = done->get_future();
  // When the post is refused, the step never runs, so the caller gets false instead of waiting on
  // a result that never comes.
  if (!tasks_.Post([step, done] { done->set_value(step()); })) return false;
  return result.get();
}

bool CAudioCaptureWaveIn::StartTest(UINT microphone, UINT speaker, LevelCallback callback) {
  return RunStep([=] {
    // One capture at a time over the one set of buffers.
    if (wave_in_) Close();
    return Open(microphone, speaker, callback);
  });
}

void CAudioCaptureWaveIn::StopTest() {
  RunStep([this] {
    Close();
    return true;
  });
}

bool CAudioCaptureWaveIn::Open(UINT microphone, UINT speaker, LevelCallback callback) {
  callback_ = callback;
  // this travels as the instance value, so the static callback can find the object.
  MMRESULT rc = waveInOpen(&wave_in_, microphone, &format_, reinterpret_cast<DWORD_PTR>(OnWaveIn),
                           reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  if (rc != MMSYSERR_NOERROR) {
    ZLOG(Info) << "waveInOpen failed on device " << microphone << ", error " << rc;
    wave_in_ = nullptr;
    return false;
  }
  for (int i = 0; i < kBuffers; ++i) {
    headers_[i] = {};
    headers_[i].lpData = buffers_[i].data();
    headers_[i].dwBufferLength = IWaveOutData::kBlock;
    // All ten buffers are prepared and queued before waveInStart, so the device has them all to
    // fill once recording begins.
    waveInPrepareHeader(wave_in_, &headers_[i], sizeof(WAVEHDR));
    waveInAddBuffer(wave_in_, &headers_[i], sizeof(WAVEHDR));
  }
  waveInStart(wave_in_);
  CAudioPlayWaveOut& player = CAudioPlayWaveOut::GetInstance();
  player.SetSource(CAudioPlayWaveOut::kMicrophoneBlocks);
  // A speaker that does not open does not fail the test: levels still reach the callback, and
  // Write drops the blocks while the player is not playing.
  if (!player.Start(speaker, nullptr)) ZLOG(Info) << "the microphone test plays back on no speaker";
  return true;
}

void CALLBACK CAudioCaptureWaveIn::OnWaveIn(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR header,
                                            DWORD_PTR) {
  // Only filled-buffer messages are handled; open and close messages are ignored.
  if (message != WIM_DATA || !header) return;
  auto* self = reinterpret_cast<CAudioCaptureWaveIn*>(instance);
  auto* h = reinterpret_cast<WAVEHDR*>(header);
  // Calling waveIn functions from inside this callback is not allowed, so the work moves to the
  // task thread. The device handle is captured so that a message from an earlier device can be
  // told apart from one of the current device.
  self->tasks_.Post([self, device, h] {
    // Buffers of a device closed since are not touched again.
    if (self->wave_in_ == device) self->OnData(h);
  });
}

void CAudioCaptureWaveIn::OnData(WAVEHDR* header) {
  // A partly filled buffer is skipped; a full 2048-byte block holds 1024 16-bit samples.
  if (header->dwBytesRecorded != IWaveOutData::kBlock) return;
  if (callback_) {
    const int level = AudioLevel(reinterpret_cast<const int16_t*>(header->lpData), IWaveOutData::kBlock / 2);
    CAudioPlayWaveOut::GetInstance().Write(header->lpData, IWaveOutData::kBlock);
    callback_(level);
  }
  // Queuing the buffer again keeps all ten cycling through the device.
  waveInPrepareHeader(wave_in_, header, sizeof(WAVEHDR));
  waveInAddBuffer(wave_in_, header, sizeof(WAVEHDR));
}

void CAudioCaptureWaveIn::Close() {
  if (!wave_in_) return;
  waveInStop(wave_in_);
  // Reset hands every queued buffer back, so none is still the device's when unprepared.
  waveInReset(wave_in_);
  for (WAVEHDR& h : headers_)
    if (h.dwFlags & WHDR_PREPARED) waveInUnprepareHeader(wave_in_, &h, sizeof(WAVEHDR));
  waveInClose(wave_in_);
  wave_in_ = nullptr;
  buffers_ = {};
  // Stopping the player also ends the playback of this capture's blocks.
  CAudioPlayWaveOut::GetInstance().Stop();
}

}  // namespace zarn::detect
