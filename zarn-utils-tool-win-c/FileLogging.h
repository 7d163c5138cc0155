#pragma once
// Logging of the detection, audio and pen programs: glog writes one file per
// run (no time or process suffix, appended to), with six severities.
//
// glog itself knows four severities, so statements go through LogStatement:
// it maps DEBUG/INFO /RTRACE onto glog's INFO, WARN  onto WARNING and ERROR /
// FATAL onto ERROR (a FATAL line is a line; it does not abort the program like
// glog's own FATAL), and writes its own line prefix, which names the six
// severities, in place of glog's:
//   "INFO  20240105 09:03:07.042  1234 MainWind:  12] text"
//
//   ZLOG(Info) << "capture started";
#include <ostream>
#include <string>

#include <glog/logging.h>

namespace zarn::utils {

enum class LogSeverity : int { Debug = 0, Info = 1, RTrace = 2, Warn = 3, Error = 4, Fatal = 5 };

// "DEBUG", "INFO ", "RTRACE", "WARN ", "ERROR", "FATAL".
const char* SeverityName(LogSeverity severity);

// All severities go to the file <log_path><extension>. init sets glog up the
// first time; call again with init false to continue in another file.
void InitFileLogging(const std::string& log_path, const std::string& extension, bool init);
// Lines at or above this severity are copied to the console as well.
void SetStderrThreshold(LogSeverity severity);
inline void SetStderrThreshold(int severity) { SetStderrThreshold(static_cast<LogSeverity>(severity)); }

// One statement; the line is handed to glog when the statement ends.
class LogStatement {
 public:
  LogStatement(LogSeverity severity, const char* file, int line);
  LogStatement(const LogStatement&) = delete;
  LogStatement& operator=(const LogStatement&) = delete;
  std::ostream& stream() { return message_.stream(); }

  // "<name> <yyyymmdd hh:mm:ss.mmm> <tid> <file:8>:<line:4>] "
  static std::string Prefix(LogSeverity severity, const char* file, int line);

 private:
  google::LogMessage message_;
};

}  // namespace zarn::utils

#define ZLOG(severity) ::zarn::utils::LogStatement(::zarn::utils::LogSeverity::severity, __FILE__, __LINE__).stream()
