/*
 * Drives a capture through IWaveInApi the way a waveIn driver would, with one mutex over all of
 * its state. Open with WAVE_FORMAT_QUERY only records the format in queries_; a real Open stores
 * the callback as the thread to post to and hands out this object as the handle. AddBuffer queues
 * headers. Deliver, or Reset for every queued header, pops the front header, marks it done and
 * posts MM_WIM_DATA with it, so buffers come back in the order they were added. Reset sets reset_
 * for good; after it, every AddBuffer is counted and every successful unprepare is logged.
 */
#pragma once
// A waveIn driver played by the test: it queues the capture's buffers, fills
// them when the test says so (posting MM_WIM_DATA to the callback thread as
// winmm does), returns them on reset, can close the device by itself, and
// records every call in order.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio-recorder/AudioCapture/IWaveInApi.h"

namespace zarn::audio::test {

class FakeWaveIn : public IWaveInApi {
 public:
  struct Format {
    DWORD rate;
    WORD channels, bits;
  };
  // Exact rate, channel and bit triples that an Open must match. By default only 44100 Hz, 2
  // channels, 16 bits is accepted.
  std::vector<Format> accepted = {{44100, 2, 16}};
  UINT devices = 1;
  // Reported as dwFormats in the device caps; 0 unless the test sets it.
  DWORD device_formats = 0;

  UINT InGetNumDevs() override { return devices; }
  MMRESULT InGetDevCaps(UINT id, WAVEINCAPSW* caps) override {
    if (id >= devices) return MMSYSERR_BADDEVICEID;
    *caps = WAVEINCAPSW{};
    wcscpy(caps->szPname, L"Fake In");
    caps->wChannels = 2;
    caps->dwFormats = device_formats;
    return MMSYSERR_NOERROR;
  }
  UINT OutGetNumDevs() override { return 0; }
  MMRESULT OutGetDevCaps(UINT, WAVEOUTCAPSW*) override { return MMSYSERR_BADDEVICEID; }

  MMRESULT Open(HWAVEIN* handle, UINT, const WAVEFORMATEX* f, DWORD_PTR callback, DWORD_PTR, DWORD flags) override {
    const bool ok = std::any_of(accepted.begin(), accepted.end(), [&](const Format& a) {
      return a.rate == f->nSamplesPerSec && a.channels == f->nChannels && a.bits == f->wBitsPerSample;
    });
    std::lock_guard<std::mutex> lock(mutex_);
    // A query is recorded whether it is accepted or not, and it leaves calls_, the thread and the
    // handle untouched.
    if (flags & WAVE_FORMAT_QUERY) {
      queries_.push_back(*f);
      return ok ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    if (!ok) return WAVERR_BADFORMAT;
    // The callback value is taken as a thread id, the target of every posted message.
    thread_ = static_cast<DWORD>(callback);
    *handle = reinterpret_cast<HWAVEIN>(this);
    Log("open");
    return MMSYSERR_NOERROR;
  }
  MMRESULT PrepareHeader(HWAVEIN, WAVEHDR* h) override {
    std::lock_guard<std::mutex> lock(mutex_);
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT UnprepareHeader(HWAVEIN, WAVEHDR* h) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A header that is still queued is refused with WAVERR_STILLPLAYING and counted, and it keeps
    // its prepared flag.
    if (std::find(queue_.begin(), queue_.end(), h) != queue_.end()) {
      ++unprepare_while_queued_;
      return WAVERR_STILLPLAYING;
    }
    h->dwFlags &= ~WHDR_PREPARED;
    // Logged only after a Reset, so calls() can show whether unprepare followed reset.
    if (reset_) Log("unprepare");
    return MMSYSERR_NOERROR;
  }
  MMRESULT AddBuffer(HWAVEIN, WAVEHDR* h) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // reset_ never clears, so every AddBuffer after the first Reset counts here.
    if (reset_) ++added_after_reset_;
    h->dwFlags &= ~WHDR_DONE;
    h->dwFlags |= WHDR_INQUEUE;
    queue_.push_back(h);
    return MMSYSERR_NOERROR;
  }
  MMRESULT Start(HWAVEIN) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Log("start");
    return MMSYSERR_NOERROR;
  }
  MMRESULT Stop(HWAVEIN) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Log("stop");
    return MMSYSERR_NOERROR;
  }
  MMRESULT Reset(HWAVEIN) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Log("reset");
    reset_ = true;
    while (!queue_.empty()) ReturnFront(0);
    return MMSYSERR_NOERROR;
  }
  MMRESULT Close(HWAVEIN) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Log("close");
    return MMSYSERR_NOERROR;
  }

  // Fills the oldest queued buffer with `recorded` bytes of `value` (the rest
  // of the buffer with `stale`) and hands it back. False when none is queued.
  bool Deliver(DWORD recorded, uint8_t value, uint8_t stale = 0x77) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    WAVEHDR* h = queue_.front();
    // Stale bytes fill the whole buffer first and value then overwrites the recorded part. For
    // example, recording 100 bytes of a 400-byte buffer leaves 100 bytes of value followed by 300
    // bytes of stale.
    std::fill(h->lpData, h->lpData + h->dwBufferLength, static_cast<char>(stale));
    std::fill(h->lpData, h->lpData + recorded, static_cast<char>(value));
    ReturnFront(recorded);
    return true;
  }
  // The driver closes the device by itself (unplugged).
  void CloseByDriver() { PostThreadMessageW(thread_, MM_WIM_CLOSE, 0, 0); }

  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int added_after_reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    return added_after_reset_;
  }
  int unprepare_while_queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unprepare_while_queued_;
  }
  std::vector<WAVEFORMATEX> queries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
  }

 private:
  // Called only with mutex_ already held.
  void Log(const char* call) { calls_.push_back(call); }
  void ReturnFront(DWORD recorded) {
    WAVEHDR* h = queue_.front();
    queue_.pop_front();
    h->dwBytesRecorded = recorded;
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    // wParam carries the handle given out at Open and lParam the header, the layout MM_WIM_DATA
    // uses.
    PostThreadMessageW(thread_, MM_WIM_DATA, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(h));
  }

  std::mutex mutex_;
  // Set by the last successful Open; Open with a query does not change it.
  DWORD thread_ = 0;
  std::deque<WAVEHDR*> queue_;
  std::vector<std::string> calls_;
  std::vector<WAVEFORMATEX> queries_;
  bool reset_ = false;
  int added_after_reset_ = 0;
  int unprepare_while_queued_ = 0;
};

}  // namespace zarn::audio::test
