#include "Util/LogWriterLinkSink.h"

#include "Util/LogLine.h"

namespace zarn {

void LogWriterLinkSink::Write(LogLevel level, const char* file, int line, const std::string& text) {
  CLogLine(level, line, file) << text;
}

}  // namespace zarn
