#pragma once
// Plays the host against zarn-video-render (or a test build of it): starts the
// program with its own temp folder, sends requests and notifications, waits
// for replies and notifications, reads the program's log and finds its window.
#include <windows.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/testhost/TestHost.h"

namespace zarn::test {

class VideoRenderHost {
 public:
  // program: file name in the build's bin folder.
  explicit VideoRenderHost(std::wstring program = L"zarn-video-render.exe");
  ~VideoRenderHost();

  // Starts the program and waits for its hello. False (with a gtest failure) on error.
  // env: further variables on top of the host's (e.g. a stand-in SDK's scenario).
  bool Start(const std::wstring& args = L"", const std::map<std::string, std::string>& env = {});

  static nlohmann::json Request(const std::string& uuid, const std::string& module, const std::string& action,
                                const nlohmann::json& info = nlohmann::json::object(), int type = 1);
  bool Send(const nlohmann::json& message, const std::string& from = "zarn-webapp");
  // Sends a request and waits for its reply; null on time-out.
  nlohmann::json Call(const std::string& uuid, const std::string& module, const std::string& action,
                      const nlohmann::json& info = nlohmann::json::object(), DWORD timeout_ms = 10000);
  // The first reply (type 2) with that uuid at or after frame index from; null on time-out.
  nlohmann::json WaitReply(const std::string& uuid, DWORD timeout_ms = 10000, size_t from = 0);
  // Replies with that uuid received so far.
  int CountReplies(const std::string& uuid);
  // The "info" of the first notification with that messageType; null on time-out.
  nlohmann::json WaitNotification(const std::string& message_type, DWORD timeout_ms = 10000);
  // "messageType" of every notification received so far, in order.
  std::vector<std::string> NotificationTypes();

  bool WaitExit(DWORD timeout_ms, DWORD* code);
  void ClosePipe() { host_.ClosePipe(); }
  testhost::TestHost& host() { return host_; }

  // <temp>\logs\zarn-video-render\ (UTF-8).
  std::string LogsDir() const;
  // Names of the files in the logs folder.
  std::vector<std::string> LogFiles() const;
  // Everything the program logged so far (all files of the logs folder).
  std::string LogText() const;
  // Every notification's "info" with that messageType received so far.
  std::vector<nlohmann::json> Notifications(const std::string& message_type);
  // Waits until the log holds text.
  bool WaitLog(const std::string& text, DWORD timeout_ms = 10000) const;
  const std::wstring& temp() const { return temp_; }

  // The program's main window (class "RUK-WIN" of its process).
  HWND FindMainWindow() const { return FindWindowOf(host_.worker_pid()); }
  static HWND FindWindowOf(DWORD pid);

 private:
  std::wstring program_;
  std::wstring temp_;
  testhost::TestHost host_;
};

}  // namespace zarn::test
