#pragma once
// zarn-video-render through the test host over a stand-in SDK: the program and
// the stand-in's scenario and journal, in one temp folder.
#include <windows.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"

namespace zarn::test {

class StandInRoom {
 public:
  explicit StandInRoom(const nlohmann::json& scenario) : session(vr.temp(), scenario) {}

  bool Start() { return vr.Start(L"", session.Environment()); }
  // The reply's "status"; null without a reply.
  nlohmann::json Call(const std::string& uuid, const std::string& module, const std::string& action,
                      const nlohmann::json& info);
  // Waits until n notifications of that type have come; all of them.
  std::vector<nlohmann::json> WaitNotifications(const std::string& type, size_t n, DWORD timeout_ms = 10000);
  // Asks the program to exit; true when it ended with code 0.
  bool Exit();

  VideoRenderHost vr;
  StandInSession session;
};

}  // namespace zarn::test
