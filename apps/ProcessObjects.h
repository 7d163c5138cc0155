#pragma once
// Process-wide objects of zarn-video-render that must exist before WinMain:
// the crash-dump writer, the named events and the store mutex, the event that
// tells a released camera, the face-AI host's objects, and the route of the
// host link's log lines into the log writer. The program holds one as a
// static object in its main file.
#include "Util/LogWriterLinkSink.h"
#include "Util/Minidump.h"

namespace zarn {

class ProcessObjects {
 public:
  ProcessObjects();
  ProcessObjects(const ProcessObjects&) = delete;
  ProcessObjects& operator=(const ProcessObjects&) = delete;

 private:
  CMinidump minidump_;  // installs the crash filter first
  LogWriterLinkSink link_log_;
};

}  // namespace zarn
