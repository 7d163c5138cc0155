#pragma once
// The narrow logging seam of the host link: the video call program plugs in its
// own log writer, the detection, audio and pen programs glog. Without a sink the
// lines go nowhere.
#include <sstream>
#include <string>

namespace zarn {

// Levels of the log writer; glog sinks map them onto their severities.
enum class LogLevel : int { Fatal = 1, Crit = 2, Error = 3, Warn = 4, Notice = 5, Info = 6, Debug = 7, Trace = 8 };

class ILinkLogSink {
 public:
  virtual ~ILinkLogSink() = default;
  virtual void Write(LogLevel level, const char* file, int line, const std::string& text) = 0;
  // False when lines of this level would be thrown away, so the link does not
  // build them (the "Receive:" line serialises every incoming message).
  virtual bool Enabled(LogLevel /*level*/) const { return true; }
};

// Installed once at start-up, before the host link is first used; the sink must
// outlive every thread that logs.
void SetLinkLogSink(ILinkLogSink* sink);
ILinkLogSink* GetLinkLogSink();

}  // namespace zarn

// ZARN_LINK_LOG(zarn::LogLevel::Warn, "pipe name is nil" << extra);
#define ZARN_LINK_LOG(level, stream_expr)                           \
  do {                                                              \
    ::zarn::ILinkLogSink* zarn_sink_ = ::zarn::GetLinkLogSink();    \
    if (zarn_sink_ && zarn_sink_->Enabled(level)) {                 \
      std::ostringstream zarn_os_;                                  \
      zarn_os_ << stream_expr;                                      \
      zarn_sink_->Write(level, __FILE__, __LINE__, zarn_os_.str()); \
    }                                                               \
  } while (0)
