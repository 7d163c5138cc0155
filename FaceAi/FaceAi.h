#pragma once
// Host of the optional face-recognition plug-in: reads its options from the
// command line, loads the plug-in library, takes its options from the host,
// and shuts its input off while the machine is short of CPU or memory.
//
// Process-wide state (one set per process, made during static
// initialisation through FaceAi::Statics): the face-AI mutex, the first-sample
// event, the restart counter, the options and the plug-in module.
// Threads: parseCommandLine and closeAi run on the GUI thread (program start
// and end); resourceGuard on the CPU/memory monitor's sampling thread;
// applyOptions on the face-AI task thread, which parseCommandLine starts and
// closeAi stops.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FaceAi/AiResult.h"
#include "FaceAi/FaceAiArgs.h"
#include "FaceAi/IZARN_AI.h"
#include "Util/CpuMemoryMonitor.h"

namespace zarn {

// Options the host sets with "setFaceParam".
struct FaceAiOptions {
  int32_t recognInterval = 1000;
  int32_t resultInterval = 2000;
  int32_t distanceMin = 60;
  int32_t distanceMax = 75;
  float emotionAllThreshold = 0.2f;
  float emotionLenThreshold = 0.1f;
  int32_t cpuPercent = 70;   // highest acceptable CPU load
  int32_t invalidCount = 5;  // bad samples tolerated
  int64_t totalPhys = 8192;  // MB
  int64_t availPhys = 2048;  // MB
  bool triggerVideo = false;
};

// What the resource guard decided about one sample.
struct FaceAiGuardVerdict {
  bool report = false;  // a "stop" state is due
  int errCode = 0;
  std::string reason;
  std::string logText;
};

class FaceAi {
 public:
  // Touched once during static initialisation so the objects exist before WinMain.
  static void Statics();

  static void parseCommandLine();
  // At exit: stops the face-AI thread, releases the plug-in and frees its
  // library. A set-up still inside the plug-in after a few seconds is left
  // running (and the plug-in loaded) until the process ends. From its start,
  // the plug-in's calls into the program (results, clip requests, states)
  // do nothing.
  static void closeAi();
  static void applyOptions(const std::string& json_text);
  // "setFaceParam": hands the options to the face-AI task thread.
  static void postOptions(const std::string& json_text);
  static void resourceGuard(int cpu_percent, const MEMORYSTATUSEX& memory);
  static void sendState(bool start, int err_code, const std::string& reason);
  // Runs on the face-AI task thread: creates and sets up the plug-in's object.
  static void initInstance();
  // The result callback handed to the plug-in.
  static void sendResult(AiResult result);
  // The trigger callback handed to the plug-in: a pointer to 1 asks for a clip.
  static void onTriggerVideo(int32_t* value);
  // Who records the clip the plug-in asks for (the program sets it: the
  // recorder lives above this library).
  using VideoTrigger = void (*)(int duration_ms, int snap_interval_ms, int fps);
  static void SetVideoTrigger(VideoTrigger trigger);
  // One remote picture for the plug-in, while it exists and the restart
  // counter is at most "invalidCount". False when it was not taken.
  static bool PushFrame(const AiFrame& frame);

  // The restart counter: frames go to the plug-in only while it is at most
  // "invalidCount"; "restartFaceAI" sets it to 0.
  static std::atomic<int>& RestartCounter();
  static std::mutex& Mutex();
  // The process's CPU and memory monitor, judged by resourceGuard.
  static CpuMemoryMonitor& GetInstance();
  // A copy of the options in force.
  static FaceAiOptions Options();

  // --- the pieces above, on explicit state, for tests ---
  // parseCommandLine's work on given arguments (after the program's name, in the ANSI code page).
  static void StartWith(const std::vector<std::string>& args);
  // args: the command-line arguments after the program's name, in the ANSI code page.
  // report_stop gets each reason for a "stop" state ("StartEnable").
  static void ParseArguments(const std::vector<std::string>& args, FaceAiArgs& out, std::string& dll_path,
                             const std::function<void(const char* reason)>& report_stop);
  // Applies the "setFaceParam" options; support_mask bit 0 allows the distance
  // range, bit 1 the emotion thresholds and the trigger.
  static void ApplyOptionsTo(const nlohmann::json& options, uint64_t support_mask, FaceAiOptions& target);
  // True when the plug-in path names a file directly in the program's folder
  // (exe_dir ends with a backslash); plug-ins are loaded from there only.
  static bool PluginPathAllowed(const std::string& dll_path, const std::string& exe_dir);
  // Judges one sample; first_sample is cleared by the call.
  static FaceAiGuardVerdict Judge(const FaceAiOptions& options, std::atomic<int>& counter, bool& first_sample,
                                  int cpu_percent, const MEMORYSTATUSEX& memory);
};

}  // namespace zarn
