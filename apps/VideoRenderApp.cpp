#include "apps/VideoRenderApp.h"

// GDI+ wants min/max and the COM types before its headers.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <objidl.h>

#include <nlohmann/json.hpp>

#include "FaceAi/FaceAi.h"
#include "Messages/UpLoadCommonMessage.h"
#include "ServiceUtil/MessageHandling.h"
#include "Util/AppFolders.h"
#include "Util/LogLine.h"
#include "Util/LogWriter.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "Util/TimeText.h"
#include "VideoRender/SplendidMgr.h"
#include "apps/MainWindow.h"

namespace zarn {
namespace {

// What the end may still have to tell the host; a host that stops reading
// keeps the program no longer than this.
constexpr DWORD kHostFlushAtExitMs = 3000;

}  // namespace

void DeleteOldLogFiles() {
  std::string logs = GetLogsDir();
  DeleteFileA((logs + "video-win-").c_str());
  DeleteFileA((logs + "rodi-win-").c_str());
}

int RunVideoRender(HINSTANCE instance, MainWindow::EngineFactory engine_factory) {
  FaceAi::parseCommandLine();
  // The first use of the host link: it connects before any log file exists.
  DeleteOldLogFiles();
  const int64_t start_ms = static_cast<int64_t>(NowUnixMs());
  const std::string start_text = GetLocalTimeString();
  const std::string log_base = "video-win-";
  LogInit(GetLogsDir() + log_base, 6, kLogSinkFile);

  UpLoadCommonMessage common;
  common.AddFunctions(0xFF);
  CMessageSender::GetInstance().SendMessage(common);
  ZARN_LOG(LogLevel::Info) << common.toJson();

  ULONG_PTR gdiplus_token = 0;
  Gdiplus::GdiplusStartupInput gdiplus_input;
  Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr);
  // The recorder reads its pictures through GDI+: it is made once GDI+ runs.
  SplendidMgr::GetInstance();
  FaceAi::SetVideoTrigger([](int duration_ms, int snap_interval_ms, int fps) {
    SplendidMgr::GetInstance().StartAiTriggeredRecord(duration_ms, snap_interval_ms, fps);
  });

  int exit_code = 0;
  {
    MainWindow window(instance, std::move(engine_factory));
    ZARN_LOG(LogLevel::Info) << "proccess start time:" << start_text;
    ZARN_LOG(LogLevel::Info) << nlohmann::json({{"videologfiletime", std::to_string(start_ms)}}).dump();
    window.SetLogFileInfo(log_base, start_ms);
    exit_code = window.Run();
  }
  FaceAi::SetVideoTrigger(nullptr);
  // A clip still running ends as a stop ends it (playable file, its row, its
  // acknowledgement) while the host link and GDI+ are still there.
  SplendidMgr::GetInstance().Shutdown(SplendidMgr::kFinishAtExitMs);
  if (FaceAiArgs::Get().role == 1) FaceAi::closeAi();
  // The link drops what is still queued when it goes with the statics.
  if (!CMessageHandling::GetInstance().Flush(kHostFlushAtExitMs))
    ZARN_LOG(LogLevel::Warn) << "the last messages did not reach the host within " << kHostFlushAtExitMs << " ms";
  Gdiplus::GdiplusShutdown(gdiplus_token);
  return exit_code;
}

}  // namespace zarn
