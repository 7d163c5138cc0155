#include "tests/apps/VideoRenderHost.h"

#include <gtest/gtest.h>

#include "tests/support/TestPaths.h"

using nlohmann::json;

namespace zarn::test {
namespace {

// The JSON of a received JSON frame; null for other frames.
json FrameJson(const testhost::Received& r) {
  if (r.frame.type != 2) return nullptr;
  json j = json::parse(r.frame.data, nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

// A notification's "info" is a JSON text of its own.
json NotificationInfo(const json& frame) {
  if (!frame.is_object() || frame.value("type", 0) != 3 || !frame.contains("info") || !frame["info"].is_string())
    return nullptr;
  json info = json::parse(frame["info"].get<std::string>(), nullptr, false);
  return info.is_discarded() ? json(nullptr) : info;
}

}  // namespace

VideoRenderHost::VideoRenderHost(std::wstring program)
    : program_(std::move(program)), temp_(MakeTempDir(L"video-render")) {}

VideoRenderHost::~VideoRenderHost() {
  host_.Stop();
  DWORD code;
  if (!host_.WaitExit(15000, &code)) host_.KillWorker();
  RemoveTree(temp_);
}

bool VideoRenderHost::Start(const std::wstring& args, const std::map<std::string, std::string>& env) {
  testhost::HostOptions o;
  o.worker = BinDir() + program_;
  o.worker_args = args;
  o.env = {{"zarn-device-id", "dev-e2e"}, {"zarn-temp-dir", Narrow(temp_)}, {"zarn-current-dir", Narrow(BinDir())}};
  for (const auto& [name, value] : env) o.env[name] = value;
  if (!host_.Start(o)) {
    ADD_FAILURE() << host_.LastError();
    return false;
  }
  if (!host_.WaitConnected(20000)) {
    ADD_FAILURE() << "the program did not connect";
    return false;
  }
  if (host_.WaitFor([](const testhost::Received& r) { return r.frame.type == 0; }, 20000) < 0) {
    ADD_FAILURE() << "no hello from the program";
    return false;
  }
  return true;
}

json VideoRenderHost::Request(const std::string& uuid, const std::string& module, const std::string& action,
                              const json& info, int type) {
  return {{"version", "1.0.0"}, {"type", type}, {"uuid", uuid}, {"module", module}, {"action", action}, {"info", info}};
}

bool VideoRenderHost::Send(const json& message, const std::string& from) {
  return host_.SendJson(from, "zarn-video-render", message.dump());
}

json VideoRenderHost::Call(const std::string& uuid, const std::string& module, const std::string& action,
                           const json& info, DWORD timeout_ms) {
  size_t from = host_.Frames().size();
  if (!Send(Request(uuid, module, action, info))) return nullptr;
  return WaitReply(uuid, timeout_ms, from);
}

json VideoRenderHost::WaitReply(const std::string& uuid, DWORD timeout_ms, size_t from) {
  int i = host_.WaitFor(
      [&](const testhost::Received& r) {
        json j = FrameJson(r);
        return j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == uuid;
      },
      timeout_ms, from);
  if (i < 0) return nullptr;
  return FrameJson(host_.Frames()[static_cast<size_t>(i)]);
}

int VideoRenderHost::CountReplies(const std::string& uuid) {
  int n = 0;
  for (const auto& r : host_.Frames()) {
    json j = FrameJson(r);
    if (j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == uuid) ++n;
  }
  return n;
}

json VideoRenderHost::WaitNotification(const std::string& message_type, DWORD timeout_ms) {
  int i = host_.WaitFor(
      [&](const testhost::Received& r) {
        json info = NotificationInfo(FrameJson(r));
        return info.is_object() && info.value("messageType", "") == message_type;
      },
      timeout_ms);
  if (i < 0) return nullptr;
  return NotificationInfo(FrameJson(host_.Frames()[static_cast<size_t>(i)]));
}

std::vector<json> VideoRenderHost::Notifications(const std::string& message_type) {
  std::vector<json> found;
  for (const auto& r : host_.Frames()) {
    json info = NotificationInfo(FrameJson(r));
    if (info.is_object() && info.value("messageType", "") == message_type) found.push_back(info);
  }
  return found;
}

std::vector<std::string> VideoRenderHost::NotificationTypes() {
  std::vector<std::string> types;
  for (const auto& r : host_.Frames()) {
    json info = NotificationInfo(FrameJson(r));
    if (info.is_object()) types.push_back(info.value("messageType", ""));
  }
  return types;
}

bool VideoRenderHost::WaitExit(DWORD timeout_ms, DWORD* code) { return host_.WaitExit(timeout_ms, code); }

std::string VideoRenderHost::LogsDir() const { return Narrow(temp_) + "logs\\zarn-video-render\\"; }

std::vector<std::string> VideoRenderHost::LogFiles() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Widen(LogsDir() + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(Narrow(fd.cFileName));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

std::string VideoRenderHost::LogText() const {
  std::string text;
  for (const std::string& name : LogFiles()) text += ReadFileBytes(Widen(LogsDir() + name));
  return text;
}

bool VideoRenderHost::WaitLog(const std::string& text, DWORD timeout_ms) const {
  DWORD start = GetTickCount();
  do {
    if (LogText().find(text) != std::string::npos) return true;
    Sleep(20);
  } while (GetTickCount() - start < timeout_ms);
  return false;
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
