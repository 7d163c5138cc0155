/*
 * Plays the host to a worker program through testhost::TestHost. Start launches it with device id,
 * temp folder and current folder variables, then waits for the connection and a frame of type 0.
 * Requests go to the service name as JSON with type 1. Replies carry type 2 and the request's
 * uuid, and notifications carry type 3 with their info as JSON text. Waits scan the host's
 * received frames, whose indices serve as starting points. The log helpers read the files in
 * <temp>logs\<service>\.
 */
#include "tests/support/WorkerHost.h"

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;

namespace zarn::test {
namespace {

json ParseText(const json& value) {
  // Notification info arrives as a string holding JSON; a non-string or invalid JSON becomes null,
  // and match functions then see null.
  if (!value.is_string()) return nullptr;
  json j = json::parse(value.get<std::string>(), nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

bool IsReplyTo(const json& j, const std::string& uuid) {
  // value() with defaults makes a frame lacking type or uuid count as no reply.
  return j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == uuid;
}

}  // namespace

WorkerHost::WorkerHost(std::wstring program, std::string service, std::wstring temp)
    : program_(std::move(program)),
      service_(std::move(service)),
      temp_(temp.empty() ? MakeTempDir(Widen(service_)) : temp),
      own_temp_(temp.empty()) {}

WorkerHost::~WorkerHost() {
  host_.Stop();
  DWORD code;
  // The worker gets 15 s to exit after Stop before it is killed, and only then is its folder
  // removed.
  if (!host_.WaitExit(15000, &code)) host_.KillWorker();
  if (own_temp_) RemoveTree(temp_);
}

bool WorkerHost::Start(const std::wstring& args, const std::map<std::string, std::string>& env) {
  testhost::HostOptions o;
  // A name with no backslash is looked up in the test program's folder.
  o.worker = program_.find(L'\\') != std::wstring::npos ? program_ : BinDir() + program_;
  o.worker_args = args;
  o.env = {{"zarn-device-id", "dev-e2e"}, {"zarn-temp-dir", Narrow(temp_)}, {"zarn-current-dir", Narrow(BinDir())}};
  // Caller variables are set last, so they override the three defaults of the same name.
  for (const auto& [name, value] : env) o.env[name] = value;
  if (!host_.Start(o)) {
    ADD_FAILURE() << host_.LastError();
    return false;
  }
  if (!host_.WaitConnected(20000)) {
    ADD_FAILURE() << "the program did not connect";
    return false;
  }
  // A frame of type 0 counts as the program's hello.
  if (host_.WaitFor([](const testhost::Received& r) { return r.frame.type == 0; }, 20000) < 0) {
    ADD_FAILURE() << "no hello from the program";
    return false;
  }
  return true;
}

json WorkerHost::FrameJson(const testhost::Received& r) {
  // Type 2 frames carry JSON text; bad text gives null instead of an exception.
  if (r.frame.type != 2) return nullptr;
  json j = json::parse(r.frame.data, nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

json WorkerHost::Request(const std::string& uuid, const std::string& module, const std::string& action,
                         const json& info, int type) {
  return {{"version", "1.0.0"}, {"type", type}, {"uuid", uuid}, {"module", module}, {"action", action}, {"info", info}};
}

bool WorkerHost::Send(const json& message, const std::string& from) {
  return host_.SendJson(from, service_, message.dump());
}

json WorkerHost::Call(const std::string& uuid, const std::string& module, const std::string& action, const json& info,
                      DWORD timeout_ms, const std::string& from) {
  // Counting frames before sending means a reply with the same uuid from an earlier call is not
  // taken.
  size_t start = host_.Frames().size();
  if (!Send(Request(uuid, module, action, info), from)) return nullptr;
  return WaitReply(uuid, timeout_ms, start);
}

json WorkerHost::WaitReply(const std::string& uuid, DWORD timeout_ms, size_t from) {
  int i = host_.WaitFor([&](const testhost::Received& r) { return IsReplyTo(FrameJson(r), uuid); }, timeout_ms, from);
  if (i < 0) return nullptr;
  return FrameJson(host_.Frames()[static_cast<size_t>(i)]);
}

json WorkerHost::WaitNthReply(const std::string& uuid, int n, DWORD timeout_ms) {
  int seen = 0;
  size_t from = 0;
  for (;;) {
    // Each pass starts just after the last match, so n = 2 returns the third reply. Every pass has
    // its own timeout_ms, so the total wait can be longer.
    int i = host_.WaitFor([&](const testhost::Received& r) { return IsReplyTo(FrameJson(r), uuid); }, timeout_ms, from);
    if (i < 0) return nullptr;
    if (seen++ == n) return FrameJson(host_.Frames()[static_cast<size_t>(i)]);
    from = static_cast<size_t>(i) + 1;
  }
}

int WorkerHost::CountReplies(const std::string& uuid) {
  int n = 0;
  for (const auto& r : host_.Frames()) n += IsReplyTo(FrameJson(r), uuid) ? 1 : 0;
  return n;
}

std::vector<json> WorkerHost::NotificationInfos() {
  std::vector<json> infos;
  for (const auto& r : host_.Frames()) {
    json j = FrameJson(r);
    // An unparsable info is still pushed as null, keeping positions in step with the
    // notifications.
    if (j.is_object() && j.value("type", 0) == 3 && j.contains("info")) infos.push_back(ParseText(j["info"]));
  }
  return infos;
}

json WorkerHost::WaitNotificationInfo(const std::function<bool(const json&)>& match, DWORD timeout_ms) {
  int i = host_.WaitFor(
      [&](const testhost::Received& r) {
        json j = FrameJson(r);
        return j.is_object() && j.value("type", 0) == 3 && j.contains("info") && match(ParseText(j["info"]));
      },
      timeout_ms);
  if (i < 0) return nullptr;
  // The frame at the found index is parsed again to return its info.
  return ParseText(FrameJson(host_.Frames()[static_cast<size_t>(i)])["info"]);
}

// temp_ already ends with a backslash, giving <temp>logs\<service>\.
std::string WorkerHost::LogsDir() const { return Narrow(temp_) + "logs\\" + service_ + "\\"; }

std::vector<std::string> WorkerHost::LogFiles() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  UniqueFindHandle find(FindFirstFileW(Widen(LogsDir() + "*").c_str(), &fd));
  if (!find) return names;
  do {
    // Subfolders are skipped; only files directly in the log folder are listed.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(Narrow(fd.cFileName));
  } while (FindNextFileW(find.get(), &fd));
  return names;
}

std::string WorkerHost::LogText() const {
  std::string text;
  // Files are joined in the order the directory search returns them.
  for (const std::string& name : LogFiles()) text += ReadFileBytes(Widen(LogsDir() + name));
  return text;
}

bool WorkerHost::WaitLog(const std::string& text, DWORD timeout_ms) const {
  DWORD start = GetTickCount();
  do {
    // Every log file is reread on each 20 ms pass.
    if (LogText().find(text) != std::string::npos) return true;
    Sleep(20);
  } while (GetTickCount() - start < timeout_ms);
  return false;
}

}  // namespace zarn::test
