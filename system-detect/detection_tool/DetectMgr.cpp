/*
 * Runs the detection measurements. A sampler thread pushes one load sample per period into a
 * bounded history. A second thread copies the newest CPU and memory values into the checkperf list
 * at the interval the host sets. Detect gathers speed, hardware, parent-program and archive facts
 * into one report. StartSampling must run first for Detect to find samples, and every average
 * stays 0 until the history holds 60 samples.
 */
#include "system-detect/detection_tool/DetectMgr.h"

#include <windows.h>

#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Util/WinHandle.h"
#include "system-detect/detection_tool/DetectProcesses.h"
#include "system-detect/detection_tool/LogArchive.h"
#include "system-detect/detection_tool/SystemClock.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

// Detect waits at most 20 x 50 ms, about one second, for the sampler's first sample.
constexpr int kFirstSampleTries = 20;
constexpr DWORD kFirstSampleWaitMs = 50;

// Picks one column of a sample; any value outside the four columns yields 0.
double ValueOf(const LoadSample& s, DetectMgr::Column column) {
  switch (column) {
    case DetectMgr::kCpu: return s.cpu;
    case DetectMgr::kReceived: return s.received;
    case DetectMgr::kSent: return s.sent;
    case DetectMgr::kMemory: return s.memory;
  }
  return 0;
}

}  // namespace

// Both leftover files live in the program's folder. A null speed tester is replaced by a default
// one, so speed_ is never null.
DetectMgr::DetectMgr(std::unique_ptr<NetSpeedTester> speed)
    : upload_checkpoint_(utils::ExePathA() + "upload.txt.cp"),
      download_temp_(utils::ExePathA() + "Download.txt.tmp"),
      speed_(speed ? std::move(speed) : std::make_unique<NetSpeedTester>()) {}

DetectMgr::~DetectMgr() {
  // Both threads stop before the members they read are destroyed.
  sampler_.Stop();
  perf_thread_.Stop();
}

void DetectMgr::StartSampling(DWORD period_ms) {
  // A second call is ignored, so the first period and threads are kept.
  if (sampling_) return;
  sampling_ = true;
  system_.Init();
  sampler_.SetInterval(period_ms);
  sampler_.Start(SampleTick, reinterpret_cast<UINT_PTR>(this));
  sampler_.Wake();
  // The checkperf thread starts with an INFINITE interval and begins copying only once
  // StartPerfCheck sets a period.
  perf_thread_.SetInterval(INFINITE);
  perf_thread_.Start(PerfTick, reinterpret_cast<UINT_PTR>(this));
}

void CALLBACK DetectMgr::SampleTick(UINT_PTR self) {
  auto* mgr = reinterpret_cast<DetectMgr*>(self);
  // The counters open on the sampler thread, which then owns them.
  mgr->pdh_.Init();
  LoadSample sample = mgr->pdh_.Sample();
  // Memory load comes from MemoryLoadPercent and replaces whatever the counter sample held.
  sample.memory = MemoryLoadPercent();
  mgr->PushSample(sample);
}

void CALLBACK DetectMgr::PerfTick(UINT_PTR self) {
  auto* mgr = reinterpret_cast<DetectMgr*>(self);
  // Each of the two reads takes history_lock_ and releases it before perf_lock_ is taken, so the
  // locks are never held together. The pair may therefore come from two different samples.
  double cpu = mgr->HistoryValue(kCpu, true);
  double memory = mgr->HistoryValue(kMemory, true);
  std::lock_guard<std::mutex> hold(mgr->perf_lock_);
  mgr->perf_.emplace_back(cpu, memory);
}

void DetectMgr::PushSample(const LoadSample& sample) {
  std::lock_guard<std::mutex> hold(history_lock_);
  while (history_.size() >= kHistory) history_.pop_front();
  history_.push_back(sample);
}

size_t DetectMgr::HistorySize() {
  std::lock_guard<std::mutex> hold(history_lock_);
  return history_.size();
}

double DetectMgr::HistoryValue(Column column, bool newest) {
  std::lock_guard<std::mutex> hold(history_lock_);
  if (newest) return history_.empty() ? 0 : ValueOf(history_.back(), column);
  // With 59 samples the average is 0; with 60 it is their sum divided by 60.
  if (history_.size() < kHistory) return 0;
  double sum = 0;
  for (const LoadSample& s : history_) sum += ValueOf(s, column);
  return sum / static_cast<double>(history_.size());
}

size_t DetectMgr::PerfSampleCount() {
  std::lock_guard<std::mutex> hold(perf_lock_);
  return perf_.size();
}

void DetectMgr::StartPerfCheck(int64_t interval_s) {
  // 0 would copy in a tight loop; a negative or huge value would wrap.
  interval_s = std::clamp(interval_s, kMinPerfIntervalS, kMaxPerfIntervalS);
  // Example: 5 seconds become a 5000 ms period, and Wake lets the new interval take effect without
  // waiting out the INFINITE one.
  perf_thread_.SetInterval(static_cast<DWORD>(interval_s * 1000));
  perf_thread_.Wake();
}

void DetectMgr::StopPerfCheck(double& cpu_average, double& memory_average) {
  // Ticks are halted first. The averages are then taken and the list cleared under the lock, so
  // the next check starts empty. Example: copies (10, 40) and (20, 60) give 15 and 50; no copies
  // give 0 and 0.
  perf_thread_.SetInterval(INFINITE);
  std::lock_guard<std::mutex> hold(perf_lock_);
  cpu_average = 0;
  memory_average = 0;
  if (!perf_.empty()) {
    for (const auto& p : perf_) {
      cpu_average += p.first;
      memory_average += p.second;
    }
    cpu_average /= static_cast<double>(perf_.size());
    memory_average /= static_cast<double>(perf_.size());
  }
  perf_.clear();
}

std::vector<ProcessRecord> DetectMgr::ListProcesses() { return DetectProcesses().ListProcesses(); }

bool DetectMgr::SetClockFromMillis(int64_t ms) { return SystemClock::SetClockFromMillis(ms); }

void DetectMgr::DeleteIfExists(const std::string& path) {
  std::wstring wide = utils::Utf8ToWide(path);
  // A missing file is skipped without a log line. The path is taken as UTF-8.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (DeleteFileW(wide.c_str()))
    ZLOG(Info) << "delete successes!";
  else
    ZLOG(Info) << "delete error!";
}

std::string DetectMgr::FindParentProcessPath() {
  using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  // The parent id comes from NtQueryInformationProcess, looked up at run time in ntdll. A missing
  // export, a failed query or a zero id gives an empty path.
  auto query = reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess"));
  if (!query) return std::string();
  PROCESS_BASIC_INFORMATION basic = {};
  if (query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) < 0) return std::string();
  const DWORD parent_id = static_cast<DWORD>(basic.InheritedFromUniqueProcessId);
  if (parent_id == 0) return std::string();
  UniqueHandle parent(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, parent_id));
  if (!parent) return std::string();
  char path[1024] = {};
  // The module path is tried first; the image-name fallback returns the path in device form.
  if (GetModuleFileNameExA(parent.get(), nullptr, path, sizeof(path)) > 0) return utils::AnsiToUtf8(path);
  if (GetProcessImageFileNameA(parent.get(), path, sizeof(path)) == 0) return std::string();
  std::string device_path = path;
  // Each drive letter's device name is searched for in the image path and replaced by the drive:
  // \Device\HarddiskVolume3\app\p.exe becomes C:\app\p.exe when C: maps to
  // \Device\HarddiskVolume3. Without a match the device form is returned.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char drive[3] = {letter, ':', 0};
    char device[MAX_PATH] = {};
    if (QueryDosDeviceA(drive, device, MAX_PATH) == 0 || device[0] == 0) continue;
    size_t at = device_path.find(device);
    if (at != std::string::npos) return utils::AnsiToUtf8(std::string(drive) + device_path.substr(at + strlen(device)));
  }
  return utils::AnsiToUtf8(device_path);
}

int32_t DetectMgr::ParentDiskFreeGB(const std::string& parent_path) {
  // Only the text up to the first colon is used, so C:\app\p.exe queries C:\. A path without a
  // colon or a failed query gives 0.
  size_t colon = parent_path.find(':');
  if (colon == std::string::npos) return 0;
  ULARGE_INTEGER free_bytes = {};
  if (!GetDiskFreeSpaceExW(utils::Utf8ToWide(parent_path.substr(0, colon + 1) + "\\").c_str(), nullptr, nullptr,
                           &free_bytes))
    return 0;
  const unsigned long long gib = 1ull << 30;
  // Free bytes round up to whole GiB, so 10.2 GiB gives 11.
  return static_cast<int32_t>((free_bytes.QuadPart + gib - 1) / gib);
}

std::string DetectMgr::ReadParentVersion(const std::string& parent_path) {
  size_t slash = parent_path.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  // Reads the first line of version.txt beside the parent program and drops a trailing carriage
  // return. No folder, no file or an empty file gives an empty text.
  std::ifstream in(std::filesystem::path(utils::Utf8ToWide(parent_path.substr(0, slash + 1) + "version.txt")));
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool DetectMgr::Detect(bool, DetectReport& report) {
  // The report starts from defaults, so no field keeps a value from an earlier detect.
  report = DetectReport();
  // The two leftover files in the program's folder are removed before the speed is measured.
  DeleteIfExists(upload_checkpoint_);
  DeleteIfExists(download_temp_);
  for (int i = 0; i < kFirstSampleTries && HistorySize() == 0; ++i) Sleep(kFirstSampleWaitMs);
  speed_->Measure(report.up_now, report.down_now);
  const std::string parent = FindParentProcessPath();
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  report.processors = static_cast<int32_t>(info.dwNumberOfProcessors);
  // Disk space and version both come from the parent path; an empty path gives 0 and an empty
  // text.
  report.parent_free_gb = ParentDiskFreeGB(parent);
  report.parent_version = ReadParentVersion(parent);
  report.cpu_name = system_.CpuName();
  report.os = system_.OsText();
  report.memory_bytes = SystemInfo::PhysicalMemory();
  report.display_scale = SystemInfo::DisplayScale();
  report.displays = system_.Displays();
  report.zip_path = ZipLogs();
  // Averages need a full history, so during the first 60 periods of sampling they are 0 while the
  // newest values are already set.
  report.down_average = HistoryValue(kReceived, false);
  report.up_average = HistoryValue(kSent, false);
  report.memory_now = HistoryValue(kMemory, true);
  report.memory_average = HistoryValue(kMemory, false);
  report.cpu_now = HistoryValue(kCpu, true);
  report.cpu_average = HistoryValue(kCpu, false);
  // No sample is taken away here: a detect within a period of the previous
  // one would otherwise find the history one short and report no averages.
  return true;
}

}  // namespace zarn::detect
