/*
 * Adapts the host link's log sink to LogStatement: each Write maps the link's level through
 * SeverityOf and writes the text as one line with the usual prefix.
 */
#include "zarn-utils-tool-win-c/GlogLinkSink.h"

namespace zarn::utils {

LogSeverity GlogLinkSink::SeverityOf(LogLevel level) {
  switch (level) {
    case LogLevel::Fatal: return LogSeverity::Fatal;
    case LogLevel::Crit:
    case LogLevel::Error: return LogSeverity::Error;
    case LogLevel::Warn: return LogSeverity::Warn;
    case LogLevel::Notice:
    case LogLevel::Info: return LogSeverity::Info;
    default: return LogSeverity::Debug;
  }
}

void GlogLinkSink::Write(LogLevel level, const char* file, int line, const std::string& text) {
  LogStatement(SeverityOf(level), file, line).stream() << text;
}

}  // namespace zarn::utils
