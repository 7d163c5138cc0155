#pragma once
// The test's side of a probe SDK (probes/ProbeControl.h): a DLL built the way
// vendors build theirs, which the test program imports in place of the SDK
// (the program lies in the probe's folder). Also the engine's log, read back,
// and a main window that writes down what the engine reports.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "VideoEngine/IVideoEngine.h"
#include "tests/VideoEngine/probes/ProbeControl.h"

namespace zarn::test {

class ProbeSdk {
 public:
  // dll: the SDK's file name, already loaded as an import of this program.
  explicit ProbeSdk(const wchar_t* dll);
  bool loaded() const { return fire_ && calls_ && last_text_; }
  HMODULE module() const { return module_; }

  int Fire(int event) { return fire_(event); }
  int Calls(const char* function) { return calls_(function); }
  std::string LastText(const char* function);
  // Waits until the engine called function at least count times.
  bool WaitCalls(const char* function, int count = 1, DWORD timeout_ms = 10000);

 private:
  HMODULE module_;
  probe_control::FireFn fire_ = nullptr;
  probe_control::CallsFn calls_ = nullptr;
  probe_control::LastTextFn last_text_ = nullptr;
};

// The room of every probe test: the own user 1001 pushes sound and pictures
// and pulls those of each listed user; engine_type becomes the current engine.
void EnterProbeRoom(int engine_type, const std::vector<std::string>& pulled = {"2002"});

// The log writer writing to a file of a new folder, which is also the host's
// temp folder (the engines keep their logs and store under it).
class EngineLog {
 public:
  explicit EngineLog(const wchar_t* tag);
  ~EngineLog();
  // Waits until a line of the log contains text.
  bool WaitFor(const std::string& text, DWORD timeout_ms = 10000);
  std::string Text();

 private:
  std::wstring dir_;
  std::string path_;
};

// The main window's side of IVideoEngineCallback.
class EngineReports : public IVideoEngineCallback {
 public:
  struct Frame {
    std::string user;
    int width, height, bits;
  };
  bool OnVideoFrame(VideoFrame* frame, const std::string& user_id) override;
  // Events as "kind|user|value".
  void OnEngineEvent(int kind, const std::string& user_id, int value) override;
  bool WaitEvent(const std::string& event, DWORD timeout_ms = 10000);
  bool WaitFrame(const std::string& user, DWORD timeout_ms = 10000);
  std::vector<std::string> events();
  std::vector<Frame> frames();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<Frame> frames_;
};

}  // namespace zarn::test
