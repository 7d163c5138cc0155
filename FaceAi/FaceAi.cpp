#include "FaceAi/FaceAi.h"

#include <imagehlp.h>
#include <shellapi.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Messages/AiFaceStateMsg.h"
#include "Messages/AiRetMessage.h"
#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/WinHandle.h"
#include "VideoEngine/TaskThread.h"

namespace zarn {
namespace {

struct FaceAiHost {
  std::mutex mutex;                       // the face-AI mutex: the task thread and the plug-in's lifetime
  TaskThread thread{TaskThread::kDrain};  // started by parseCommandLine
  UniqueHandle first_sample_event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::atomic<int> counter{0};
  bool first_sample = true;  // sampling thread only
  std::mutex options_mutex;
  FaceAiOptions options;
  uint64_t support_mask = 0;
  std::string dll_path;
  std::string plugin_dir;
  std::string refused_path;  // a plug-in path outside the program's folder, logged once logging runs
  HMODULE module = nullptr;
  IZARN_AI* instance = nullptr;
  // Built by the Windows compiler: the result callback releases its records' blocks.
  std::atomic<bool> releases_texts{false};
  std::atomic<FaceAi::VideoTrigger> trigger{nullptr};
  // Set by closeAi under link_mutex, which every call from the plug-in into
  // the program holds: once it is set, no such call reaches the host link,
  // which is destroyed with the process's statics.
  std::mutex link_mutex;
  std::atomic<bool> closing{false};
};

const char kPlatform[] = "windows";
const char kTriggerOnLog[] = "SetAiCallback(AiCallback_TriggerVideo, CbTriggerVideo)";
const char kTriggerOffLog[] = "SetAiCallback(AiCallback_TriggerVideo, nullptr)";

void CbTriggerVideo(int32_t* value) { FaceAi::onTriggerVideo(value); }

// How long the program's exit waits for a plug-in that is still being set up.
constexpr DWORD kSetUpWaitAtCloseMs = 5000;

// The Windows compiler's library takes a block of this size or more with
// room to align it to 32 bytes, and keeps the raw address just below the
// aligned one, at most this many bytes below.
constexpr size_t kBigBlockBytes = 4096;
constexpr uintptr_t kBigBlockExtra = sizeof(void*) + 32 - 1;

FaceAiHost& Host() {
  // Never destroyed: a plug-in stuck in its set-up keeps the face-AI thread
  // inside it until the process ends, and nothing may wait for that thread then.
  static FaceAiHost& host = *new FaceAiHost;
  return host;
}

// Leading decimal integer of text, as atoi reads it, kept inside int32.
int32_t LeadingInt(const std::string& text) {
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The value after key, up to the next '&' or the end; false when key is absent.
bool KeyValue(const std::string& arg, const char* key, std::string* value) {
  size_t at = arg.find(key);
  if (at == std::string::npos) return false;
  size_t start = at + std::strlen(key);
  size_t end = arg.find('&', start);
  *value = arg.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

// A plug-in built by the Windows compiler imports its IZARN_AI from this
// program (the class's members are not inline there, IZARN_AI.h); one built
// by mingw binds nothing of ours. Told from where the loaded plug-in's import
// slots point.
bool ImportsFromProgram(HMODULE plugin) {
  ULONG size = 0;
  auto* entry = static_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
      ImageDirectoryEntryToData(plugin, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &size));
  if (!entry) return false;
  const HMODULE program = GetModuleHandleW(nullptr);
  const auto* base = reinterpret_cast<const uint8_t*>(plugin);
  for (; entry->Name != 0 && entry->FirstThunk != 0; ++entry) {
    const auto* slot = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    HMODULE owner = nullptr;
    if (slot->u1.Function &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(slot->u1.Function), &owner) &&
        owner == program)
      return true;
  }
  return false;
}

// A string of the Windows compiler's library, read by its rule; false when its
// numbers can't be such a string.
bool ReadText(const AiText& text, std::string* out) {
  const bool inline_text = text.capacity < kAiTextInline;
  if (text.size > text.capacity || (!inline_text && !text.heapText)) return false;
  out->assign(inline_text ? text.inlineText : text.heapText, text.size);
  return true;
}

// What that library's destructor does with a long string's block: it came
// from the process heap (the universal C runtime's malloc), by the big-block
// rule when it has 4096 bytes or more.
void ReleaseText(const AiText& text) {
  if (text.capacity < kAiTextInline || !text.heapText) return;
  void* block = text.heapText;
  if (text.capacity >= kBigBlockBytes - 1) {
    const uintptr_t user = reinterpret_cast<uintptr_t>(text.heapText);
    const uintptr_t raw = reinterpret_cast<const uintptr_t*>(text.heapText)[-1];
    const uintptr_t back = user - raw;
    if (back < sizeof(void*) || back > kBigBlockExtra) {
      ZARN_LOG(LogLevel::Error) << "face result: a big string block without its raw address, not released";
      return;
    }
    block = reinterpret_cast<void*>(raw);
  }
  if (!HeapFree(GetProcessHeap(), 0, block))
    ZARN_LOG(LogLevel::Error) << "face result: a string block not released, error " << GetLastError();
}

}  // namespace

FaceAiArgs& FaceAiArgs::Get() {
  static FaceAiArgs args;
  return args;
}

void FaceAi::Statics() {
  Host();
  FaceAiArgs::Get();
}

std::atomic<int>& FaceAi::RestartCounter() { return Host().counter; }
std::mutex& FaceAi::Mutex() { return Host().mutex; }

FaceAiOptions FaceAi::Options() {
  std::lock_guard<std::mutex> lock(Host().options_mutex);
  return Host().options;
}

CpuMemoryMonitor& FaceAi::GetInstance() { return CpuMemoryMonitor::GetInstance(&FaceAi::resourceGuard); }

void FaceAi::ParseArguments(const std::vector<std::string>& args, FaceAiArgs& out, std::string& dll_path,
                            const std::function<void(const char* reason)>& report_stop) {
  static const char kDll[] = "--facedll=";
  for (const std::string& arg : args) {
    size_t at = arg.find(kDll);
    if (at != std::string::npos) {
      dll_path = arg.substr(at + sizeof(kDll) - 1);
      continue;
    }
    std::string v;
    if (KeyValue(arg, "w=", &v)) out.width = LeadingInt(v);
    if (KeyValue(arg, "h=", &v)) out.height = LeadingInt(v);
    if (KeyValue(arg, "role=", &v)) out.role = LeadingInt(v);
    if (KeyValue(arg, "face=", &v)) out.face = v.compare(0, 4, "true") == 0;
    if (KeyValue(arg, "userId=", &v)) out.userId = v;
    if (KeyValue(arg, "roomId=", &v)) out.roomId = v;
    if (!out.face && report_stop) report_stop("StartEnable");
  }
}

void FaceAi::parseCommandLine() {
  std::vector<std::string> list;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) list.push_back(WideToMultiByte(CP_ACP, argv[i], wcslen(argv[i])));
    LocalFree(argv);
  }
  StartWith(list);
}

void FaceAi::StartWith(const std::vector<std::string>& list) {
  FaceAiHost& host = Host();
  FaceAiArgs& args = FaceAiArgs::Get();
  ParseArguments(list, args, host.dll_path, [](const char* reason) { sendState(false, 0, reason); });
  // The plug-in is code run inside this process: it is taken from the program's own folder only.
  if (args.face && args.role == 1 && !host.dll_path.empty() && !PluginPathAllowed(host.dll_path, GetExeDirFromWide())) {
    host.refused_path = host.dll_path;
    host.dll_path.clear();
  }
  if (!host.dll_path.empty()) host.plugin_dir = GetDirOfPath(host.dll_path).substr(0, MAX_PATH - 1);
  if (args.face && args.role == 1 && !host.module && !host.dll_path.empty())
    host.module = LoadLibraryA(host.dll_path.c_str());
  if (args.face && !host.module) sendState(false, 0, "LoadAiDll");
  std::lock_guard<std::mutex> lock(host.mutex);
  host.thread.Start();
  host.thread.Post([] { initInstance(); });
}

bool FaceAi::PluginPathAllowed(const std::string& dll_path, const std::string& exe_dir) {
  if (dll_path.empty() || exe_dir.empty()) return false;
  auto full = [](const std::string& path) {
    char buffer[MAX_PATH] = {};
    DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
    return n == 0 || n >= MAX_PATH ? std::string() : std::string(buffer, n);
  };
  std::string file = full(dll_path);
  std::string dir = full(exe_dir);
  if (file.empty() || dir.empty()) return false;
  if (dir.back() != '\\') dir += '\\';
  if (file.size() <= dir.size() || _strnicmp(file.c_str(), dir.c_str(), dir.size()) != 0) return false;
  return file.find_first_of("\\/", dir.size()) == std::string::npos;
}

void FaceAi::SetVideoTrigger(VideoTrigger trigger) { Host().trigger = trigger; }

void FaceAi::initInstance() {
  FaceAiHost& host = Host();
  // Without a plug-in there is nothing to wait for; closeAi ends the wait otherwise.
  if (host.module || !host.refused_path.empty()) WaitForSingleObject(host.first_sample_event.get(), INFINITE);
  if (!host.refused_path.empty())
    ZARN_LOG(LogLevel::Error) << "face plug-in outside the program's folder refused: " << host.refused_path;
  if (host.closing) return;
  const FaceAiArgs& args = FaceAiArgs::Get();
  if (host.counter > 5 || args.role != 1 || host.instance || !host.module) return;
  auto support = reinterpret_cast<SupportFunctionsFn>(GetProcAddress(host.module, "SupportFunctions"));
  if (!support) {
    sendState(false, 0, "SupportFunctions");
    ZARN_LOG(LogLevel::Info) << "Not SupportFunctions";
    return;
  }
  uint64_t mask = support();
  {
    std::lock_guard<std::mutex> lock(host.options_mutex);
    host.support_mask = mask;
  }
  std::string log_dir = GetFaceAiDirFromLogs();
  MakeSureDirectoryPathExists(log_dir.c_str());
  host.releases_texts = ImportsFromProgram(host.module);
  auto create = reinterpret_cast<CreateAiInstanceFn>(GetProcAddress(host.module, "CreateAiInstance"));
  if (!create) return;
  IZARN_AI* instance = nullptr;
  try {
    instance = create(host.plugin_dir.c_str());
    if (!instance) {
      sendState(false, 0, "CreateAiInstance");
      return;
    }
    ZARN_LOG(LogLevel::Info) << "AiLogPath: " << log_dir;
    instance->SetUserInfo(args.userId.c_str(), args.roomId.c_str());
    instance->Init(kPlatform, log_dir.c_str(), &FaceAi::sendResult);
  } catch (...) {
    if (instance) instance->Release();
    sendState(false, 0, "AiDllInit");
    return;
  }
  FaceAiOptions o = Options();
  // An exit under way releases the instance, or has left it to the process's end.
  if (args.face && !host.closing) {
    instance->SetIntOption(0, o.recognInterval);
    instance->SetIntOption(1, o.resultInterval);
    if (mask & 1) {
      int32_t range[2] = {o.distanceMin, o.distanceMax};
      instance->SetRangeOption(0, range);
    }
    if (mask & 2) {
      float range[2] = {o.emotionAllThreshold, o.emotionLenThreshold};
      instance->SetRangeOption(1, range);
      if (o.triggerVideo) {
        instance->SetCallback(AiCallback_TriggerVideo, &CbTriggerVideo);
        ZARN_LOG(LogLevel::Info) << kTriggerOnLog;
      }
    }
  }
  std::lock_guard<std::mutex> lock(host.mutex);
  host.instance = instance;
}

void FaceAi::sendResult(AiResult result) {
  // The record is this call's to destroy when the plug-in's compiler says so,
  // also when the host is already closed.
  struct ReleaseAtEnd {
    const AiResult& result;
    ~ReleaseAtEnd() {
      if (Host().releases_texts)
        for (const AiText& text : result.text) ReleaseText(text);
    }
  } release{result};
  std::lock_guard<std::mutex> lock(Host().link_mutex);
  if (Host().closing) return;
  std::string min_time, max_time;
  if (!ReadText(result.text[3], &min_time) || !ReadText(result.text[2], &max_time))
    ZARN_LOG(LogLevel::Error) << "face result: a time text that is no string of the plug-in's library, sent empty";
  AiRetMessage message;
  message.minSendTime = AnsiToUtf8String(min_time);
  message.maxSendTime = AnsiToUtf8String(max_time);
  message.faceCount = result.faceCount;
  message.distance = result.distance;
  message.emotion = result.emotion;
  message.focus = result.focus;
  SendNotifyText(message.toJson());
}

void FaceAi::onTriggerVideo(int32_t* value) {
  std::lock_guard<std::mutex> lock(Host().link_mutex);
  if (Host().closing || !value || *value != 1) return;
  if (VideoTrigger trigger = Host().trigger.load()) trigger(10000, 1000, 15);
}

bool FaceAi::PushFrame(const AiFrame& frame) {
  FaceAiHost& host = Host();
  std::lock_guard<std::mutex> lock(host.mutex);
  if (!host.instance || host.closing) return false;
  if (host.counter.load() > Options().invalidCount) return false;
  host.instance->PushFrame(frame);
  return true;
}

void FaceAi::closeAi() {
  FaceAiHost& host = Host();
  // From here the plug-in's calls into the program do nothing (a call under
  // way ends first), and a set-up still waiting for the first resource sample
  // gives up.
  {
    std::lock_guard<std::mutex> lock(host.link_mutex);
    host.closing = true;
  }
  SetEvent(host.first_sample_event.get());
  // Runs once the task in progress (a set-up inside the plug-in) has returned.
  auto idle = std::make_shared<UniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool posted = false;
  {
    std::lock_guard<std::mutex> lock(host.mutex);
    host.thread.ClearTasks();
    posted = *idle && host.thread.Post([idle] { SetEvent(idle->get()); });
  }
  // Waited for without the face-AI mutex: the set-up takes it at its end.
  if (posted && WaitForSingleObject(idle->get(), kSetUpWaitAtCloseMs) != WAIT_OBJECT_0) {
    // The plug-in's code still runs on that thread: it stays loaded until the process ends.
    ZARN_LOG(LogLevel::Error) << "face plug-in still in its set-up after " << kSetUpWaitAtCloseMs
                              << " ms: left to the process's end";
    return;
  }
  host.thread.Stop();
  std::lock_guard<std::mutex> lock(host.mutex);
  if (host.instance) {
    host.instance->Release();
    host.instance = nullptr;
  }
  if (host.module && FreeLibrary(host.module)) host.module = nullptr;
}

void FaceAi::ApplyOptionsTo(const nlohmann::json& o, uint64_t support_mask, FaceAiOptions& t) {
  auto number = [&](const char* key) { return o.is_object() && o.contains(key) && o.at(key).is_number(); };
  auto floating = [&](const char* key) { return o.is_object() && o.contains(key) && o.at(key).is_number_float(); };
  if (number("cpuPercent")) t.cpuPercent = o.at("cpuPercent").get<int32_t>();
  if (number("invalidCount")) t.invalidCount = o.at("invalidCount").get<int32_t>();
  if (number("totalPhys")) t.totalPhys = o.at("totalPhys").get<int64_t>();
  if (number("availPhys")) t.availPhys = o.at("availPhys").get<int64_t>();
  if (number("recognInterval")) t.recognInterval = o.at("recognInterval").get<int32_t>();
  if (number("resultInterval")) t.resultInterval = o.at("resultInterval").get<int32_t>();
  if ((support_mask & 1) && number("distanceMin") && number("distanceMax")) {
    t.distanceMin = o.at("distanceMin").get<int32_t>();
    t.distanceMax = o.at("distanceMax").get<int32_t>();
  }
  if (support_mask & 2) {
    if (floating("emotionAllThreshold") && floating("emotionLenThreshold")) {
      t.emotionAllThreshold = o.at("emotionAllThreshold").get<float>();
      t.emotionLenThreshold = o.at("emotionLenThreshold").get<float>();
    }
    if (o.contains("isTriggerVideo") && o.at("isTriggerVideo").is_string())
      t.triggerVideo = o.at("isTriggerVideo").get<std::string>() == "true";
  }
}

void FaceAi::applyOptions(const std::string& json_text) {
  nlohmann::json options = nlohmann::json::parse(json_text, nullptr, false);
  if (options.is_discarded()) {
    ZARN_LOG(LogLevel::Info) << "error json msg";
    return;
  }
  FaceAiHost& host = Host();
  uint64_t mask = 0;
  FaceAiOptions o;
  {
    std::lock_guard<std::mutex> lock(host.options_mutex);
    ApplyOptionsTo(options, host.support_mask, host.options);
    mask = host.support_mask;
    o = host.options;
  }
  // The new values reach a running plug-in at once; this thread alone creates it.
  IZARN_AI* instance = host.instance;
  auto number = [&](const char* key) {
    return options.is_object() && options.contains(key) && options.at(key).is_number();
  };
  auto floating = [&](const char* key) {
    return options.is_object() && options.contains(key) && options.at(key).is_number_float();
  };
  if (instance && number("recognInterval")) instance->SetIntOption(0, o.recognInterval);
  if (instance && number("resultInterval")) instance->SetIntOption(1, o.resultInterval);
  if (instance && (mask & 1) && number("distanceMin") && number("distanceMax")) {
    int32_t range[2] = {o.distanceMin, o.distanceMax};
    instance->SetRangeOption(0, range);
  }
  if (!(mask & 2)) return;
  if (instance && floating("emotionAllThreshold") && floating("emotionLenThreshold")) {
    float range[2] = {o.emotionAllThreshold, o.emotionLenThreshold};
    instance->SetRangeOption(1, range);
  }
  if (options.contains("isTriggerVideo") && options.at("isTriggerVideo").is_string()) {
    if (o.triggerVideo) {
      if (instance) instance->SetCallback(AiCallback_TriggerVideo, &CbTriggerVideo);
      ZARN_LOG(LogLevel::Info) << kTriggerOnLog;
    } else {
      if (instance) instance->SetCallback(AiCallback_TriggerVideo, nullptr);
      ZARN_LOG(LogLevel::Info) << kTriggerOffLog;
    }
  }
}

void FaceAi::postOptions(const std::string& json_text) {
  std::lock_guard<std::mutex> lock(Host().mutex);
  Host().thread.Post([json_text] { applyOptions(json_text); });
}

FaceAiGuardVerdict FaceAi::Judge(const FaceAiOptions& o, std::atomic<int>& counter, bool& first_sample, int cpu_percent,
                                 const MEMORYSTATUSEX& memory) {
  FaceAiGuardVerdict v;
  int64_t total_mb = static_cast<int64_t>(memory.ullTotalPhys >> 20);
  int64_t avail_mb = static_cast<int64_t>(memory.ullAvailPhys >> 20);
  bool total_short = total_mb < o.totalPhys - 1024;
  bool free_short = avail_mb < o.availPhys;
  if (first_sample) {
    first_sample = false;
    // The CPU load of the first sample says little: only memory is judged.
    if (total_short || free_short) {
      counter = o.invalidCount + 1;
      v = {true, 1, total_short ? "Memory" : "FreeMemory", "first close ai"};
    }
    return v;
  }
  bool cpu_high = cpu_percent > o.cpuPercent;
  if (!cpu_high && !total_short && !free_short) {
    if (counter <= o.invalidCount) counter = 0;
    return v;
  }
  int now = counter;
  if (now > o.invalidCount) return v;
  if (now == o.invalidCount)
    v = {true, 2, cpu_high ? "CPU" : total_short ? "Memory" : "FreeMemory", "condition close ai"};
  counter = now + 1;
  return v;
}

void FaceAi::resourceGuard(int cpu_percent, const MEMORYSTATUSEX& memory) {
  FaceAiHost& host = Host();
  FaceAiOptions options = Options();
  bool first = host.first_sample;
  FaceAiGuardVerdict v = Judge(options, host.counter, host.first_sample, cpu_percent, memory);
  if (!v.logText.empty()) ZARN_LOG(LogLevel::Info) << v.logText;
  if (v.report) sendState(false, v.errCode, v.reason);
  if (first) SetEvent(host.first_sample_event.get());
}

void FaceAi::sendState(bool start, int err_code, const std::string& reason) {
  std::lock_guard<std::mutex> lock(Host().link_mutex);
  if (Host().closing) return;
  AiFaceStateMsg message;
  message.state = start;
  message.errCode = static_cast<uint32_t>(err_code);
  message.reason = reason;
  CMessageSender::GetInstance().SendMessage(message);
}

}  // namespace zarn
