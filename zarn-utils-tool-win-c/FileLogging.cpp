/*
 * Routes the six LogSeverity levels through glog into one log file. ToGlog folds them onto glog's
 * three lower levels, InitFileLogging sets glog's global flags and destinations, and LogStatement
 * opens a google::LogMessage whose stream starts with the text built by Prefix. glog's own prefix
 * is switched off, so Prefix's is the only one written. g_setup_lock keeps two InitFileLogging
 * calls from interleaving their flag changes.
 */
#include "zarn-utils-tool-win-c/FileLogging.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zarn::utils {
namespace {

// Fatal maps to GLOG_ERROR, so a FATAL statement is written like an error and never reaches glog's
// aborting level; Debug, Info and RTrace take the default.
google::LogSeverity ToGlog(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::Warn: return google::GLOG_WARNING;
    case LogSeverity::Error:
    case LogSeverity::Fatal: return google::GLOG_ERROR;
    default: return google::GLOG_INFO;
  }
}

std::mutex g_setup_lock;

}  // namespace

const char* SeverityName(LogSeverity severity) {
  static const char* const kNames[] = {"DEBUG", "INFO ", "RTRACE", "WARN ", "ERROR", "FATAL"};
  int i = static_cast<int>(severity);
  return i >= 0 && i < 6 ? kNames[i] : "?????";
}

void InitFileLogging(const std::string& log_path, const std::string& extension, bool init) {
  std::lock_guard<std::mutex> lock(g_setup_lock);
  FLAGS_log_dir = log_path;
  if (init && !google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("");
  FLAGS_logbufsecs = 0;
  FLAGS_logbuflevel = -1;  // every line is flushed at once
  FLAGS_colorlogtostderr = true;
  FLAGS_timestamp_in_logfile_name = false;
  FLAGS_log_prefix = false;  // LogStatement writes the prefix
  FLAGS_stderrthreshold = ToGlog(LogSeverity::Info);
  // One file: glog's INFO file receives every severity; the per-severity files are switched off.
  google::SetLogDestination(google::GLOG_INFO, (log_path + extension).c_str());
  google::SetLogDestination(google::GLOG_WARNING, "");
  google::SetLogDestination(google::GLOG_ERROR, "");
  google::SetLogDestination(google::GLOG_FATAL, "");
}

void SetStderrThreshold(LogSeverity severity) {
  // DEBUG, INFO and RTRACE share glog's lowest level, so a threshold among them lets all three through.
  google::SetStderrLogging(ToGlog(severity));
}

LogStatement::LogStatement(LogSeverity severity, const char* file, int line) : message_(file, line, ToGlog(severity)) {
  message_.stream() << Prefix(severity, file, line);
}

std::string LogStatement::Prefix(LogSeverity severity, const char* file, int line) {
  const char* name = file ? file : "";
  // Keeps what follows the last '\', '/' or ':' and later cuts at the last dot, then prints at
  // most 8 characters padded to 8: "C:\src\MainWindow.cpp" gives "MainWind".
  for (const char* p = name; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  size_t len = std::strlen(name);
  if (const char* dot = std::strrchr(name, '.')) len = static_cast<size_t>(dot - name);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[160];
  snprintf(buf, sizeof buf, "%s %04d%02d%02d %02d:%02d:%02d.%03d %5u %-8.*s:%4d] ", SeverityName(severity), st.wYear,
           st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
           static_cast<unsigned>(GetCurrentThreadId()), static_cast<int>(std::min<size_t>(len, 8)), name, line);
  return buf;
}

}  // namespace zarn::utils
