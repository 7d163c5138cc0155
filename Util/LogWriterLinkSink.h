#pragma once
// Routes the host link's log lines into the log writer (video call program,
// screen recorder). Install once at start-up: SetLinkLogSink(&sink).
#include "ServiceUtil/LinkLog.h"

namespace zarn {

class LogWriterLinkSink : public ILinkLogSink {
 public:
  void Write(LogLevel level, const char* file, int line, const std::string& text) override;
  // The writer's threshold, so the link builds no line that would be dropped.
  bool Enabled(LogLevel level) const override;
};

}  // namespace zarn
