#include "tests/record-screen/RecorderRun.h"

#include <cstdlib>

#include "tests/support/TestPaths.h"

namespace zarn::test {

std::string WinePath(const std::string& unix_path) {
  if (unix_path.empty() || unix_path[0] != '/') return unix_path;
  std::string p = "Z:" + unix_path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::string SourceMp3() {
  const char* v = std::getenv("ZARN_RECORD_MP3");
  return v ? WinePath(v) : std::string();
}

std::wstring OutputDir() {
  const char* v = std::getenv("ZARN_RECORD_OUT");
  if (!v || !*v) return std::wstring();
  std::wstring dir = Widen(WinePath(v));
  if (dir.back() != L'\\') dir += L'\\';
  return dir;
}

RecorderRun::RecorderRun(RecorderLibraries libraries, const std::wstring& exe_name, DWORD max_instances)
    : dir_(MakeTempDir(L"recscreen")), exe_(dir_ + exe_name), max_instances_(max_instances) {
  std::wstring bin = BinDir();
  CopyFileW((bin + L"zarn-record-screen.exe").c_str(), exe_.c_str(), FALSE);
  if (libraries.encoder) CopyFileW((bin + L"QFFmpegRecord.dll").c_str(), (dir_ + L"QFFmpegRecord.dll").c_str(), FALSE);
  if (libraries.dxgi) CopyFileW((bin + L"deskgrab_dxgi.dll").c_str(), (dir_ + L"deskgrab_dxgi.dll").c_str(), FALSE);
  if (libraries.ddraw) CopyFileW((bin + L"deskgrab_ddraw.dll").c_str(), (dir_ + L"deskgrab_ddraw.dll").c_str(), FALSE);
}

RecorderRun::~RecorderRun() {
  host_.Stop();
  if (!host_.WaitExit(5000)) host_.KillWorker();
  host_.WaitExit(5000);
  RemoveTree(dir_);
}

bool RecorderRun::Start() {
  testhost::HostOptions o;
  o.worker = exe_;
  o.worker_cwd = dir_;
  o.env["zarn-temp-dir"] = Narrow(dir_);
  o.env["zarn-device-id"] = "test-device";
  o.max_instances = max_instances_;
  if (!host_.Start(o)) return false;
  return host_.WaitFor([](const testhost::Received& r) { return r.frame.type == 0; }, 60000) >= 0;
}

std::string RecorderRun::Send(const nlohmann::json& data, const std::string& from) {
  std::string uuid = "req-" + std::to_string(++counter_);
  nlohmann::json envelope = {{"version", "1.0.0"},
                             {"type", 1},
                             {"uuid", uuid},
                             {"module", "record"},
                             {"action", data.is_object() ? data.value("action", "") : ""},
                             {"info", {{"data", data}}}};
  host_.SendJson(from, "zarn-record-screen", envelope.dump());
  return uuid;
}

int RecorderRun::WaitReply(const std::string& uuid, DWORD timeout_ms) {
  int i = host_.WaitFor(
      [&](const testhost::Received& r) {
        nlohmann::json j = nlohmann::json::parse(r.frame.data, nullptr, false);
        return j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == uuid;
      },
      timeout_ms);
  if (i < 0) return -1;
  return nlohmann::json::parse(host_.Frames()[i].frame.data).value("status", -1);
}

nlohmann::json RecorderRun::WaitAck(DWORD timeout_ms) {
  int i = host_.WaitFor(
      [](const testhost::Received& r) {
        nlohmann::json j = nlohmann::json::parse(r.frame.data, nullptr, false);
        return j.is_object() && j.value("type", 0) == 3;
      },
      timeout_ms, next_ack_);
  if (i < 0) return nullptr;
  next_ack_ = static_cast<size_t>(i) + 1;
  nlohmann::json n = nlohmann::json::parse(host_.Frames()[i].frame.data);
  return nlohmann::json::parse(n.value("info", ""), nullptr, false);
}

std::string RecorderRun::Log() const { return ReadFileBytes(dir_ + L"record-win-"); }

}  // namespace zarn::test
