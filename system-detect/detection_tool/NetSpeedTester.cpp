/*
 * Measures upload and download speed against cloud storage. Measure queues one upload job and one
 * download job on a shared list, wakes both workers and waits up to the budget for both completion
 * events. Each worker drains that list through RunJobs, times one transfer with the steady clock
 * and stores the speed in the job's shared Outcome before signalling it. Measure sets the module's
 * time limit, and the destructor cancels the module before joining the workers.
 */
#include "system-detect/detection_tool/NetSpeedTester.h"

#include <chrono>

#include "zarn-utils-tool-win-c/CAliCouldStoreModule.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

constexpr char kUploadFolder[] = "system-detect";
constexpr char kDownloadObject[] = "DownLoad.txt";

std::string Environment(const char* name, const std::string& fallback) {
  char buffer[4096];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
  // Falls back when the variable is missing (length 0) or does not fit, in which case the call
  // returns the size it would need, at least the buffer's size.
  return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : fallback;
}

// A steady clock, so a change of the wall clock during a transfer does not distort the elapsed
// time.
uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

NetSpeedTester::Settings NetSpeedTester::Settings::FromEnvironment() {
  Settings s;
  s.endpoint = Environment("zarn-oss-endpoint", "");
  s.bucket = Environment("zarn-oss-bucket", s.bucket);
  s.key_id = Environment("zarn-oss-access-key-id", "");
  s.key_secret = Environment("zarn-oss-access-key-secret", "");
  return s;
}

NetSpeedTester::NetSpeedTester(Settings settings, std::unique_ptr<utils::CCouldStoreModule> module)
    : settings_(std::move(settings)),
      module_(module ? std::move(module) : std::make_unique<utils::CAliCouldStoreModule>()),
      upload_path_(utils::ExePathA() + "upload.txt"),
      download_path_(utils::ExePathA() + "Download.txt") {
  // Both workers run the same loop over one shared list, so whichever wakes first takes the front
  // job, and the two jobs of one measurement can run side by side.
  upload_worker_.Start(WorkerLoop, reinterpret_cast<UINT_PTR>(this));
  download_worker_.Start(WorkerLoop, reinterpret_cast<UINT_PTR>(this));
  if (!module_->Init(settings_.endpoint, settings_.key_id, settings_.key_secret))
    ZLOG(Warn) << "speed test: the storage module is not usable";
}

NetSpeedTester::~NetSpeedTester() {
  // A transfer in progress ends now rather than keeping the exit waiting for it.
  module_->Cancel();
  upload_worker_.Stop();
  download_worker_.Stop();
}

double NetSpeedTester::Speed(uint64_t bytes, uint64_t elapsed_ms) {
  // Integer arithmetic gives whole bytes per second: 2,000,000 bytes in 500 ms give 2,000,000 *
  // 1000 / 500 = 4,000,000.
  return static_cast<double>(bytes * 1000 / (elapsed_ms == 0 ? 1 : elapsed_ms));
}

uint64_t NetSpeedTester::FileSize(const std::string& path) {
  // Every sharing mode is allowed so that measuring does not block other users of the file; a
  // missing file yields 0, and so a speed of 0.
  UniqueHandle file(CreateFileW(utils::Utf8ToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.get(), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool NetSpeedTester::Measure(double& upload, double& download, DWORD budget_ms) {
  last_upload_ = 0;
  last_download_ = 0;
  upload = 0;
  download = 0;
  auto up = std::make_shared<Outcome>();
  auto down = std::make_shared<Outcome>();
  up->done.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  down->done.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Without events there is nothing to wait on, so both speeds stay 0 and the answer is still
  // true.
  if (!up->done || !down->done) return true;
  // No transfer outlives the budget: a late one would hold its worker from the next measurement.
  module_->SetTimeLimit(budget_ms);
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back({kUpload, up});
    jobs_.push_back({kDownload, down});
  }
  upload_worker_.Wake();
  download_worker_.Wake();
  HANDLE both[] = {up->done.get(), down->done.get()};
  // With wait-all, WAIT_OBJECT_0 means both events were signalled. On a timeout both speeds stay
  // 0, and the queued jobs' shared pointers keep the Outcomes alive for the workers.
  if (WaitForMultipleObjects(2, both, TRUE, budget_ms) == WAIT_OBJECT_0) {
    // Not the last speeds: a late transfer of an earlier measurement may have set those.
    upload = up->speed;
    download = down->speed;
  } else {
    ZLOG(Info) << "speed test did not finish within " << budget_ms << " ms";
  }
  return true;
}

void CALLBACK NetSpeedTester::WorkerLoop(UINT_PTR self) { reinterpret_cast<NetSpeedTester*>(self)->RunJobs(); }

void NetSpeedTester::RunJobs() {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::string uploaded;
    // The speed is stored before the event is set, so Measure reads it only after the worker has
    // written it.
    job.outcome->speed = job.kind == kUpload ? UploadTest(&uploaded) : DownloadTest();
    SetEvent(job.outcome->done.get());
    // The test object is of no further use; removing it is not part of the measured time.
    if (!uploaded.empty()) module_->DeleteObject(settings_.bucket, kUploadFolder, uploaded);
  }
}

double NetSpeedTester::UploadTest(std::string* uploaded) {
  // The name is the Unix time in seconds plus ".txt".
  const std::string object = std::to_string(static_cast<long long>(time(nullptr))) + ".txt";
  last_object_ = object;
  const uint64_t start = NowMs();
  utils::UploadResult result = module_->ResumableUpload(settings_.bucket, kUploadFolder, object, upload_path_, true);
  if (!result.success) return 0;
  // The time covers only the upload call. The size is read afterwards, so a failed size read gives
  // 0 even though the upload succeeded.
  const double speed = Speed(FileSize(upload_path_), NowMs() - start);
  last_upload_ = speed;
  if (uploaded) *uploaded = object;
  return speed;
}

double NetSpeedTester::DownloadTest() {
  const uint64_t start = NowMs();
  // The download object is read from the bucket's root, not from the upload folder.
  if (!module_->ResumableDownload(settings_.bucket, "", kDownloadObject, download_path_, true)) return 0;
  const double speed = Speed(FileSize(download_path_), NowMs() - start);
  last_download_ = speed;
  return speed;
}

}  // namespace zarn::detect
