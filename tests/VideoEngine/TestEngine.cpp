#include "tests/VideoEngine/TestEngine.h"

#include <chrono>
#include <cstring>
#include <future>

#include "VideoEngine/RoomContext.h"

namespace zarn::test {

void EngineJournal::Add(const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    entries_.push_back({what, GetCurrentThreadId()});
  }
  added_.notify_all();
}

std::vector<EngineJournal::Entry> EngineJournal::Entries() {
  std::lock_guard<std::mutex> lock(lock_);
  return entries_;
}

std::vector<std::string> EngineJournal::Texts() {
  std::vector<std::string> texts;
  for (const Entry& e : Entries()) texts.push_back(e.what);
  return texts;
}

bool EngineJournal::WaitFor(const std::string& what, DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  return added_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const Entry& e : entries_)
      if (e.what == what) return true;
    return false;
  });
}

CTestEngine::CTestEngine(std::shared_ptr<EngineJournal> journal) : journal_(std::move(journal)) { Init(); }

CTestEngine::~CTestEngine() {
  ShutdownTaskThread();
  journal_->Add("destroyed");
}

void CTestEngine::Start(const nlohmann::json& options, IVideoEngineCallback* callback) {
  SetCallback(callback);
  PostTask([this, options] { doStart(options); });
}

void CTestEngine::Config(const nlohmann::json& options) {
  PostTask([this, options] {
    journal_->Add("config");
    {
      std::lock_guard<std::mutex> lock(options_lock_);
      mergeOptions(options);
    }
    ApplyAudioConfig();
  });
}

void CTestEngine::Stop() {
  // As the engines do: no report reaches the old callback once stop is asked.
  SetCallback(nullptr);
  started_ = false;
  PostTask([this] { doStop(); });
}

void CTestEngine::Init() {
  PostTask([this] { journal_->Add("init"); });
}

void CTestEngine::Uninit() {
  PostTask([this] { journal_->Add("uninit"); });
}

void CTestEngine::SetPushStream(const PushStreamOption& option) {
  journal_->Add(std::string("push a=") + (option.audio ? "1" : "0") + " v=" + (option.video ? "1" : "0"));
  CRoomContext::GetInstance().SetPushStream(option);
}

void CTestEngine::SetPullStream(const TArrary<PullStreamOption>& options, int count) {
  std::string text = "pull";
  for (int i = 0; i < count; ++i) {
    const PullStreamOption* o = options.At(i);
    text += " " + o->userId + ":" + (o->audio ? "a" : "-") + (o->video ? "v" : "-");
  }
  journal_->Add(text);
  CRoomContext::GetInstance().SetPullStreams(options, count);
}

void CTestEngine::ApplyAudioConfig() {
  std::lock_guard<std::mutex> lock(options_lock_);
  journal_->Add("audio agc=" + options_.value("agc", nlohmann::json()).dump());
}

void CTestEngine::doStart(const nlohmann::json& options) {
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    mergeOptions(options);
  }
  journal_->Add("start");
  started_ = true;
  joined_ = true;
  ReportEngineEvent(kEventUserJoined, CRoomContext::GetInstance().GetUserId(false), 0);
}

void CTestEngine::doStop() {
  journal_->Add("stop");
  joined_ = false;
}

void CTestEngine::SdkUserJoined(const std::string& user_id) {
  PostTask(
      [this, user_id] {
        journal_->Add("joined " + user_id);
        ReportEngineEvent(kEventUserJoined, user_id, 0);
      },
      TaskThread::kPriorityList);
}

void CTestEngine::SdkCameraFailed(const std::string& user_id) {
  PostTask(
      [this, user_id] {
        journal_->Add("camera " + user_id);
        ReportEngineEvent(kEventCameraState, user_id, 1);
      },
      TaskThread::kPriorityList);
}

void CTestEngine::SdkVideoFrame(const std::string& user_id, int width, int height, uint8_t fill) {
  VideoFrame frame;
  frame.bitsPerPixel = 24;
  frame.width = width;
  frame.height = height;
  uint32_t stride = (static_cast<uint32_t>(width) * 24 / 8 + 3) & ~3u;
  frame.size = stride * static_cast<uint32_t>(height);
  PutUserFrame(user_id, frame);
  if (!frame.data) return;
  memset(frame.data.get(), fill, frame.size);
  ReportVideoFrame(&frame, user_id);
}

bool CTestEngine::Settle(DWORD timeout_ms) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> settled = done->get_future();
  if (!PostTask([done] { done->set_value(); })) return false;
  return settled.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
}

void CTestEngine::Merge(const nlohmann::json& options) {
  std::lock_guard<std::mutex> lock(options_lock_);
  mergeOptions(options);
}

nlohmann::json CTestEngine::Options() {
  std::lock_guard<std::mutex> lock(options_lock_);
  return options_;
}

}  // namespace zarn::test
