#pragma once
// Plays the host against a worker program: starts it with its own temp
// folder (or a given one), sends requests, waits for replies and
// notifications, and reads the program's log folder.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/testhost/TestHost.h"

namespace zarn::test {

class WorkerHost {
 public:
  // program: file name in the build's bin folder (or a full path elsewhere); service: the program's own
  // service name (frames go to it; its logs lie in <temp>logs\<service>\).
  // temp: the host's temp folder (ending with '\'); empty: a new one, removed at the end.
  WorkerHost(std::wstring program, std::string service, std::wstring temp = L"");
  ~WorkerHost();
  WorkerHost(const WorkerHost&) = delete;
  WorkerHost& operator=(const WorkerHost&) = delete;

  // Starts the program and waits for its hello. False (with a gtest failure) on error.
  // env: further variables on top of the host's (e.g. a stand-in SDK's scenario).
  bool Start(const std::wstring& args = L"", const std::map<std::string, std::string>& env = {});

  static nlohmann::json Request(const std::string& uuid, const std::string& module, const std::string& action,
                                const nlohmann::json& info = nlohmann::json::object(), int type = 1);
  bool Send(const nlohmann::json& message, const std::string& from = "zarn-webapp");
  // Sends a request and waits for its first reply; null on time-out.
  nlohmann::json Call(const std::string& uuid, const std::string& module, const std::string& action,
                      const nlohmann::json& info = nlohmann::json::object(), DWORD timeout_ms = 10000,
                      const std::string& from = "zarn-webapp");
  // The first reply (type 2) with that uuid at or after frame index from; null on time-out.
  nlohmann::json WaitReply(const std::string& uuid, DWORD timeout_ms = 10000, size_t from = 0);
  // The n-th (from 0) reply with that uuid; null on time-out.
  nlohmann::json WaitNthReply(const std::string& uuid, int n, DWORD timeout_ms = 10000);
  int CountReplies(const std::string& uuid);
  // Parsed "info" texts of the notifications received so far (in order), and a wait for one that matches.
  std::vector<nlohmann::json> NotificationInfos();
  nlohmann::json WaitNotificationInfo(const std::function<bool(const nlohmann::json&)>& match,
                                      DWORD timeout_ms = 10000);

  bool WaitExit(DWORD timeout_ms, DWORD* code = nullptr) { return host_.WaitExit(timeout_ms, code); }
  testhost::TestHost& host() { return host_; }

  std::string LogsDir() const;  // UTF-8, ending with '\'
  std::vector<std::string> LogFiles() const;
  std::string LogText() const;
  bool WaitLog(const std::string& text, DWORD timeout_ms = 10000) const;
  const std::wstring& temp() const { return temp_; }

  // The JSON of a received JSON frame; null for other frames.
  static nlohmann::json FrameJson(const testhost::Received& r);

 private:
  std::wstring program_;
  std::string service_;
  std::wstring temp_;
  bool own_temp_;
  testhost::TestHost host_;
};

}  // namespace zarn::test
