#pragma once
// Plays the host against zarn-video-render (or a test build of it): the
// worker host of tests/support, plus the program's notifications (by
// "messageType") and its window.
#include <windows.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/WorkerHost.h"

namespace zarn::test {

class VideoRenderHost : public WorkerHost {
 public:
  // program: file name in the build's bin folder; temp: the host's temp
  // folder (ending with '\'), empty for a new one removed at the end.
  explicit VideoRenderHost(std::wstring program = L"zarn-video-render.exe", std::wstring temp = L"");

  // The "info" of the first notification with that messageType; null on time-out.
  nlohmann::json WaitNotification(const std::string& message_type, DWORD timeout_ms = 10000);
  // "messageType" of every notification received so far, in order.
  std::vector<std::string> NotificationTypes();
  // Every notification's "info" with that messageType received so far.
  std::vector<nlohmann::json> Notifications(const std::string& message_type);

  void ClosePipe() { host().ClosePipe(); }

  // The program's main window (class "RUK-WIN" of its process).
  HWND FindMainWindow() { return FindWindowOf(host().worker_pid()); }
  static HWND FindWindowOf(DWORD pid);
};

}  // namespace zarn::test
