#pragma once
// The speaker side of the device tests: plays a source (the test sound or the
// microphone's blocks) through waveOut in ten 2048-byte buffers and reports
// the level of every refilled buffer.
//
// Threads: Start, Stop, SetSource run on the caller (the command engine's
// worker or the capture task thread); the playback thread refills buffers
// and calls the level callback; the waveOut callback only sets events.
// source_lock_ guards the source, which the playback thread reads.
#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "system-detect/detection_tool/IWaveOutData.h"

namespace zarn::detect {

class CAudioPlayWaveOut {
 public:
  using LevelCallback = void (*)(int level);
  enum SourceKind : int { kResourceSound = 2, kMicrophoneBlocks = 3 };
  static constexpr int kBuffers = 10;

  static CAudioPlayWaveOut& GetInstance();
  CAudioPlayWaveOut() = default;
  ~CAudioPlayWaveOut();
  CAudioPlayWaveOut(const CAudioPlayWaveOut&) = delete;
  CAudioPlayWaveOut& operator=(const CAudioPlayWaveOut&) = delete;

  void Init(WORD format_tag, DWORD rate, WORD bits, WORD channels);
  // Replaces the source (resource_id: the WAVE resource of kResourceSound).
  void SetSource(int kind, int resource_id = 0);
  // A test source (tests).
  void SetSource(std::unique_ptr<IWaveOutData> source);
  // Opens the device and starts playing; a running playback is stopped first.
  // A start without a callback keeps the earlier one. False when no source is
  // set or the device does not open.
  bool Start(UINT device, LevelCallback callback);
  void Stop();
  // Hands data to the source while playing; dropped otherwise.
  void Write(const char* bytes, size_t length);
  bool playing() const { return playing_; }

 private:
  static void CALLBACK OnWaveOut(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR);
  void PlayLoop();
  size_t Fill(int index);

  WAVEFORMATEX format_ = {};
  HWAVEOUT wave_out_ = nullptr;
  std::array<std::array<char, IWaveOutData::kBlock>, kBuffers> buffers_ = {};
  std::array<WAVEHDR, kBuffers> headers_ = {};
  std::atomic<LevelCallback> callback_{nullptr};
  std::array<UniqueHandle, kBuffers + 1> events_;  // the last one stops the thread
  std::atomic<bool> playing_{false};
  UINT device_ = WAVE_MAPPER;
  std::mutex source_lock_;
  std::unique_ptr<IWaveOutData> source_;
  OwnedThread thread_;
};

}  // namespace zarn::detect
