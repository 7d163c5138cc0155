#pragma once
// The log file a stand-in SDK keeps, as a real SDK does, at the path its user
// sets (and switches to when the user sets another). One line per entry, with
// the milliseconds since the stand-in started.
//
// Threads: any; one lock.
#include <cstdio>
#include <mutex>
#include <string>

namespace zarn::standin {

class SdkLog {
 public:
  SdkLog() = default;
  ~SdkLog();
  SdkLog(const SdkLog&) = delete;
  SdkLog& operator=(const SdkLog&) = delete;

  // Appends to path (UTF-8) from now on; false when it cannot be opened (the old file stays).
  bool SetPath(const std::string& path);
  void Line(double ms, const std::string& text);

 private:
  std::mutex lock_;
  FILE* file_ = nullptr;
};

}  // namespace zarn::standin
