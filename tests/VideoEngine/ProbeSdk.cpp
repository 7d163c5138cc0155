#include "tests/VideoEngine/ProbeSdk.h"

#include <algorithm>
#include <chrono>

#include "Util/LogWriter.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "tests/support/TestPaths.h"

namespace zarn::test {

namespace {
constexpr DWORD kPollMs = 20;
}

ProbeSdk::ProbeSdk(const wchar_t* dll) : module_(GetModuleHandleW(dll)) {
  if (!module_) return;
  fire_ = reinterpret_cast<probe_control::FireFn>(GetProcAddress(module_, probe_control::kFire));
  calls_ = reinterpret_cast<probe_control::CallsFn>(GetProcAddress(module_, probe_control::kCalls));
  last_text_ = reinterpret_cast<probe_control::LastTextFn>(GetProcAddress(module_, probe_control::kLastText));
}

std::string ProbeSdk::LastText(const char* function) {
  char text[256];
  return last_text_(function, text, sizeof text) < 0 ? std::string() : std::string(text);
}

bool ProbeSdk::WaitCalls(const char* function, int count, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (Calls(function) < count) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(kPollMs);
  }
  return true;
}

EngineLog::EngineLog(const wchar_t* tag) : dir_(MakeTempDir(tag)) {
  SetEnvironmentVariableW(L"zarn-temp-dir", dir_.c_str());
  path_ = Narrow(dir_) + "engine.log";
  LogInit(path_, 6, kLogSinkFile);
}

EngineLog::~EngineLog() {
  CLogWriter::GetInstance().Flush(5000);
  RemoveTree(dir_);
}

std::string EngineLog::Text() {
  CLogWriter::GetInstance().Flush(5000);
  return ReadFileBytes(Widen(path_));
}

bool EngineLog::WaitFor(const std::string& text, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (Text().find(text) == std::string::npos) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(kPollMs);
  }
  return true;
}

bool EngineReports::OnVideoFrame(VideoFrame* frame, const std::string& user_id) {
  std::lock_guard<std::mutex> lock(lock_);
  frames_.push_back({user_id, frame->width, frame->height, frame->bitsPerPixel});
  changed_.notify_all();
  return true;
}

void EngineReports::OnEngineEvent(int kind, const std::string& user_id, int value) {
  std::lock_guard<std::mutex> lock(lock_);
  events_.push_back(std::to_string(kind) + "|" + user_id + "|" + std::to_string(value));
  changed_.notify_all();
}

bool EngineReports::WaitEvent(const std::string& event, DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
}

bool EngineReports::WaitFrame(const std::string& user, DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return std::any_of(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.user == user; });
  });
}

std::vector<std::string> EngineReports::events() {
  std::lock_guard<std::mutex> lock(lock_);
  return events_;
}

std::vector<EngineReports::Frame> EngineReports::frames() {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_;
}

void EnterProbeRoom(int engine_type, const std::vector<std::string>& pulled) {
  CRoomContext& room = CRoomContext::GetInstance();
  room.Clear();
  room.SetUserId("1001_pc");
  room.SetPushStream({true, true});
  TArrary<PullStreamOption> pulls(static_cast<int>(pulled.size()));
  for (size_t i = 0; i < pulled.size(); ++i) *pulls.At(static_cast<int>(i)) = PullStreamOption{pulled[i], true, true};
  room.SetPullStreams(pulls, static_cast<int>(pulled.size()));
  CurrentEngineType() = engine_type;
}

}  // namespace zarn::test
