/*
 * Sets up the host link and a fresh start-up log, then runs the capture window until its message
 * loop ends and returns its result.
 */
#include "audio-recorder/apps/capture/RecorderProgram.h"

#include "ServiceUtil/MessageHandling.h"
#include "Util/TimeText.h"
#include "audio-recorder/apps/capture/CaptureWindow.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::audio {

int RunAudioRecorder(CaptureDevicesFactory make_devices) {
  const std::string start_time = GetLocalTimeString();
  CMessageHandling::Configure(HostLinkPolicy::AudioRecorder());
  // The first use connects to the host before anything is logged.
  const std::string log_path = CaptureWindow::LogsFolder() + "audio-win-";
  // A fresh file each run; SetStartInfo passes this path on so that StartFromPath can copy it into
  // each recording's log.
  DeleteFileA(log_path.c_str());
  utils::InitFileLogging(log_path, "", true);
  utils::SetStderrThreshold(utils::LogSeverity::Debug);
  int result;
  {
    // The window and its controller are destroyed before the function returns.
    CaptureWindow window(std::move(make_devices));
    ZLOG(Info) << "proccess start time:" << start_time;
    window.SetStartInfo(log_path);
    result = window.Run();
  }
  return result;
}

}  // namespace zarn::audio
