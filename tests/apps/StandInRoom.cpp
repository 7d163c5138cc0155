#include "tests/apps/StandInRoom.h"

namespace zarn::test {

nlohmann::json StandInRoom::Call(const std::string& uuid, const std::string& module, const std::string& action,
                                 const nlohmann::json& info) {
  nlohmann::json reply = vr.Call(uuid, module, action, info);
  // A reply that is not a JSON object yields null.
  return reply.is_object() ? reply["status"] : nlohmann::json(nullptr);
}

std::vector<nlohmann::json> StandInRoom::WaitNotifications(const std::string& type, size_t n, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (vr.Notifications(type).size() < n && GetTickCount() - start < timeout_ms) Sleep(20);
  return vr.Notifications(type);
}

bool StandInRoom::Exit() {
  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  // Starts nonzero, so an exit code that was never set cannot pass as success.
  DWORD code = 99;
  return vr.WaitExit(15000, &code) && code == 0;
}

}  // namespace zarn::test
