#include "tests/apps/VideoRenderHost.h"

using nlohmann::json;

namespace zarn::test {

VideoRenderHost::VideoRenderHost(std::wstring program, std::wstring temp)
    : WorkerHost(std::move(program), "zarn-video-render", std::move(temp)) {}

json VideoRenderHost::WaitNotification(const std::string& message_type, DWORD timeout_ms) {
  return WaitNotificationInfo(
      [&](const json& info) { return info.is_object() && info.value("messageType", "") == message_type; }, timeout_ms);
}

std::vector<json> VideoRenderHost::Notifications(const std::string& message_type) {
  std::vector<json> found;
  for (const json& info : NotificationInfos())
    if (info.is_object() && info.value("messageType", "") == message_type) found.push_back(info);
  return found;
}

std::vector<std::string> VideoRenderHost::NotificationTypes() {
  std::vector<std::string> types;
  for (const json& info : NotificationInfos())
    if (info.is_object()) types.push_back(info.value("messageType", ""));
  return types;
}

HWND VideoRenderHost::FindWindowOf(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search = {pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        char name[64] = {};
        GetClassNameA(w, name, sizeof(name));
        if (pid == s->pid && std::string(name) == "RUK-WIN") {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace zarn::test
