#include "dova-addon/app/MainWindow.h"

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/MessageHandling.h"
#include "ServiceUtil/WindowCommandInfo.h"
#include "Util/TimeText.h"
#include "dova-addon/engine/CPPenToJSEngine.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::dova {

using nlohmann::json;

namespace {
constexpr int kUtilSlot = 1;
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 30;
}  // namespace

MainWindow::MainWindow(HINSTANCE instance) : instance_(instance) {
  RegisterWindowClass();
  InitTickTimer();
}

MainWindow::~MainWindow() {
  if (HWND console = GetConsoleWindow()) SendMessageA(console, WM_SYSCOMMAND, SC_CLOSE, 0);
  // A request the host link's worker is running still uses the engine: it
  // finishes before the engine goes, and later ones are refused.
  CloseHandlerGate();
  // A window closed without the host's "exit" still has its handler registered.
  if (engine_) CMessageHandling::GetInstance().SetHandler(kUtilSlot, {});
  engine_.reset();
  ZLOG(Info) << "appinfo    proccess exit time:" << GetLocalTimeString();
}

void MainWindow::RegisterWindowClass() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);
}

int MainWindow::Run() {
  hwnd_ = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight,
                          nullptr, nullptr, nullptr, this);
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd_, GWLP_HINSTANCE));
  const DWORD button_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  start_button_ = CreateWindowExA(0, "BUTTON", "start", button_style, 10, 10, kButtonWidth, kButtonHeight, hwnd_,
                                  nullptr, module, nullptr);
  stop_button_ = CreateWindowExA(0, "BUTTON", "stop", button_style, 180, 10, kButtonWidth, kButtonHeight, hwnd_,
                                 nullptr, module, nullptr);
  ShowWindow(hwnd_, visible_ ? SW_SHOW : SW_HIDE);
  UpdateWindow(hwnd_);

  CMessageHandling& link = CMessageHandling::GetInstance();
  link.SetWindow(hwnd_);
  CPPenToJSEngine& events = CPPenToJSEngine::Instance();
  engine_ = std::make_unique<CPPenEngine>(events);
  // Registered once the engine exists, so no request finds it missing.
  link.SetHandler(kUtilSlot, [gate = gate_, this](MessageContent* message) {
    std::lock_guard<std::mutex> hold(gate->mutex);
    if (!gate->open) return kStatusFailed;
    return OnUtilMessage(message);
  });
  // The host hears that the program runs before it hears of the pen.
  events.SendProcessStart();
  events.SendFeatures();
  // Tasks hold the engine itself: engine_ is already empty while the engine's
  // destructor drains its queue.
  CPPenEngine* engine = engine_.get();
  engine->PostTask([engine] { engine->OpenRobot(); });

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // No request runs after the close, which is the engine's last task.
  CloseHandlerGate();
  engine->PostTask([engine] { engine->CloseRobot(); });
  return 0;
}

void MainWindow::CloseHandlerGate() {
  std::lock_guard<std::mutex> hold(gate_->mutex);
  gate_->open = false;
}

LRESULT MainWindow::DefaultHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK MainWindow::WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY:
      self->OnDestroy();
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        const HWND control = reinterpret_cast<HWND>(lparam);
        if (control && (control == self->start_button_ || control == self->stop_button_))
          ZLOG(Info) << "appinfo    argv:" << (control == self->start_button_ ? "start" : "stop");
      }
      break;
    case CMessageHandling::kHostMessage: self->OnWindowMessage(reinterpret_cast<MessageContent*>(wparam)); break;
    default: break;
  }
  return self->DefaultHandler(hwnd, msg, wparam, lparam);
}

int MainWindow::OnWindowMessage(MessageContent* message) {
  if (!message) return kStatusOk;
  ZLOG(Info) << "msg:" << message->sender << " " << message->raw;
  if (message->action == "show")
    ShowWindow(hwnd_, SW_SHOW);
  else if (message->action == "hide")
    ShowWindow(hwnd_, SW_HIDE);
  else if (message->action == "exit")
    PostMessageA(hwnd_, WM_QUIT, 0, 0);
  return kStatusOk;
}

bool MainWindow::ParseJson(const std::string& text, json* out) {
  try {
    *out = json::parse(text);
    return true;
  } catch (const std::exception& e) {
    ZLOG(Info) << "json parse failed:" << e.what();
    return false;
  }
}

int MainWindow::OnUtilMessage(MessageContent* message) {
  ZLOG(Info) << "msg:" << message->sender << " " << message->raw;
  if (message->action == "start" || message->action == "stop") return kStatusOk;
  json info;
  if (!ParseJson(message->info, &info)) return kStatusFailed;
  if (util_hook_) util_hook_(*message);
  if (message->action == "setcanvas") {
    WindowCommandInfo command;
    CMessageHandling::GetInstance().ParseCommandInfo(command, info);
    // An event mode that is not a number or a canvas that is not an object makes no request.
    if (!command.data.is_object() || !info.contains("type") || !info["type"].is_number_integer()) return kStatusFailed;
    json canvas = command.data;
    canvas["eventMode"] = command.type_int;
    json request = {{"setcanvas", canvas}};
    CPPenEngine* engine = engine_.get();
    engine->PostTask([engine, request] { engine->RecvInfoFromNodeJs(request); });
    return kStatusOk;
  }
  if (message->action == "operations") {
    CPPenEngine* engine = engine_.get();
    engine->PostTask([engine, info] { engine->RecvInfoFromNodeJs(info); });
    return kStatusOk;
  }
  return kStatusOk;
}

}  // namespace zarn::dova
