/*
 * Adapts the link's log sink to the log writer, so link lines get the same header and threshold as
 * local statements.
 */
#include "Util/LogWriterLinkSink.h"

#include "Util/LogLine.h"
#include "Util/LogWriter.h"

namespace zarn {

void LogWriterLinkSink::Write(LogLevel level, const char* file, int line, const std::string& text) {
  CLogLine(level, line, file) << text;
}

bool LogWriterLinkSink::Enabled(LogLevel level) const {
  return CLogWriter::GetInstance().Passes(static_cast<int>(level));
}

}  // namespace zarn
