/*
 * Turns one log statement into a finished line: the constructor checks the level once and writes
 * the header, the stream operators append text, and the destructor adds the line end and pushes it
 * to the writer. The printf form formats into a growing buffer and streams the result into a
 * temporary statement.
 */
#include "Util/LogLine.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "Util/LogWriter.h"

namespace zarn {

CLogLine::CLogLine(int level, int line, const char* file)
    : level_(level), active_(CLogWriter::GetInstance().Passes(level)) {
  // The header is built only when the level passes, so a filtered statement costs one threshold
  // check.
  if (active_) stream_ << WriteHeader(level, line, file);
}

CLogLine::~CLogLine() {
  // A statement queues only when its level passed when it began and still passes now.
  CLogWriter& writer = CLogWriter::GetInstance();
  if (!active_ || !writer.Passes(level_)) return;
  stream_ << std::endl;
  writer.push(stream_.str());
}

std::string CLogLine::WriteHeader(int level, int line, const char* file) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[512];
  snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d:%02d.%03d [%s] [%-5u] [%s] ", st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond, st.wMilliseconds, CLogWriter::LevelName(level), static_cast<unsigned>(GetCurrentThreadId()),
           CLogWriter::FormatSourcePos(file, line).c_str());
  return buf;
}

void CLogLine::CLogLineFormat(int level, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CLogLineFormatV(level, line, file, format, args);
  va_end(args);
}

void CLogLine::CLogLineFormat(LogLevel level, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CLogLineFormatV(static_cast<int>(level), line, file, format, args);
  va_end(args);
}

void CLogLine::CLogLineFormatV(int level, int line, const char* file, const char* format, va_list args) {
  if (!CLogWriter::GetInstance().Passes(level) || !format) return;
  std::vector<char> buf(1024);
  for (;;) {
    va_list copy;
    // vsnprintf consumes the argument list, so each try works on a fresh copy of args.
    va_copy(copy, args);
    int n = vsnprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) break;
    // Some C runtimes answer -1 for "too small": keep doubling, within reason.
    if (n < 0 && buf.size() >= (64u << 20)) return;
    // A reported length sets the exact size: a 1500-character result grows the 1024 buffer to
    // 1501, and the second try fits.
    buf.resize(n < 0 ? buf.size() * 2 : static_cast<size_t>(n) + 1);
  }
  CLogLine(level, line, file) << buf.data();
}

}  // namespace zarn
