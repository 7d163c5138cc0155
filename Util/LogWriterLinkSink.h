#pragma once
// Routes the host link's log lines into the log writer (video call program,
// screen recorder). Install once at start-up: SetLinkLogSink(&sink).
#include "ServiceUtil/LinkLog.h"

namespace zarn {

class LogWriterLinkSink : public ILinkLogSink {
 public:
  void Write(LogLevel level, const char* file, int line, const std::string& text) override;
};

}  // namespace zarn
