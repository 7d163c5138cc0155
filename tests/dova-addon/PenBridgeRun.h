#pragma once
// One run of zarn-dova-addon through the test host, over the stand-in pen:
// requests, the host events (the JSON of each notification's "info"), and
// readers of the position pipes.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Util/WinHandle.h"
#include "tests/support/StandInSession.h"
#include "tools/testhost/TestHost.h"

namespace zarn::test {

// A client of one position pipe that collects the lines it reads.
class PositionReader {
 public:
  // pipe: full path; false when it cannot connect within the time.
  bool Connect(const std::string& pipe, DWORD timeout_ms = 5000);
  ~PositionReader() { Close(); }
  void Close();
  std::vector<std::string> Lines();
  // Waits until n lines have come; all of them.
  std::vector<std::string> WaitLines(size_t n, DWORD timeout_ms = 10000);

 private:
  UniqueHandle pipe_;
  UniqueHandle stop_;
  std::thread reader_;
  std::mutex mutex_;
  std::string bytes_;
};

class PenBridgeRun {
 public:
  explicit PenBridgeRun(const nlohmann::json& scenario);
  ~PenBridgeRun();

  bool Start();
  // Sends a request and waits for its reply's status; null on time-out.
  nlohmann::json Call(const std::string& uuid, const std::string& module, const std::string& action,
                      const nlohmann::json& info = nullptr);
  void Send(const std::string& uuid, const std::string& module, const std::string& action,
            const nlohmann::json& info = nullptr);
  // The events so far, in order.
  std::vector<nlohmann::json> Events();
  // Waits for an event equal to e (counting earlier equal ones: the n-th); true when it came.
  bool WaitEvent(const nlohmann::json& e, size_t n = 1, DWORD timeout_ms = 10000);
  // Events whose top member is key.
  std::vector<nlohmann::json> EventsOf(const std::string& key);
  bool Exit(DWORD* code);
  std::string PipeName() const;
  std::string LogText() const;
  // Waits until the log holds text n times.
  bool WaitLog(const std::string& text, size_t n = 1, DWORD timeout_ms = 10000) const;

  testhost::TestHost host;
  std::wstring temp;
  StandInSession session;
  // The program started (another folder holds another pen SDK beside it).
  std::wstring worker;
};

}  // namespace zarn::test
