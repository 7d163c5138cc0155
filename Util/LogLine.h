#pragma once
// One log statement of the log writer: the header and the text are built on the
// calling thread, the finished line is queued when the statement ends.
//
//   ZARN_LOG(LogLevel::Info) << "appinfo    window created " << hwnd_value;
//   ZARN_LOGF(LogLevel::Warn, "rtcwarn    code %d", code);
#include <cstdarg>
#include <sstream>
#include <string>

#include "ServiceUtil/LinkLog.h"

namespace zarn {

class CLogLine {
 public:
  CLogLine(int level, int line, const char* file);
  CLogLine(LogLevel level, int line, const char* file) : CLogLine(static_cast<int>(level), line, file) {}
  ~CLogLine();
  CLogLine(const CLogLine&) = delete;
  CLogLine& operator=(const CLogLine&) = delete;

  template <typename T>
  CLogLine& operator<<(const T& value) {
    if (active_) stream_ << value;
    return *this;
  }
  // A null text is logged as nothing rather than breaking the rest of the line.
  CLogLine& operator<<(const char* text) {
    if (active_ && text) stream_ << text;
    return *this;
  }
  CLogLine& operator<<(std::ostream& (*manip)(std::ostream&)) {
    if (active_) stream_ << manip;
    return *this;
  }
  std::ostream& stream() { return stream_; }

  // printf form; the text is formatted only when the level passes.
  static void CLogLineFormat(int level, int line, const char* file, const char* format, ...)
      __attribute__((format(gnu_printf, 4, 5)));
  static void CLogLineFormat(LogLevel level, int line, const char* file, const char* format, ...)
      __attribute__((format(gnu_printf, 4, 5)));
  static void CLogLineFormatV(int level, int line, const char* file, const char* format, va_list args);

  // "MM/DD hh:mm:ss.mmm [LEVEL] [tid  ] [name    :line] "
  static std::string WriteHeader(int level, int line, const char* file);

 private:
  int level_;
  bool active_;
  std::ostringstream stream_;
};

}  // namespace zarn

#define ZARN_LOG(level) ::zarn::CLogLine((level), __LINE__, __FILE__)
#define ZARN_LOGF(level, ...) ::zarn::CLogLine::CLogLineFormat((level), __LINE__, __FILE__, __VA_ARGS__)
