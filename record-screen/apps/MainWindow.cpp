#include "record-screen/apps/MainWindow.h"

#include <objbase.h>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "Util/TimeText.h"
#include "record-screen/NewClient/ParseMessage.h"
#include "record-screen/ScreenRecord/RecordPaths.h"
#include "record-screen/ScreenRecord/SplendidMgr.h"
#include "record-screen/Util/AckMgr.h"
#include "record-screen/Util/RecordAck.h"
#include "record-screen/apps/RecordRequest.h"
#include "record-screen/apps/WindowScale.h"

namespace zarn::recscreen {
namespace {

constexpr UINT kCommandMessage = WM_USER + 1;
// What the end of a running task may still send to the host, at shutdown.
constexpr int64_t kAckFlushMs = 3000;
constexpr DWORD kPipeFlushMs = 3000;

}  // namespace

MainWindow::MainWindow(HINSTANCE instance) : instance_(instance) {
  CMinidump::SetDumpPath(Utf8ToAnsiString(GetExeDirUtf8()), "");
  CoInitialize(nullptr);
  RegisterWindowClass();
}

MainWindow::~MainWindow() {
  UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
  if (HWND console = GetConsoleWindow()) SendMessageA(console, WM_SYSCOMMAND, SC_CLOSE, 0);
  // No host command may run from here on: one queued behind "exit", or a start
  // still running when the window closed, would reach a recorder that goes.
  ParseMessage& client = ParseMessage::Instance();
  client.StopCommands();
  if (SplendidMgr* task = SplendidMgr::ExistingInstance()) task->StopScreenRecord(0);
  ZARN_LOG(LogLevel::Info) << "process exit time:" << GetLocalTimeString();
  // A running task ends as a stop ends it: outro, finished file, acknowledgement.
  SplendidMgr::DestroyScreenInstance();
  if (!AckMgr::Instance().Flush(kAckFlushMs) || !client.Flush(kPipeFlushMs))
    ZARN_LOG(LogLevel::Warn) << "the last acknowledgements did not reach the host in time";
  client.Shutdown();
  CoUninitialize();
}

void MainWindow::RegisterWindowClass() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &MainWindow::WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);
}

int MainWindow::RunRecorder() {
  hwnd_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, "\xCA\xD3\xC6\xB5\xCD\xA8\xBB\xB0", WS_POPUP,
                          CW_USEDEFAULT, CW_USEDEFAULT, -1, -1, nullptr, nullptr, nullptr, this);
  if (!hwnd_) {
    ZARN_LOG(LogLevel::Error) << "create windows failed:" << GetLastError();
    return 0;
  }
  ShowWindow(hwnd_, SW_HIDE);
  UpdateWindow(hwnd_);
  ParseMessage& client = ParseMessage::Instance();
  client.SetWindow(hwnd_);
  client.SetCommandHandler(&MainWindow::OnRecordCommand, this);
  client.Start();  // without a pipe the program keeps running unlinked
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

LRESULT CALLBACK MainWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_NCCALCSIZE: return 0;
    case WM_NCHITTEST:
    case WM_NCACTIVATE: return 1;
    case WM_LBUTTONUP: ZARN_LOG(LogLevel::Debug) << " mouse left button up!"; break;
    case WM_LBUTTONDBLCLK: ZARN_LOG(LogLevel::Debug) << " mouse left button dbclick!"; break;
    case kCommandMessage: {
      const char* text = reinterpret_cast<const char*>(wp);
      return text && self->HandleCommand(text) ? 1 : 0;
    }
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

bool MainWindow::OnRecordCommand(std::string& command, std::string*, void* context) {
  return static_cast<MainWindow*>(context)->HandleCommand(command);
}

bool MainWindow::HandleCommand(const std::string& command) {
  ZARN_LOG(LogLevel::Info) << command;
  nlohmann::json c = nlohmann::json::parse(command, nullptr, false);
  if (c.is_discarded()) {
    ZARN_LOG(LogLevel::Info) << "error cmd";
    return false;
  }
  try {
    std::string type = ReadJsonString(c, "messageType");
    if (type == "videoRecord") return OnVideoRecord(c);
    if (type == "exit") {
      // Commands queued behind it are not carried out: the program is ending.
      ParseMessage::Instance().EndCommands();
      if (SplendidMgr* task = SplendidMgr::ExistingInstance()) task->StopScreenRecord(0);
      PostMessageA(hwnd_, WM_QUIT, 0, 0);
      return true;
    }
  } catch (const std::exception& e) {
    ZARN_LOG(LogLevel::Info) << "error cmd " << e.what();
  }
  return false;
}

bool MainWindow::OnVideoRecord(const nlohmann::json& c) {
  std::string action = ReadJsonString(c, "action");
  if (action == "start") return StartVideoRecord(c);
  if (action == "stop") {
    // Answered by what happened: a stop with no task running did nothing.
    SplendidMgr* task = SplendidMgr::ExistingInstance();
    bool was_running = task && task->running();
    if (task) task->StopScreenRecord(0);
    return was_running;
  }
  if (action == "modify") {
    RecordRequest r = RecordRequest::Read(c);
    if (r.pos < 0) {
      ZARN_LOG(LogLevel::Info) << "modify error position,so do nothing!!!";
      return false;
    }
    int64_t stamp = r.time_stamp == -1 ? static_cast<int64_t>(NowUnixMs()) : r.time_stamp;
    if (SplendidMgr* task = SplendidMgr::ExistingInstance()) task->ModifyStartOffset(r.pos, stamp);
    return true;
  }
  return false;
}

bool MainWindow::StartVideoRecord(const nlohmann::json& c) {
  RecordRequest r = RecordRequest::Read(c);
  bool missing = (r.title.empty() || r.video_url.empty()) && !r.file_name.empty();
  if (missing || !IsNameInsideFolder(r.file_name)) {
    if (!missing) ZARN_LOG(LogLevel::Warn) << "file name leaves the record folder: " << r.file_name;
    RecordAck ack{kRecordRefused, r.unique, "videoRecordACK", r.file_name, "invalid parameter"};
    AckMgr::Instance().Push(ack.ToJson());
    return false;
  }
  HWND target = FindWindowA(nullptr, r.title.c_str());
  if (!target) {
    ZARN_LOG(LogLevel::Info) << "window not found: " << r.title;
    return false;
  }
  int width = 0, height = 0;
  GetWindowSizeUnscaled(target, &width, &height);
  RECT capture{0, 0, width, height};
  int64_t stamp = r.time_stamp == -1 ? static_cast<int64_t>(NowUnixMs()) : r.time_stamp;
  unsigned fps = r.fps > 0 ? static_cast<unsigned>(r.fps) : 15u;
  return SplendidMgr::ScreenInstance()->StartScreenRecord(r.title, r.file_name, capture, r.video_url, r.pos, stamp,
                                                          r.pictures, fps, r.duration_ms, r.unique);
}

}  // namespace zarn::recscreen
