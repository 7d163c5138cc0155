#pragma once
// One run of zarn-record-screen.exe under the test host, from a folder of its
// own that holds a copy of the program and of the libraries the case wants
// beside it (so each run has its own log file and its own library set).
#include <windows.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/testhost/TestHost.h"

namespace zarn::test {

struct RecorderLibraries {
  bool encoder = true;  // QFFmpegRecord.dll
  bool dxgi = true;
  bool ddraw = true;
};

class RecorderRun {
 public:
  // exe_name lets a case run the program under another file name (Wine keys
  // per-program settings by it).
  explicit RecorderRun(RecorderLibraries libraries = {}, const std::wstring& exe_name = L"zarn-record-screen.exe",
                       DWORD max_instances = 1);
  ~RecorderRun();

  bool Start();  // starts the program and waits for its hello answer
  testhost::TestHost& host() { return host_; }
  const std::wstring& dir() const { return dir_; }

  // A "videoRecord"-style request carrying data; returns its uuid.
  std::string Send(const nlohmann::json& data, const std::string& from = "zarn-webapp");
  // The reply's status, -1 when none came in time.
  int WaitReply(const std::string& uuid, DWORD timeout_ms = 60000);
  // The next acknowledgement (parsed "info") after the ones already taken; null on time-out.
  nlohmann::json WaitAck(DWORD timeout_ms);
  // The program's log so far.
  std::string Log() const;
  bool WaitExit(DWORD timeout_ms) { return host_.WaitExit(timeout_ms); }

 private:
  std::wstring dir_;
  std::wstring exe_;
  DWORD max_instances_;
  testhost::TestHost host_;
  size_t next_ack_ = 0;
  int counter_ = 0;
};

// The audio source the host script made (ZARN_RECORD_MP3), as a Windows path.
std::string SourceMp3();
// Where finished recordings go for the host script's checks (ZARN_RECORD_OUT), or empty.
std::wstring OutputDir();
// A Linux path as Wine sees it (drive Z:).
std::string WinePath(const std::string& unix_path);

}  // namespace zarn::test
