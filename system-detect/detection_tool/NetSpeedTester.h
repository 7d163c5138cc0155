#pragma once
// The detect report's network speed test: uploads "upload.txt" of the program
// folder into the storage bucket (folder "system-detect", named after the
// time) and downloads "DownLoad.txt" into "Download.txt", each on a worker of
// its own, and reports both speeds when both ended within the budget. Each
// measurement reports the speeds of its own two transfers only. A transfer
// gives up at the end of the budget, the uploaded object is deleted after the
// upload has been timed, and destroying the tester cancels what still runs.
//
// Storage settings are environment variables of the deployment, like the
// host link's: "zarn-oss-endpoint", "zarn-oss-bucket" (default "qx-study-media"),
// "zarn-oss-access-key-id" and "zarn-oss-access-key-secret" (both empty by
// default). Without an endpoint nothing is sent and both speeds are 0.
//
// Threads: Measure runs on the command engine's worker; UploadTest and
// DownloadTest on this object's two workers. The request list is guarded by
// lock_; a request's completion event is shared with its worker, which may
// still signal it after Measure gave up.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Util/IThread.h"
#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/CCouldStoreModule.h"

namespace zarn::detect {

class NetSpeedTester {
 public:
  static constexpr DWORD kBudgetMs = 4000;

  struct Settings {
    std::string endpoint;
    std::string key_id;
    std::string key_secret;
    std::string bucket = "qx-study-media";
    static Settings FromEnvironment();
  };

  explicit NetSpeedTester(Settings settings = Settings::FromEnvironment(),
                          std::unique_ptr<utils::CCouldStoreModule> module = nullptr);
  ~NetSpeedTester();
  NetSpeedTester(const NetSpeedTester&) = delete;
  NetSpeedTester& operator=(const NetSpeedTester&) = delete;

  // Both speeds in bytes per second; 0 and 0 when the two tests did not both
  // end within the budget. True.
  bool Measure(double& upload, double& download, DWORD budget_ms = kBudgetMs);

  // Each returns its speed; 0 when the transfer failed. The upload names the
  // object it left in the bucket (for the caller to delete).
  double UploadTest(std::string* uploaded = nullptr);
  double DownloadTest();

  // bytes * 1000 / elapsed; an elapsed time of 0 ms counts as 1 ms.
  static double Speed(uint64_t bytes, uint64_t elapsed_ms);
  // Size of a file (UTF-8 path) opened for shared reading; 0 when it cannot be opened.
  static uint64_t FileSize(const std::string& path);

  const std::string& upload_path() const { return upload_path_; }
  const std::string& download_path() const { return download_path_; }
  const std::string& last_object() const { return last_object_; }

 private:
  enum Kind : int { kDownload = 0, kUpload = 1 };
  // Shared by Measure and the worker, which may finish after Measure gave up.
  struct Outcome {
    UniqueHandle done;
    std::atomic<double> speed{0};
  };
  struct Job {
    Kind kind;
    std::shared_ptr<Outcome> outcome;
  };
  static void CALLBACK WorkerLoop(UINT_PTR self);
  void RunJobs();

  Settings settings_;
  std::unique_ptr<utils::CCouldStoreModule> module_;
  std::string upload_path_;
  std::string download_path_;
  std::string last_object_;  // written by the upload worker only
  std::mutex lock_;          // guards jobs_
  std::deque<Job> jobs_;
  std::atomic<double> last_upload_{0};
  std::atomic<double> last_download_{0};
  IThread upload_worker_;
  IThread download_worker_;  // workers last: stopped and joined before the rest goes
};

}  // namespace zarn::detect
