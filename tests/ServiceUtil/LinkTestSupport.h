#pragma once
// Shared by the host-link tests: recorders for the link's callbacks and log
// lines, a hidden window that plays the program's main window, and polling.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceUtil/LinkLog.h"
#include "ServiceUtil/MessageContent.h"
#include "Util/WinHandle.h"

namespace zarn::test {

// Polls until pred holds or timeout_ms passes.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeout_ms = 5000);

struct ErrorReport {
  int code;
  std::string reason;
  std::string detail;
};

// Collects the link's log lines; installed for the whole test program.
class LogRecorder : public ILinkLogSink {
 public:
  static LogRecorder& Install();
  void Write(LogLevel level, const char* file, int line, const std::string& text) override;
  std::vector<std::pair<LogLevel, std::string>> Lines();
  bool Has(LogLevel level, const std::string& text);
  bool HasPrefix(LogLevel level, const std::string& prefix);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::pair<LogLevel, std::string>> lines_;
};

// A hidden window on its own GUI thread that answers WM_USER+1 like a
// program's main window: it records each message and returns the result that
// the test chose for the message's action (0 when none).
class TestWindow {
 public:
  struct Seen {
    std::string module, action, uuid, raw;
    int type;
  };
  TestWindow();
  ~TestWindow();
  HWND hwnd() const { return hwnd_; }
  void SetResult(const std::string& action, int result);
  std::vector<Seen> Messages();

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  void Loop();

  std::thread thread_;
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<std::string, int> results_;
  std::vector<Seen> seen_;
};

}  // namespace zarn::test
