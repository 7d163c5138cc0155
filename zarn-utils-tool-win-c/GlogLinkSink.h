#pragma once
// Routes the host link's log lines into glog (detection, audio and pen
// programs). Install once at start-up: SetLinkLogSink(&sink).
#include "ServiceUtil/LinkLog.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::utils {

class GlogLinkSink : public ILinkLogSink {
 public:
  void Write(LogLevel level, const char* file, int line, const std::string& text) override;
  // FATAL -> FATAL, CRIT/ERROR -> ERROR, WARN -> WARN, NOTIC/INFO -> INFO, DEBUG/TRACE -> DEBUG.
  static LogSeverity SeverityOf(LogLevel level);
};

}  // namespace zarn::utils
