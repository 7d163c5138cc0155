#pragma once
// An engine on the common base with no SDK behind it, for testing the
// framework's contract. Every body writes what it did, and on which thread,
// into a journal; the Sdk* calls stand in for an SDK's callbacks arriving on
// the SDK's own threads.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VideoEngine/BaseVideoEngine.h"

namespace zarn::test {

class EngineJournal {
 public:
  struct Entry {
    std::string what;
    DWORD thread;
  };
  void Add(const std::string& what);
  std::vector<Entry> Entries();
  std::vector<std::string> Texts();
  // Waits until an entry equal to what is present.
  bool WaitFor(const std::string& what, DWORD timeout_ms = 10000);

 private:
  std::mutex lock_;
  std::condition_variable added_;
  std::vector<Entry> entries_;
};

class CTestEngine : public CBaseVideoEngine {
 public:
  explicit CTestEngine(std::shared_ptr<EngineJournal> journal);
  ~CTestEngine() override;

  void Start(const nlohmann::json& options, IVideoEngineCallback* callback) override;
  void Config(const nlohmann::json& options) override;
  void Stop() override;

  void Init() override;
  void Uninit() override;
  void SetPushStream(const PushStreamOption& option) override;
  void SetPullStream(const TArrary<PullStreamOption>& options, int count) override;
  void ApplyAudioConfig() override;

  // SDK callbacks that change state are posted to the priority list.
  void SdkUserJoined(const std::string& user_id);
  void SdkCameraFailed(const std::string& user_id);
  // Media data runs on the SDK's thread: a width x height picture, 24 bits, every byte = fill.
  void SdkVideoFrame(const std::string& user_id, int width, int height, uint8_t fill);

  // Test access.
  bool Post(TaskThread::Task task, TaskThread::TaskList list = TaskThread::kNormalList) {
    return PostTask(std::move(task), list);
  }
  // Waits until everything posted so far has run.
  bool Settle(DWORD timeout_ms = 10000);
  void Merge(const nlohmann::json& options);
  nlohmann::json Options();
  bool started() const { return started_; }
  std::shared_ptr<TaskThread> task_thread() const { return task_thread_; }

 private:
  void doStart(const nlohmann::json& options);
  void doStop();

  std::shared_ptr<EngineJournal> journal_;
};

}  // namespace zarn::test
