#pragma once
// One run of a stand-in SDK in a test: writes its scenario to a folder, names
// the scenario and the journal in the environment a program gets (or in this
// process's own), and reads the journal back.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::test {

class StandInSession {
 public:
  // dir: an existing folder (with a trailing '\'); scenario: what the stand-in plays.
  StandInSession(const std::wstring& dir, const nlohmann::json& scenario);

  // The two variables, for a program the test starts.
  std::map<std::string, std::string> Environment() const;
  // Sets them in this process (for a stand-in loaded here).
  void SetInThisProcess() const;

  // Every journal line so far.
  std::vector<nlohmann::json> Lines() const;
  // Lines of a kind ("call", "callback", "note") and name.
  std::vector<nlohmann::json> Find(const std::string& kind, const std::string& name) const;
  // The "args" of calls of that name whose key equals value, in order.
  std::vector<nlohmann::json> CallArgs(const std::string& name) const;
  // Waits until a line matches; the index of the first match, -1 on time-out.
  int WaitFor(const std::function<bool(const nlohmann::json&)>& match, DWORD timeout_ms = 10000) const;
  int WaitFor(const std::string& kind, const std::string& name, DWORD timeout_ms = 10000) const;

  const std::wstring& journal_path() const { return journal_; }

 private:
  std::wstring scenario_;
  std::wstring journal_;
};

}  // namespace zarn::test
