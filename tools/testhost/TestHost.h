#pragma once
// The host side of a worker, for tests and the demo: serves the named pipe,
// starts a worker with the host's environment variables, sends the hello and
// frames, and records every frame that comes back with its arrival time.
//
// Threads: the owner's thread (Start, Send*, WaitFor*, Stop) and one reader
// thread, started by Start and joined by Stop/the destructor.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "tools/testhost/PfFrame.h"

namespace zarn::testhost {

// UTF-8 <-> wide text for paths, environment values and arguments.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

struct Received {
  int64_t t_ms = 0;  // since Start
  PfFrame frame;
  std::string raw;
};

struct HostOptions {
  std::wstring pipe_name;  // empty: a unique \\.\pipe\zarn-test-... name
  std::wstring worker;     // empty: no worker is started (a test connects its own client)
  std::wstring worker_args;
  std::wstring worker_cwd;
  // Environment handed to the worker on top of this process's; the pipe name
  // is added as "zarn-pipe-name" unless set here.
  std::map<std::string, std::string> env;
  std::string hello_name = "zarn-master";
  std::string hello_features = "[]";
  int hello_pid = 0;       // 0: this process's id
  bool auto_hello = true;  // send the hello as soon as the worker connects
  // Instances of the pipe name; above 1, a second host may listen on the same
  // name while the first still serves (a worker's reconnection then finds it).
  DWORD max_instances = 1;
};

class TestHost {
 public:
  TestHost() = default;
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Creates the pipe server and starts the worker. False (with LastError()) on failure.
  bool Start(const HostOptions& options);
  bool WaitConnected(DWORD timeout_ms);

  bool SendHello();
  bool SendFrame(const PfFrame& f);
  bool SendJson(const std::string& from, const std::string& to, const std::string& json_text);
  bool SendBytes(const std::string& bytes);  // written as-is, no framing

  // Waits for the first received frame at or after index `from` that matches.
  // Returns its index, or -1 on time-out.
  int WaitFor(const std::function<bool(const Received&)>& match, DWORD timeout_ms, size_t from = 0);
  // Waits until no frame has arrived for quiet_ms (bounded by timeout_ms).
  void WaitQuiet(DWORD quiet_ms, DWORD timeout_ms);
  std::vector<Received> Frames() const;
  std::string UnframedBytes() const;  // bytes that did not parse as frames

  bool connected() const;
  bool disconnected() const;  // the worker closed its end
  void ClosePipe();           // the host closes its end (as on host exit)

  // Worker process.
  bool WaitExit(DWORD timeout_ms, DWORD* code = nullptr);
  void KillWorker();
  DWORD worker_pid() const { return worker_pid_; }

  void Stop();  // closes the pipe, joins the reader; leaves the worker running

  const std::wstring& pipe_name() const { return pipe_name_; }
  const std::string& LastError() const { return error_; }
  int64_t NowMs() const;

 private:
  void ReaderLoop();
  bool WriteAll(const std::string& bytes);
  bool StartWorker(const HostOptions& o);

  HostOptions options_;
  std::wstring pipe_name_;
  UniqueHandle pipe_;
  UniqueHandle stop_event_;
  UniqueHandle connect_event_;
  UniqueHandle process_;
  DWORD worker_pid_ = 0;
  OwnedThread reader_;
  ULONGLONG start_tick_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> frames_;
  std::string unframed_;
  bool connected_ = false;
  bool disconnected_ = false;
  std::mutex write_mutex_;
  std::string error_;
};

}  // namespace zarn::testhost
