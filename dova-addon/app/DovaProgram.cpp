#include "dova-addon/app/DovaProgram.h"

#include <windows.h>

#include <string>

#include "ServiceUtil/MessageHandling.h"
#include "Util/TimeText.h"
#include "dova-addon/app/LogPurge.h"
#include "dova-addon/app/MainWindow.h"
#include "dova-addon/engine/PenPositionPipes.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/Minidump.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::dova {

int RunDovaAddon() {
  CMessageHandling::Configure(HostLinkPolicy::PenBridge(
      [](const ServiceSettings& settings) { PenPositionPipes::Instance().Start(settings.pipe_name); }));
  // The first use connects to the host (and opens the position pipes) before anything is logged.
  const std::string logs = CMessageHandling::GetInstance().GetDir("logs\\", true);
  const std::string log_base = logs + "dova-" + utils::FormatNowForFileName() + "-" + kProgramVersion + "-log";
  // The folder the program logs to, so its own old files go.
  PurgeOldLogFiles(logs);
  utils::InitFileLogging(log_base, "", true);
  utils::SetStderrThreshold(utils::LogSeverity::Debug);
  utils::CMinidump::SetDumpPath(log_base);
  ZLOG(Info) << "appinfo    proccess start time:" << GetLocalTimeString();
  int result;
  {
    MainWindow window(GetModuleHandleW(nullptr));
    result = window.Run();
  }
  PenPositionPipes::Instance().Stop();
  return result;
}

}  // namespace zarn::dova
