#pragma once
// What a stand-in SDK was asked and what it answered: one JSON line per call
// into the SDK, per callback it fired and per note, appended to the file that
// the environment variable ZARN_STANDIN_JOURNAL names (UTF-8 path). Without the
// variable nothing is written. Tests read the file back.
//
//   {"args":{...},"kind":"call","name":"joinChannel","result":0,"t":12.5,"tid":1234}
//   {"args":{...},"kind":"callback","name":"onOwnJoinSuccess","t":40.1,"tid":1240}
//   {"args":{...},"kind":"note","name":"firstFrame","t":41.0,"tid":1250}
//
// "t" is milliseconds since the journal was opened (a monotonic clock), "tid"
// the calling thread. Threads: any; every line is written whole and flushed.
#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "Util/WinHandle.h"

namespace zarn::standin {

class Journal {
 public:
  static constexpr const char* kPathVariable = "ZARN_STANDIN_JOURNAL";

  // Opens the file the environment names (appending).
  Journal();
  // Opens path (UTF-8; empty: write nothing).
  explicit Journal(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  void Call(const std::string& name, const nlohmann::json& args, const nlohmann::json& result);
  void Callback(const std::string& name, const nlohmann::json& args);
  void Note(const std::string& name, const nlohmann::json& args);

  bool enabled() const { return static_cast<bool>(file_); }
  // Milliseconds since the journal was opened.
  double NowMs() const;

 private:
  void Write(nlohmann::json line);

  std::mutex lock_;
  // Several stand-ins (in one process or several) append to one journal, each
  // through its own handle: a mutex named after the path serialises the lines.
  UniqueHandle file_;
  UniqueHandle file_lock_;
  int64_t start_ = 0;
  int64_t frequency_ = 1;
};

// The value of an environment variable as UTF-8; empty when unset.
std::string EnvironmentText(const char* name);

}  // namespace zarn::standin
