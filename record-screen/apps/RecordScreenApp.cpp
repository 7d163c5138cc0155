#include "record-screen/apps/RecordScreenApp.h"

#include <gdiplus.h>
#include <io.h>
#include <objidl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"
#include "Util/LogWriter.h"
#include "Util/Minidump.h"
#include "Util/TimeText.h"
#include "Util/WinHandle.h"
#include "record-screen/NewClient/ParseMessage.h"
#include "record-screen/apps/MainWindow.h"
#include "record-screen/apps/WindowScale.h"

namespace zarn::recscreen {
namespace {

constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kLogThreshold = static_cast<int>(LogLevel::Info);

void EnablePerMonitorDpi() {
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  UniqueModule shcore(LoadLibraryA("Shcore.dll"));
  if (!shcore || !IsWindows81OrLater()) return;
  auto fn = reinterpret_cast<SetProcessDpiAwarenessFn>(GetProcAddress(shcore.get(), "SetProcessDpiAwareness"));
  if (fn) fn(kProcessPerMonitorDpiAware);
}

std::string WithBackslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

}  // namespace

std::string GetRecordLogDir() {
  std::string dir = WithBackslash(ParseMessage::Instance().GetDir("logs\\zarn-record-screen", false));
  if (_access(dir.c_str(), 0) == 0) return dir;
  std::string exe_dir = Utf8ToAnsiString(GetExeDirUtf8());
  const std::string marker = "packages\\zarn-record-screen";
  size_t at = exe_dir.find(marker);
  if (at == std::string::npos) return exe_dir;
  std::string temp = exe_dir.substr(0, at) + "temp\\";
  CreateDirectoryA(temp.c_str(), nullptr);
  CreateDirectoryA((temp + "logs\\").c_str(), nullptr);
  std::string logs = temp + "logs\\zarn-record-screen\\";
  CreateDirectoryA(logs.c_str(), nullptr);
  return logs;
}

int RunRecordScreen(HINSTANCE instance) {
  EnablePerMonitorDpi();
  std::string log_dir = GetRecordLogDir();
  DeleteFileA((log_dir + "video-win-").c_str());
  DeleteFileA((log_dir + "rodi-win-").c_str());
  std::string start_text = GetLocalTimeString();
  uint64_t start_ms = NowUnixMs();
  LogInit(log_dir + "record-win-", kLogThreshold, kLogSinkFile);

  ULONG_PTR gdiplus_token = 0;
  Gdiplus::GdiplusStartupInput gdiplus_input;
  Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr);

  int exit_code = 0;
  {
    auto window = std::make_unique<MainWindow>(instance);
    ZARN_LOG(LogLevel::Info) << "proccess start time:" << start_text;
    ZARN_LOG(LogLevel::Info) << CompactJson(nlohmann::json{{"recordlogfiletime", std::to_string(start_ms)}});
    exit_code = window->RunRecorder();
  }
  Gdiplus::GdiplusShutdown(gdiplus_token);
  CLogWriter::GetInstance().shutdown();
  return exit_code;
}

}  // namespace zarn::recscreen
