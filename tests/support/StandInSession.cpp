#include "tests/support/StandInSession.h"

#include <sstream>

#include "standins/kit/Journal.h"
#include "standins/kit/Scenario.h"
#include "tests/support/TestPaths.h"

namespace zarn::test {

using nlohmann::json;

StandInSession::StandInSession(const std::wstring& dir, const json& scenario)
    : scenario_(dir + L"scenario.json"), journal_(dir + L"journal.jsonl") {
  WriteFileBytes(scenario_, scenario.dump(2));
  // Truncating the journal keeps lines from an earlier run in the same folder from being read.
  WriteFileBytes(journal_, "");
}

std::map<std::string, std::string> StandInSession::Environment() const {
  return {{standin::Scenario::kPathVariable, Narrow(scenario_)}, {standin::Journal::kPathVariable, Narrow(journal_)}};
}

void StandInSession::SetInThisProcess() const {
  for (const auto& [name, value] : Environment()) SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

std::vector<json> StandInSession::Lines() const {
  std::vector<json> lines;
  std::istringstream text(ReadFileBytes(journal_));
  std::string line;
  while (std::getline(text, line)) {
    // Parsing without exceptions skips a half-written last line or any non-object instead of
    // throwing.
    json j = json::parse(line, nullptr, false);
    if (j.is_object()) lines.push_back(std::move(j));
  }
  return lines;
}

std::vector<json> StandInSession::Find(const std::string& kind, const std::string& name) const {
  std::vector<json> found;
  for (json& line : Lines())
    if (line.value("kind", "") == kind && line.value("name", "") == name) found.push_back(std::move(line));
  return found;
}

std::vector<json> StandInSession::CallArgs(const std::string& name) const {
  std::vector<json> args;
  for (const json& line : Find("call", name)) args.push_back(line["args"]);
  return args;
}

int StandInSession::WaitFor(const std::function<bool(const json&)>& match, DWORD timeout_ms) const {
  DWORD start = GetTickCount();
  do {
    std::vector<json> lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (match(lines[i])) return static_cast<int>(i);
    Sleep(20);
  } while (GetTickCount() - start < timeout_ms);
  return -1;
}

int StandInSession::WaitFor(const std::string& kind, const std::string& name, DWORD timeout_ms) const {
  return WaitFor([&](const json& j) { return j.value("kind", "") == kind && j.value("name", "") == name; }, timeout_ms);
}

}  // namespace zarn::test
