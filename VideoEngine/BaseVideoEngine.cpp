#include "VideoEngine/BaseVideoEngine.h"

#include <windows.h>

#include <new>
#include <vector>

#include "ServiceUtil/JsonAccess.h"
#include "Util/AppFolders.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/StoreEvents.h"
#include "Util/UseDeviceSQLiteWrapper.h"

namespace zarn {

CBaseVideoEngine::CBaseVideoEngine()
    : options_({{"sendAudio", true},
                {"recvAudio", true},
                {"sendVideo", true},
                {"recvVideo", true},
                {"agc", true},
                {"aec", true},
                {"ns", true}}),
      task_thread_(std::make_shared<TaskThread>(TaskThread::kDrain)) {
  if (!task_thread_->Start())
    ZARN_LOGF(LogLevel::Error, "rtcinfo    engine task thread not started: %lu", GetLastError());
}

CBaseVideoEngine::~CBaseVideoEngine() {
  // Release has stopped the thread; an engine destroyed some other way loses
  // its queued tasks rather than run them on a half-destroyed object.
  if (task_thread_) {
    task_thread_->ClearTasks();
    task_thread_->Stop();
  }
}

void CBaseVideoEngine::Release() {
  // While the whole engine still exists: its release work runs, queued commands go.
  ShutdownTaskThread();
  // Reports on the SDK's threads may still be inside the callback (the main
  // window and its view); the view must not go before they are out.
  callback_.store(nullptr);
  while (reports_in_flight_.load() != 0) Sleep(1);
  delete this;
}

bool CBaseVideoEngine::OnDeviceChanged(DeviceChangeEvent*) { return true; }

void CBaseVideoEngine::StreamConfig(const nlohmann::json& config) {
  if (!task_thread_) return;
  PostTask([this, config] { doStreamConfig(config); });
}

bool CBaseVideoEngine::PostTask(TaskThread::Task task, TaskThread::TaskList list, bool append) {
  return task_thread_ && task_thread_->Post(std::move(task), list, append);
}

void CBaseVideoEngine::ShutdownTaskThread() {
  if (!task_thread_ || shut_down_.exchange(true)) return;
  task_thread_->ClearTasks();
  Uninit();
  task_thread_->Stop();
}

void CBaseVideoEngine::ReportEngineEvent(int kind, const std::string& user_id, int value) {
  ReportGuard guard(reports_in_flight_);
  if (IVideoEngineCallback* callback = callback_.load()) callback->OnEngineEvent(kind, user_id, value);
}

bool CBaseVideoEngine::ReportVideoFrame(VideoFrame* frame, const std::string& user_id) {
  ReportGuard guard(reports_in_flight_);
  IVideoEngineCallback* callback = callback_.load();
  return callback && callback->OnVideoFrame(frame, user_id);
}

void CBaseVideoEngine::mergeOptions(const nlohmann::json& options) {
  if (!options.is_object()) return;
  for (auto it = options.begin(); it != options.end(); ++it) options_[it.key()] = it.value();
  auto interval = options_.find("netQualityLogInterval");
  if (interval == options_.end()) return;
  if (interval->is_number_unsigned())
    net_quality_log_interval_ = static_cast<int64_t>(interval->get<uint64_t>());
  else if (interval->is_number_integer())
    net_quality_log_interval_ = interval->get<int64_t>();
}

void CBaseVideoEngine::doStreamConfig(const nlohmann::json& config) {
  if (JsonGetString(config, "messageType", "") != "streamsOptions") return;
  CRoomContext& room = CRoomContext::GetInstance();

  if (JsonHasKey(config, "rtcPushStream")) {
    const nlohmann::json& push = config["rtcPushStream"];
    PushStreamOption option = room.GetPushStream();
    if (JsonHasKey(push, "audio") && push["audio"].is_boolean()) option.audio = push["audio"].get<bool>();
    if (JsonHasKey(push, "video") && push["video"].is_boolean()) option.video = push["video"].get<bool>();
    SetPushStream(option);
  }

  auto pull = config.find("rtcPullStream");
  if (pull == config.end() || !pull->is_array() || pull->empty()) return;
  const int count = static_cast<int>(pull->size());
  TArrary<PullStreamOption> options(count);
  for (int i = 0; i < count; ++i) {
    const nlohmann::json& element = (*pull)[static_cast<size_t>(i)];
    if (!JsonHasKey(element, "userId")) continue;
    PullStreamOption& option = *options.At(i);
    option = room.GetPullStream(std::to_string(JsonGetUInt64(element, "userId", 0)));
    if (JsonHasKey(element, "audio") && element["audio"].is_boolean()) option.audio = element["audio"].get<bool>();
    if (JsonHasKey(element, "video") && element["video"].is_boolean()) option.video = element["video"].get<bool>();
  }
  SetPullStream(options, count);
}

void CBaseVideoEngine::moveLog(const std::string& source, const std::string& dest) {
  ZARN_LOG(LogLevel::Info) << "SourceFilePath:" << source << " DestFilePath:" << dest;
  if (dest.empty()) return;
  if (!CopyFileA(source.c_str(), dest.c_str(), TRUE)) {
    ZARN_LOG(LogLevel::Error) << FormatJsonLog(3, static_cast<int>(GetLastError()),
                                               "rtc move log file failed|dest file:" + dest);
  }
}

namespace {

struct UserFrameEntry {
  std::string user_id;
  uint16_t bits_per_pixel = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t capacity = 0;
  std::shared_ptr<uint8_t[]> buffer;
};

std::mutex g_frames_lock;
std::vector<UserFrameEntry>& UserFrames() {
  static std::vector<UserFrameEntry> entries;  // in order of first use, never removed
  return entries;
}

std::shared_ptr<uint8_t[]> NewBuffer(uint32_t size) {
  return std::shared_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

}  // namespace

void PutUserFrame(const std::string& user_id, VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(g_frames_lock);
  std::vector<UserFrameEntry>& entries = UserFrames();
  for (UserFrameEntry& entry : entries) {
    if (entry.user_id != user_id) continue;
    if (entry.capacity < frame.size) {
      std::shared_ptr<uint8_t[]> bigger = NewBuffer(frame.size);
      if (!bigger) {
        ZARN_LOG(LogLevel::Error) << "rtcinfo    no memory for a picture of " << frame.size << " bytes, user "
                                  << user_id;
        frame.data.reset();
        frame.size = 0;
        return;
      }
      entry.buffer = std::move(bigger);
      entry.capacity = frame.size;
    }
    entry.bits_per_pixel = frame.bitsPerPixel;
    entry.width = frame.width;
    entry.height = frame.height;
    frame.size = entry.capacity;
    frame.data = entry.buffer;
    return;
  }
  UserFrameEntry entry;
  entry.buffer = NewBuffer(frame.size);
  if (!entry.buffer) {
    ZARN_LOG(LogLevel::Error) << "rtcinfo    no memory for a picture of " << frame.size << " bytes, user " << user_id;
    frame.data.reset();
    frame.size = 0;
    return;
  }
  entry.user_id = user_id;
  entry.bits_per_pixel = frame.bitsPerPixel;
  entry.width = frame.width;
  entry.height = frame.height;
  entry.capacity = frame.size;
  frame.data = entry.buffer;
  entries.push_back(std::move(entry));
}

bool SaveUseDevice(const std::string& name, const std::string& id, int type, std::string& error) {
  std::string guid = id;
  size_t p = id.find("}.{");
  if (p != std::string::npos && p + 2 < id.size()) guid = id.substr(p + 2);

  UseDeviceSQLiteWrapper store(GetLocalStoreDbPath());
  bool saved = store.Upsert(type, QDeviceInfo{name, guid}, error);
  HANDLE changed = StoreEvents::Instance().UseDeviceChanged();
  if (saved && (type & (kDeviceSpeaker | kDeviceMic)) && changed) SetEvent(changed);
  return saved;
}

}  // namespace zarn
