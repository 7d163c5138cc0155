/*
 * Runs the follow window: a topmost tool-window popup placed over a host window, holding the video
 * view, the video engines and the handlers for host-link requests. Run creates the window and the
 * view, registers the handlers and pumps messages. The handlers run on the host link's worker
 * behind a shared gate, which Run and Cleanup close so that none of them runs once teardown
 * starts. Window requests arrive as kHostMessage and are acted on only when IsOwnSend confirms the
 * host link sent them. updateInfo renames the log and dump files once a user and a new lesson id
 * are both known.
 */
#include "apps/MainWindow.h"

#include <atomic>
#include <cstdlib>
#include <limits>

#include "FaceAi/FaceAi.h"
#include "Messages/UpLoadMessage.h"
#include "ServiceUtil/JsonAccess.h"
#include "ServiceUtil/MessageHandling.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/FileNamePart.h"
#include "Util/HostWindow.h"
#include "Util/LogLine.h"
#include "Util/LogWriter.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "Util/TimeText.h"
#include "Util/WindowsVersion.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/VideoView.h"
#include "apps/RequestLog.h"

namespace zarn {
namespace {

const char kStudyCentre[] = u8"学习中心";
const char kTeacherCentre[] = "vovu";

}  // namespace

// Points at the live instance; it is set in the constructor.
std::atomic<MainWindow*> MainWindow::current_{nullptr};

int PumpMessages() {
  MSG msg;
  // GetMessageA gives -1 on failure and 0 on WM_QUIT; either one ends the loop, which then reports
  // 0.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

MainWindow::MainWindow(HINSTANCE instance, EngineFactory engine_factory)
    : instance_(instance),
      engine_factory_(engine_factory ? std::move(engine_factory) : EngineFactory(CreateVideoEngine)) {
  isDpiHook = EnableDpiAwareness();
  RegisterWindowClass();
  current_ = this;
  ReadDpi();
}

MainWindow::~MainWindow() {
  Cleanup();
  MainWindow* self = this;
  // Clears current_ only while it still points here, so another window registered since then is
  // kept.
  current_.compare_exchange_strong(self, nullptr);
  ZARN_LOG(LogLevel::Info) << "process exit time:" << GetLocalTimeString();
}

void MainWindow::RegisterWindowClass() {
  window_class_ = {};
  window_class_.cbSize = sizeof(window_class_);
  window_class_.style = CS_HREDRAW | CS_VREDRAW;
  window_class_.lpfnWndProc = &MainWindow::WindowProc;
  window_class_.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class_.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class_.lpszClassName = kClassName;
  RegisterClassExA(&window_class_);
}

void MainWindow::SetLogFileInfo(const std::string& base_name, int64_t start_ms) {
  log_base_name_ = base_name;
  start_ms_ = start_ms;
}

int MainWindow::Run() {
  // The face-AI monitor is fetched and started once; Cleanup stops it.
  if (!monitor_) {
    monitor_ = &FaceAi::GetInstance();
    monitor_->Start();
  }
  SIZE size = InitialWindowSize(layout_, scale_);
  // The class is ANSI; the title goes in wide so it reads right on any code page.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"RUK-WIN", L"\u89c6\u9891\u901a\u8bdd", WS_POPUP,
                          CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, nullptr, this);
  if (!hwnd_) {
    ZARN_LOG(LogLevel::Error) << "create windows failed:" << GetLastError();
    return 0;
  }
  // The view needs the window. Its pane rectangles are set now and again on each WM_SIZE.
  view_ = std::make_unique<CVideoView>(hwnd_);
  UpdatePaneRects();
  // The window starts hidden; a "show" request makes it visible.
  ShowWindow(hwnd_, SW_HIDE);
  UpdateWindow(hwnd_);
  CMessageHandling& link = CMessageHandling::GetInstance();
  link.SetWindow(hwnd_);
  RegisterHandlers();
  // Once the loop ends, the gate is closed first, which waits for a running handler, and only then
  // does the link forget the window.
  int result = PumpMessages();
  CloseHandlerGate();
  link.SetWindow(nullptr);
  return result;
}

void MainWindow::RegisterHandlers() {
  CMessageHandling& link = CMessageHandling::GetInstance();
  // Each handler keeps its own copy of gate_ and holds its mutex for the whole call. Once the gate
  // is closed, requests answer kStatusFailed without calling the member.
  auto bind = [gate = gate_, this](int (MainWindow::*member)(MessageContent*)) {
    return [gate, this, member](MessageContent* m) -> int {
      std::lock_guard<std::mutex> lock(gate->mutex);
      if (!gate->open) return kStatusFailed;
      return (this->*member)(m);
    };
  };
  link.SetHandler(1, bind(&MainWindow::OnRtcCommand));
  link.SetHandler(2, bind(&MainWindow::OnUtilCommand));
  link.SetHandler(3, bind(&MainWindow::OnDebugCommand));
}

void MainWindow::CloseHandlerGate() {
  // Waits for a handler that is running on the host link's worker.
  std::lock_guard<std::mutex> lock(gate_->mutex);
  gate_->open = false;
}

void MainWindow::Cleanup() {
  // Teardown order: handlers are shut out first, then the monitor and the engines stop. The view
  // ends its watchdog and paint thread before it is freed, and the window and its class go last.
  CloseHandlerGate();
  if (monitor_) monitor_->Stop();
  StopEngine();
  engines_.clear();
  if (view_) {
    view_->Shutdown();
    view_.reset();
  }
  hook_.reset();
  if (hwnd_) {
    CMessageHandling::GetInstance().SetWindow(nullptr);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    // Requests the host link sent while the loop was ending get their answer now.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // WM_NCCREATE is the first message that carries the this pointer from CreateWindowExW; earlier
    // messages find no pointer and go to DefWindowProcA.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wparam, lparam);
  return self->HandleMessage(hwnd, msg, wparam, lparam);
}

LRESULT MainWindow::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: OnCreate(hwnd); break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE: UpdatePaneRects(); break;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_NCCALCSIZE: return 0;  // the whole window is client area
    case WM_NCHITTEST: return HTCLIENT;
    case WM_NCACTIVATE: return TRUE;  // no frame to draw
    case WM_LBUTTONUP:
      // A left click swaps which user fills the large pane.
      if (view_) view_->ToggleSwap();
      ZARN_LOG(LogLevel::Debug) << " mouse left button up!";
      break;
    case WM_LBUTTONDBLCLK: ZARN_LOG(LogLevel::Debug) << " mouse left button dbclick!"; break;
    case kDpiChangedMessage:
      // The scale is read again before the window is placed over the followed host.
      ReadDpi();
      Reposition(followed_);
      return 0;
    case kHostMessage: {
      auto* message = reinterpret_cast<MessageContent*>(wparam);
      // Any program can post this message number to a top-level window: only
      // the host link's own send carries a message we may read.
      if (!CMessageHandling::GetInstance().IsOwnSend(message)) {
        // The warning is written only once for each window.
        if (!foreign_logged_) ZARN_LOG(LogLevel::Warn) << "window message not sent by the host link ignored";
        foreign_logged_ = true;
        return 0;
      }
      OnWindowCommand(message);
      return 0;  // every "window" request that reaches the window is answered with 0
    }
    case kDumpDpiMessage: DumpDpiState(); return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void MainWindow::OnCreate(HWND hwnd) { CreateEngines(hwnd); }

void MainWindow::CreateEngines(HWND window) {
  UpLoadMessage message;
  for (int type = kEngineAgora; type <= kEngineTern; ++type) {
    // kEngineTern is skipped on Windows XP, and a type already made is not made again. Each engine
    // created goes into one message through AddEngine(type, 0), and that message is sent even when
    // it lists none.
    if (type == kEngineTern && IsWindowsXP()) continue;
    if (engines_.count(type)) continue;
    if (IVideoEngine* engine = engine_factory_(type, window)) {
      engines_[type].reset(engine);
      message.AddEngine(type, 0);
    }
  }
  CMessageSender::GetInstance().SendMessage(message);
  ZARN_LOG(LogLevel::Info) << message.toJson();
}

void MainWindow::OnWindowCommand(MessageContent* m) {
  if (!m) return;
  LogRequest(*m);
  const std::string& action = m->action;
  // show, hide, exit and paint need no info. Every other action parses the info as JSON and drops
  // the request without a log when that parse fails.
  if (action == "show" || action == "hide") {
    if (hwnd_) ShowWindow(hwnd_, action == "show" ? SW_SHOW : SW_HIDE);
    UpdateWindow(hwnd_);
    return;
  }
  if (action == "exit") {
    // Posting WM_QUIT directly ends PumpMessages at its next fetch.
    if (hwnd_) PostMessageA(hwnd_, WM_QUIT, 0, 0);
    return;
  }
  if (action == "paint") return;

  nlohmann::json info;
  if (!ParseJsonText(m->info, info)) return;
  WindowCommandInfo command;
  if (!CMessageHandling::GetInstance().ParseCommandInfo(command, info)) {
    ZARN_LOG(LogLevel::Info) << "Json Key Abnormal--info:" << MaskSecretsText(m->info);
    return;
  }
  // "data" by kind: ParseCommandInfo's integer cannot tell -1 from "not an integer".
  const nlohmann::json data = JsonGetValue(info, "data", nullptr);
  const bool data_is_int = data.is_number_integer();
  const std::string& type = command.type;

  if (action == "updateInfo") {
    if (command.data.is_object()) OnUpdateInfo(command.data);
  } else if (action == "title") {
    // A seller with the string data "5" follows kStudyCentre. Any other string data is taken as
    // the window title itself, and a number is ignored.
    if (type == "teacher")
      FollowWindowByTitle(kTeacherCentre);
    else if (type == "student")
      FollowWindowByTitle(kStudyCentre);
    else if (type == "seller" && data.is_string() && command.data_text == "5")
      FollowWindowByTitle(kStudyCentre);
    else if (data.is_string())
      FollowWindowByTitle(command.data_text);
  } else if (action == "hwnd") {
    // The integer is taken as a window handle.
    if (data_is_int) FollowWindow(reinterpret_cast<HWND>(static_cast<UINT_PTR>(data.get<int64_t>())));
  } else if (action == "move" || action == "size") {
    if (!data_is_int) return;
    const bool is_size = action == "size";
    // Only integer data reaches here, and it is clamped: move left -50000 stores -32767, and size
    // width -5 stores 0.
    int value = ClampLayoutValue(data.get<double>(), is_size);
    int* target = nullptr;
    if (action == "move" && type == "left")
      target = &layout_.left;
    else if (action == "move" && type == "top")
      target = &layout_.top;
    else if (action == "size" && type == "width")
      target = &layout_.width;
    else if (action == "size" && type == "height")
      target = &layout_.height;
    // An unknown type with a known action changes nothing and does not reposition the window.
    if (!target) return;
    *target = value;
    Reposition(followed_);
  }
}

int MainWindow::OnDebugCommand(MessageContent* m) {
  LogRequest(*m);
  if (m->action != "dbg") return kStatusFailed;
  // The state belongs to the GUI thread; this runs on the host link's worker.
  // Posted, not sent: a send would wait for a GUI thread that may be waiting
  // for this handler to end.
  if (hwnd_) PostMessageA(hwnd_, kDumpDpiMessage, 0, 0);
  // Ok is answered at once; the dump happens later, on the GUI thread.
  return kStatusOk;
}

bool MainWindow::HostValueText(const nlohmann::json& value, std::string* text) {
  if (value.is_string()) {
    *text = value.get<std::string>();
    return true;
  }
  if (value.is_number()) {
    *text = value.dump();
    return true;
  }
  return false;
}

void MainWindow::OnUpdateInfo(const nlohmann::json& data) {
  std::string lesson;
  for (auto it = data.begin(); it != data.end(); ++it) {  // in key order
    if (it.key() == "systemTimeOffset") {
      // Only a number moves the clock; any other kind resets it.
      const nlohmann::json& value = it.value();
      std::string text = value.dump();
      // The dumped text is parsed as an integer, so 2.7 moves the clock by 2, and a string or null
      // sets 0.
      CRoomContext::GetInstance().SetTimeOffset(value.is_number() ? std::strtoll(text.c_str(), nullptr, 10) : 0);
      ZARN_LOG(LogLevel::Info) << "diff time: " << text;
      continue;
    }
    std::string text;
    // Values that are neither a string nor a number are skipped.
    if (!HostValueText(it.value(), &text)) continue;
    if (it.key() == "lessonPlanId") {
      lesson = text;
      ZARN_LOG(LogLevel::Info) << "lsesson id: " << lesson;
      CRoomContext::GetInstance().SetLessonPlanId(lesson);
    } else if (it.key() == "userId") {
      user_id_ = text;
      ZARN_LOG(LogLevel::Info) << "user id: " << user_id_;
    }
  }
  // The names change only when both ids are known and the lesson differs from the last one. A
  // repeat of the same lesson leaves them alone, and user_id_ may come from an earlier request.
  if (!lesson.empty() && !user_id_.empty() && lesson != lesson_id_) {
    lesson_id_ = lesson;
    UpdateLogAndDumpNames();
  }
}

void MainWindow::UpdateLogAndDumpNames() {
  RenameLogFile();
  // The minidump prefix and suffix use the same user, lesson and version as the log name.
  DumpNameParts dump = VideoDumpNameParts(GetLogsDir(), user_id_, lesson_id_, GetVersionString());
  ZARN_LOG(LogLevel::Info) << "DmpPrefixpath: " << dump.prefix;
  ZARN_LOG(LogLevel::Info) << "DmpSuffixPath: " << dump.suffix;
  CMinidump::SetDumpPath(dump.prefix, dump.suffix);
}

void MainWindow::RenameLogFile() {
  if (user_id_.empty() || lesson_id_.empty()) return;
  // The host's offset may be any 64-bit number: the sum stops at the ends of the range.
  int64_t stamp = 0;
  const int64_t offset = CRoomContext::GetInstance().GetTimeOffset();
  // For example, a start of 9e18 with an offset of 1e18 overflows and saturates to the int64
  // maximum.
  if (__builtin_add_overflow(start_ms_, offset, &stamp))
    stamp = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  LogRotate(VideoLogPath(GetLogsDir(), user_id_, lesson_id_, stamp, GetVersionString()), kLogMove);
}

}  // namespace zarn
