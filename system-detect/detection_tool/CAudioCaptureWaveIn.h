#pragma once
// The microphone side of the device tests: records the microphone through
// waveIn in ten 2048-byte buffers, reports the level of every full buffer and
// hands it to the player, which plays it back on the chosen speaker.
//
// Threads: every capture step (start, each waveIn message, stop) runs on the
// task thread, in order; StartTest and StopTest wait for their step. The
// waveIn callback only posts.
#include <windows.h>

#include <mmsystem.h>

#include <array>

#include "system-detect/detection_tool/IWaveOutData.h"
#include "zarn-utils-tool-win-c/TaskThread.h"

namespace zarn::detect {

class CAudioCaptureWaveIn {
 public:
  using LevelCallback = void (*)(int level);
  static constexpr int kBuffers = 10;

  static CAudioCaptureWaveIn& GetInstance();
  CAudioCaptureWaveIn();
  ~CAudioCaptureWaveIn();
  CAudioCaptureWaveIn(const CAudioCaptureWaveIn&) = delete;
  CAudioCaptureWaveIn& operator=(const CAudioCaptureWaveIn&) = delete;

  // Also sets the player up with the same format.
  void Init(WORD format_tag, DWORD rate, WORD bits, WORD channels);
  // A test that runs is stopped first. False when the microphone does not open.
  bool StartTest(UINT microphone, UINT speaker, LevelCallback callback);
  void StopTest();
  bool running() const { return wave_in_ != nullptr; }

 private:
  static void CALLBACK OnWaveIn(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR);
  bool Open(UINT microphone, UINT speaker, LevelCallback callback);
  void OnData(WAVEHDR* header);
  void Close();
  // Runs the step on the task thread and waits for it.
  bool RunStep(const std::function<bool()>& step);

  WAVEFORMATEX format_ = {};
  HWAVEIN wave_in_ = nullptr;  // task thread only
  std::array<std::array<char, IWaveOutData::kBlock>, kBuffers> buffers_ = {};
  std::array<WAVEHDR, kBuffers> headers_ = {};
  LevelCallback callback_ = nullptr;
  utils::TaskThread tasks_{utils::TaskThread::kDrain};
};

}  // namespace zarn::detect
