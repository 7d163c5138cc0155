/*
 * Runs the detect program from start to end. It installs the link log sink and the host message
 * policy, takes the log folder from the host link and removes old logs. It then starts file
 * logging and sets the dump path, both named detect-<time>-<version>, and runs the main window's
 * message loop. After the window closes, it stops any speaker and microphone tests before stopping
 * the parse engine.
 */
#include "system-detect/apps/DetectProgram.h"

#include <cstdlib>
#include <string>

#include "ServiceUtil/HostLinkPolicy.h"
#include "ServiceUtil/MessageHandling.h"
#include "system-detect/apps/CleanOldLogs.h"
#include "system-detect/apps/MainWindow.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/ParseEngine.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/GlogLinkSink.h"
#include "zarn-utils-tool-win-c/Minidump.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

int RunDetectProgram(HINSTANCE instance) {
  // Static so the sink outlives this frame while logging still reaches it.
  static utils::GlogLinkSink link_sink;
  SetLinkLogSink(&link_sink);
  CMessageHandling::Configure(HostLinkPolicy::SystemDetect(
      [](MessageContent* message) { return ParseEngine::GetInstance().OnUtilMessage(message); }));
  // The first use connects to the host's pipe (up to 30 s) before any log exists.
  CMessageHandling& link = CMessageHandling::GetInstance();
  const std::string logs = link.GetDir("logs\\", true);
  const std::string now = utils::FormatNowForFileName();
  const std::string base = std::string(kLogPrefix) + now + "-" + kProgramVersion;
  CleanOldLogs(utils::AnsiToWide(logs), std::strtoll(now.c_str(), nullptr, 10));
  // Old files are removed before this log is created, so the new log is never a candidate.
  utils::InitFileLogging(logs + base + "-log", "", true);
  utils::CMinidump::SetDumpPath(logs + base + "-dmp");

  int result;
  {
    // The window lives in its own scope so its destructor unhooks the location hook before the
    // tests and the engine stop.
    MainWindow window(instance);
    result = window.RunDetect();
  }
  // Running sound tests report into the engine: they end before it does.
  DetectServices::Devices().StopTest(kSpeaker);
  DetectServices::Devices().StopTest(kMicrophone);
  ParseEngine::GetInstance().Stop();
  return result;
}

}  // namespace zarn::detect
