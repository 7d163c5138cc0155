// Stand-in of the face-recognition plug-in. It recognises nothing: it counts
// the pictures it is given and, on its own thread, answers as the scenario
// (ZARN_STANDIN_SCENARIO, member "faceai") says:
//
//   {"faceai": {"resultEvery": 10,   a result after every that many pictures
//               "triggerAt": [30],   a clip request (pointer to 1) after those picture counts
//               "triggerFile": "C:\\cue",  a clip request each time this file appears (it is deleted)
//               "triggerValue": 1,   the value pointed to
//               "create": "null",    CreateAiInstance gives null
//               "init": "throw",     Init throws
//               "initSleepMs": 3000,  Init takes that long (after its journal line)
//               "resultInInit": true}}  after that, Init itself hands over one result
//
// A result after n pictures carries "max-<n>" (inline) and "min-<n>-of-a-long-text"
// (past the inline buffer) as the third and fourth strings of the record.
// Every call goes to the journal (ZARN_STANDIN_JOURNAL), and so does each
// result handed over ("Result", and "ResultInInit" once the callback returned);
// Init also writes "faceai-standin.log" into the log folder it is given.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FaceAi/AiResult.h"
#include "FaceAi/IZARN_AI.h"
#include "standins/kit/Journal.h"
#include "standins/kit/Scenario.h"

namespace {

using zarn::standin::EntryBool;
using zarn::standin::EntryInt;
using zarn::standin::EntryText;

zarn::standin::Journal& TheJournal() {
  static zarn::standin::Journal journal;
  return journal;
}

nlohmann::json Settings() {
  nlohmann::json doc = zarn::standin::Scenario::FromEnvironment().doc();
  return doc.is_object() && doc.contains("faceai") && doc["faceai"].is_object() ? doc["faceai"]
                                                                                : nlohmann::json::object();
}

// A text as the result record holds it (AiResult.h): inline while it fits,
// else pointing at `keep`. This plug-in's compiler leaves freeing a by-value
// argument to its caller, so `keep` is ours and outlives the call.
AiText RecordText(const std::string& keep) {
  AiText text = {};
  text.size = keep.size();
  if (keep.size() < kAiTextInline) {
    text.capacity = kAiTextInline - 1;
    std::memcpy(text.inlineText, keep.c_str(), keep.size() + 1);
  } else {
    text.capacity = keep.size();
    text.heapText = const_cast<char*>(keep.c_str());
  }
  return text;
}

// Hands one result for `frames` pictures to the program.
void HandOver(AiResultCallback callback, int64_t frames) {
  const std::string max_time = "max-" + std::to_string(frames);
  const std::string min_time = "min-" + std::to_string(frames) + "-of-a-long-text";
  AiResult r = {};
  r.text[2] = RecordText(max_time);
  r.text[3] = RecordText(min_time);
  r.faceCount = 1;
  r.distance = 66;
  r.emotion = 2;
  r.focus = 0.75f;
  callback(r);
}

class StandInFace final : public IZARN_AI {
 public:
  explicit StandInFace(nlohmann::json settings) : settings_(std::move(settings)) {
    result_every_ = std::max<int64_t>(1, EntryInt(settings_, "resultEvery", 10));
    if (settings_.contains("triggerAt") && settings_["triggerAt"].is_array())
      for (const auto& at : settings_["triggerAt"])
        if (at.is_number_integer()) trigger_at_.push_back(at.get<int64_t>());
    trigger_value_ = static_cast<int32_t>(EntryInt(settings_, "triggerValue", 1));
    cue_file_ = EntryText(settings_, "triggerFile", "");
    worker_ = std::thread([this] { Run(); });
  }

  void Release() override {
    TheJournal().Call("Release", nlohmann::json::object(), nullptr);
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    delete this;
  }

  void Init(const char* platform, const char* log_dir, AiResultCallback callback) override {
    std::string dir = log_dir ? log_dir : "";
    TheJournal().Call("Init", {{"platform", platform ? platform : ""}, {"logDir", dir}}, nullptr);
    std::ofstream(dir + "faceai-standin.log", std::ios::app) << "Init platform=" << (platform ? platform : "") << "\n";
    const int64_t sleep_ms = EntryInt(settings_, "initSleepMs", 0);
    if (sleep_ms > 0) Sleep(static_cast<DWORD>(sleep_ms));
    if (callback && EntryBool(settings_, "resultInInit", false)) {
      TheJournal().Callback("Result", {{"frames", 0}});
      HandOver(callback, 0);
      TheJournal().Callback("ResultInInit", nlohmann::json::object());
    }
    if (EntryText(settings_, "init", "") == "throw") throw std::runtime_error("stand-in Init failure");
    std::lock_guard<std::mutex> lock(lock_);
    result_ = callback;
  }

  void PushFrame(AiFrame frame) override {
    std::lock_guard<std::mutex> lock(lock_);
    ++frames_;
    if (frames_ == 1)
      TheJournal().Call(
          "PushFrame",
          {{"width", frame.width}, {"height", frame.height}, {"bits", frame.bitsPerPixel}, {"length", frame.length}},
          nullptr);
    if (frames_ % result_every_ == 0) work_.push_back(false);
    if (std::find(trigger_at_.begin(), trigger_at_.end(), frames_) != trigger_at_.end()) work_.push_back(true);
    wake_.notify_all();
  }

  void SetIntOption(int index, int32_t value) override {
    TheJournal().Call("SetIntOption", {{"index", index}, {"value", value}}, nullptr);
  }

  void SetUserInfo(const char* user_id, const char* room_id) override {
    TheJournal().Call("SetUserInfo", {{"userId", user_id ? user_id : ""}, {"roomId", room_id ? room_id : ""}}, nullptr);
  }

  void SetRangeOption(int index, const void* two_values) override {
    nlohmann::json values = nlohmann::json::array();
    if (two_values && index == 0) {
      const int32_t* v = static_cast<const int32_t*>(two_values);
      values = {v[0], v[1]};
    } else if (two_values && index == 1) {
      const float* v = static_cast<const float*>(two_values);
      values = {v[0], v[1]};
    }
    TheJournal().Call("SetRangeOption", {{"index", index}, {"values", values}}, nullptr);
  }

  void SetCallback(int type, AiTriggerCallback callback) override {
    TheJournal().Call("SetCallback", {{"type", type}, {"set", callback != nullptr}}, nullptr);
    std::lock_guard<std::mutex> lock(lock_);
    if (type == AiCallback_TriggerVideo) trigger_ = callback;
  }

 private:
  ~StandInFace() = default;

  // The plug-in's own thread: results and clip requests never come from inside a call into it.
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_ || !work_.empty(); });
      if (stop_) return;
      if (!cue_file_.empty() && DeleteFileA(cue_file_.c_str())) work_.push_back(true);
      if (work_.empty()) continue;
      bool trigger = work_.front();
      work_.pop_front();
      AiResultCallback result = result_;
      AiTriggerCallback trigger_cb = trigger_;
      int64_t frames = frames_;
      lock.unlock();
      if (trigger) {
        int32_t value = trigger_value_;
        TheJournal().Callback("TriggerVideo", {{"frames", frames}, {"value", value}, {"set", trigger_cb != nullptr}});
        if (trigger_cb) trigger_cb(&value);
      } else if (result) {
        TheJournal().Callback("Result", {{"frames", frames}});
        HandOver(result, frames);
      }
      lock.lock();
    }
  }

  nlohmann::json settings_;
  int64_t result_every_ = 10;
  std::vector<int64_t> trigger_at_;
  int32_t trigger_value_ = 1;
  std::string cue_file_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<bool> work_;  // true: a clip request, false: a result
  bool stop_ = false;
  int64_t frames_ = 0;
  AiResultCallback result_ = nullptr;
  AiTriggerCallback trigger_ = nullptr;
  std::thread worker_;
};

}  // namespace

extern "C" {

#ifndef ZARN_FACE_NO_SUPPORT
__declspec(dllexport) uint64_t SupportFunctions() {
  TheJournal().Call("SupportFunctions", nlohmann::json::object(), 3);
  return 3;  // distance range, emotion thresholds and trigger
}
#endif

__declspec(dllexport) IZARN_AI* CreateAiInstance(const char* plugin_dir) {
  nlohmann::json settings = Settings();
  bool fail = EntryText(settings, "create", "") == "null";
  TheJournal().Call("CreateAiInstance", {{"dir", plugin_dir ? plugin_dir : ""}}, !fail);
  if (fail) return nullptr;
  return new StandInFace(settings);
}
}
