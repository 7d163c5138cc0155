#pragma once
// The common base of the RTC engines: engine options, joined/started flags, the
// stored callback, the network-quality report interval and the engine's task
// thread; the push/pull switches of "streamConfig". Beside it the process-wide
// services every engine uses: per-user picture buffers (PutUserFrame), saving
// the chosen device (SaveUseDevice) and copying an SDK log (moveLog).
//
// Threads: the public slots run on the caller's thread and only post; every
// body, and everything that touches an SDK, runs on the task thread that the
// constructor starts. A derived engine's constructor calls Init; its destructor
// calls ShutdownTaskThread first (drop queued commands, post the release work,
// run it and join), then tears down its own fields. Release does the same before
// the destructors run (the second call does nothing) and waits for reports that
// are inside the callback on the SDK's threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/TaskThread.h"

namespace zarn {

class CBaseVideoEngine : public IVideoEngine {
 public:
  static constexpr int64_t kDefaultNetQualityLogInterval = 10000;

  void Release() override;
  // Posts doStreamConfig with a copy of the JSON.
  void StreamConfig(const nlohmann::json& config) override;
  bool OnDeviceChanged(DeviceChangeEvent* event) override;

  ~CBaseVideoEngine() override;
  // Queue the SDK set-up / release work.
  virtual void Init() = 0;
  virtual void Uninit() = 0;
  // Run on the task thread: switch sending of the own streams / receiving of remote users' streams.
  virtual void SetPushStream(const PushStreamOption& option) = 0;
  virtual void SetPullStream(const TArrary<PullStreamOption>& options, int count) = 0;
  // Applies the audio processing options held in the options.
  virtual void ApplyAudioConfig() = 0;

  // Copies an SDK log file to dest (never over an existing file); the source stays.
  static void moveLog(const std::string& source, const std::string& dest);

  int64_t netQualityLogInterval() const { return net_quality_log_interval_.load(); }

 protected:
  CBaseVideoEngine();

  // Sets each member of an object into the options (whole values, no deep
  // merge); an integer "netQualityLogInterval" becomes the report interval.
  // Anything but an object changes nothing. The caller holds options_lock_.
  void mergeOptions(const nlohmann::json& options);
  // A "streamsOptions" message: push switches and per-user pull switches,
  // starting from the stored ones. Runs on the task thread.
  void doStreamConfig(const nlohmann::json& config);

  // Posts to the engine's task thread: host commands to the normal list, SDK
  // callbacks to the priority list.
  bool PostTask(TaskThread::Task task, TaskThread::TaskList list = TaskThread::kNormalList, bool append = true);
  // Drops the queued commands, posts the release work (Uninit) and waits until
  // it and everything queued before it has run. Only the first call does it.
  void ShutdownTaskThread();

  void SetCallback(IVideoEngineCallback* callback) { callback_.store(callback); }
  // Reports through the stored callback; nothing while none is stored.
  void ReportEngineEvent(int kind, const std::string& user_id, int value);
  bool ReportVideoFrame(VideoFrame* frame, const std::string& user_id);

  nlohmann::json options_;
  std::atomic<bool> joined_{false};
  std::atomic<bool> started_{false};
  std::mutex options_lock_;
  std::atomic<IVideoEngineCallback*> callback_{nullptr};
  std::atomic<int64_t> net_quality_log_interval_{kDefaultNetQualityLogInterval};
  std::shared_ptr<TaskThread> task_thread_;

 private:
  // Counts a report while it is inside the callback.
  struct ReportGuard {
    explicit ReportGuard(std::atomic<int>& count) : count_(count) { ++count_; }
    ~ReportGuard() { --count_; }
    std::atomic<int>& count_;
  };
  std::atomic<bool> shut_down_{false};
  std::atomic<int> reports_in_flight_{0};
};

// Points the frame at the user's reusable buffer (made or grown to the frame's
// size) and reports the buffer's capacity as the frame's size; the caller then
// writes the picture into it. Any thread. On a failed allocation the frame is
// left without a buffer.
void PutUserFrame(const std::string& user_id, VideoFrame& frame);

// Stores {name, GUID part of id} as the chosen device of its type in the local
// store; error gets "successfully" or why not. A saved microphone or speaker
// sets the "UseDeviceChangedEvent" event.
bool SaveUseDevice(const std::string& name, const std::string& id, int type, std::string& error);

}  // namespace zarn
