#pragma once
// The recorder's main window: owns the recording controller, carries the
// hidden test panel, turns host commands into controller calls, rotates the
// log at each recording start and hands device changes to the UI thread.
//
// Threads: the UI thread runs the window, the panel and every call of the
// controller: the host link's worker runs OnHostMessage and hands its start
// and stop to the UI thread (a sent message), so the controller and its COM
// objects live on one thread. The controller's timer thread calls
// PostDeviceChange, which only posts. The panel's check boxes are mirrored
// into atomics on the UI thread, so the worker reads them without sending.
#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Util/ComPtr.h"
#include "audio-recorder/apps/capture/AudioWindow.h"
#include "audio-recorder/apps/capture/CaptureApp.h"

namespace zarn::audio {

class CaptureWindow : public AudioWindow {
 public:
  static constexpr UINT kDeviceChangeMessage = WM_USER + 10;
  static constexpr UINT kRunOnUiMessage = WM_USER + 11;  // lParam: a std::function<void()>*
  static constexpr const char* kVersion = "1.7.4";

  // The panel's check boxes, in creation order.
  enum Check : int {
    kNoMicCapture = 0,
    kNoSpeakerCapture,
    kNoMicEncoder,
    kNoSpeakerEncoder,
    kMicWaveIn,
    kSingleFile,
    kMono,
    kWavFile,
    kSplitMp3,
    kCheckCount,
  };

  // make_devices: empty for the machine's (test builds hand in their own).
  explicit CaptureWindow(CaptureDevicesFactory make_devices = nullptr);
  ~CaptureWindow() override;

  int OnConsoleCommand(const std::string& command) override;
  int OnWindowCommand(MessageContent* message) override;
  int OnHostMessage(MessageContent* message) override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  void PostDeviceChange(bool is_microphone, bool wave_in);
  void StartFromPath(const std::string& path, const std::string& uuid);
  static void MoveLogFile(const std::string& source, const std::string& destination);
  static bool ParseJson(const char* text, nlohmann::json* out);
  void InitOptions();
  void SetStartInfo(const std::string& log_path) { log_path_ = log_path; }
  // The logs folder of the program ("...\logs\zarn-audio-recorder\").
  static std::string LogsFolder();
  // The log of a recording started with this ANSI path.
  static std::string RecordingLogPath(const std::string& logs_folder, const std::string& ansi_path);

  CaptureApp& app() { return *app_; }

 private:
  void CreatePanel();
  // Runs work on the UI thread and waits for it (at once when already there or without a window).
  void RunOnUiThread(std::function<void()> work);
  bool Checked(Check which) const { return checks_[which].load(); }

  ScopedCoInit com_{COINIT_APARTMENTTHREADED};  // first in, last out
  HWND start_button_ = nullptr;
  HWND stop_button_ = nullptr;
  std::array<HWND, kCheckCount> check_boxes_ = {};
  std::array<std::atomic<bool>, kCheckCount> checks_ = {};
  nlohmann::json options_ = nlohmann::json::object();
  std::unique_ptr<CaptureApp> app_;
  std::string creation_time_;
  std::string log_path_;
  std::atomic<HWND> posting_window_{nullptr};
};

}  // namespace zarn::audio
