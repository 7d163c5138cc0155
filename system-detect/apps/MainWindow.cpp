/*
 * Hosts the detect program's windows: a panel of test buttons that post sample JSON commands to
 * the parse engine, and a topmost popup preview that the device tester draws into. The constructor
 * measures DPI scale and registers both window classes; RunDetect creates the windows, hands the
 * preview to DetectServices and pumps messages until quit. Both window procedures find the object
 * through the pointer stored at WM_NCCREATE. The preview follows a host window: a target rectangle
 * and title arrive as preview messages, a location-change hook on the host's thread posts follow
 * requests, and FollowHostWindow moves the preview onto the host's client area.
 */
#include "system-detect/apps/MainWindow.h"

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceUtil/MessageContent.h"
#include "ServiceUtil/MessageHandling.h"
#include "Util/HostWindow.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/DeviceRequest.h"
#include "system-detect/detection_tool/ParseEngine.h"
#include "system-detect/detection_tool/PreviewMessages.h"
#include "system-detect/detection_tool/SnapTask.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

// The location hook's callback has no user data: the one main window is kept here.
MainWindow* g_window = nullptr;

// Developer samples of the test panel (any fixed texts).
const char* const kSampleTitle = "zarn-client";
const char* const kSampleFolder = "C:\\zarn-samples\\logs";

// Whole seconds times 1000, so the millisecond value always ends in 000.
int64_t NowMs() { return static_cast<int64_t>(time(nullptr)) * 1000; }

}  // namespace

// Stores itself for the hook callback first. DPI awareness is switched on before measuring,
// because an unaware process reads 96 dpi from GetDeviceCaps.
MainWindow::MainWindow(HINSTANCE instance) : instance_(instance) {
  g_window = this;
  SnapTask::SetDpiAware(EnableDpiAwareness());
  MeasureDpiScale();
  RegisterWindowClasses();
  ParseEngine::GetInstance().Start(1000);
}

// Removes the hook first; clearing g_window also makes any late OnWinEvent do nothing.
MainWindow::~MainWindow() {
  if (hook_) UnhookWinEvent(hook_);
  g_window = nullptr;
}

// True only for NT 5.1, and a failed GetVersionExA counts as not XP. It logs each time it finds
// XP, and FollowHostWindow calls it on every move.
bool MainWindow::IsWindowsXP() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return false;
#pragma GCC diagnostic pop
  bool xp = info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 5 && info.dwMinorVersion == 1;
  if (xp) ZLOG(Info) << "appinfo    windows xp";
  return xp;
}

// Scale is pixels per inch over 96: 120 dpi gives 1.25 and 144 gives 1.5. If the screen DC cannot
// be had, the previous scale stays.
void MainWindow::MeasureDpiScale() {
  WindowDc screen(nullptr);
  if (screen) {
    scale_x_ = GetDeviceCaps(screen.get(), LOGPIXELSX) * 100.0 / 96 / 100;
    scale_y_ = GetDeviceCaps(screen.get(), LOGPIXELSY) * 100.0 / 96 / 100;
  }
  // The test is strictly greater, so on XP 125% does not count as scaled (1.25 > 1.25 is false),
  // while elsewhere any scale above 1.0 does.
  double threshold = IsWindowsXP() ? 1.25 : 1.0;
  scaled_ = scale_x_ > threshold || scale_y_ > threshold;
  DetectServices::Devices().SetDpiScale(scaled_, scale_x_, scale_y_);
}

// Both classes share style, cursor and brush; only the procedure and the name change between the
// two registrations, and neither result is checked.
void MainWindow::RegisterWindowClasses() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpfnWndProc = &MainWindow::PanelWndProc;
  wc.lpszClassName = class_name_;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = &MainWindow::DetectWndProc;
  wc.lpszClassName = L"child";
  RegisterClassExW(&wc);
}

// this is passed as the creation parameter so FromWindow can attach the object to both windows.
// The preview popup starts at 220 by 166 times the DPI factors and goes to the device tester
// before the loop runs.
int MainWindow::RunDetect() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  hwnd_ = CreateWindowExW(0, class_name_, title_.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, width_,
                          height_, nullptr, nullptr, module, this);
  CreatePanel();
  preview_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"child", L"test", WS_POPUP, 0, 0,
                             static_cast<int>(scale_x_ * 220), static_cast<int>(scale_y_ * 166), nullptr, nullptr,
                             module, this);
  DetectServices::Devices().SetPreviewWindow(preview_);
  SendMessageW(controls_.student, BM_SETCHECK, BST_CHECKED, 0);
  if (hwnd_) {
    ShowWindow(hwnd_, show_ ? SW_SHOW : SW_HIDE);
    UpdateWindow(hwnd_);
  }
  // Debug privilege is not taken: nothing here needs other users' processes.
  CMessageHandling::GetInstance().SetWindow(hwnd_);
  return RunMessageLoop();
}

// COM is apartment-initialized on this UI thread for the loop's lifetime and released only if
// initialization succeeded, S_FALSE included. The loop ends on WM_QUIT or on a GetMessageW error,
// and the exit code is always 0.
int MainWindow::RunMessageLoop() {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

// Each entry names the member that receives its button handle. WS_GROUP starts a new radio group
// in creation order, so an auto radio button only unchecks others up to the next grouped control:
// teacher and student share one group, and microphone, speaker and camera another.
void MainWindow::CreatePanel() {
  struct Item {
    HWND* field;
    const char* label;  // UTF-8
    bool radio;
    bool group;
    int x, y, width;
  };
  const Item items[] = {
      {&controls_.detect, "检测", false, false, 10, 10, 100},
      {&controls_.snap, "截图", false, false, 130, 10, 100},
      {&controls_.set_time, "设置时间", false, false, 250, 10, 100},
      {&controls_.detect_snap, "检测&截图", false, false, 370, 10, 100},
      {&controls_.teacher, "老师", true, true, 10, 100, 50},
      {&controls_.student, "学生", true, false, 100, 100, 50},
      {&controls_.delete_file, "删除文件", false, false, 250, 50, 100},
      {&controls_.check_feature, "检查特性", false, false, 250, 100, 100},
      {&controls_.sel_devices, "设置挑选设备", false, false, 370, 100, 100},
      {&controls_.zip_folder, "压缩文件夹", false, false, 490, 100, 100},
      {&controls_.opr_device, "检测设备", false, false, 10, 150, 100},
      {&controls_.mic, "麦克风", true, true, 130, 150, 100},
      {&controls_.speaker, "扬声器", true, false, 250, 150, 100},
      {&controls_.camera, "摄像头", true, false, 370, 150, 100},
      {&controls_.get_volume, "获得音量", true, true, 490, 150, 100},
      {&controls_.perf_start, "开始持续检测", false, false, 10, 250, 100},
      {&controls_.list, "枚举列表", true, true, 130, 250, 100},
      {&controls_.start_test, "开始检测", true, false, 250, 250, 100},
      {&controls_.stop_test, "结束检测", true, false, 370, 250, 100},
      {&controls_.set_volume, "设置音量", true, false, 490, 250, 100},
      {&controls_.perf_stop, "结束持续检测", false, false, 10, 350, 100},
  };
  HINSTANCE module = GetModuleHandleW(nullptr);
  // Radio buttons are 26 pixels tall and push buttons 30; positions and sizes are not scaled by
  // DPI.
  for (const Item& item : items) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    style |= item.radio ? BS_AUTORADIOBUTTON : BS_PUSHBUTTON;
    if (item.group) style |= WS_GROUP;
    *item.field = CreateWindowExW(0, L"BUTTON", utils::Utf8ToWide(item.label).c_str(), style, item.x, item.y,
                                  item.width, item.radio ? 26 : 30, hwnd_, nullptr, module, nullptr);
  }
}

// An empty data text leaves out the data key; any other text must be valid JSON, because
// nlohmann::json::parse throws on bad input.
void MainWindow::PostSample(const char* type, const std::string& data_json, bool to_utf8) {
  nlohmann::json command = {{"type", type}};
  if (!data_json.empty()) command["data"] = nlohmann::json::parse(data_json);
  std::string text = command.dump();
  // The samples are ASCII, so the ANSI-to-UTF-8 step changes nothing but keeps the convention.
  ParseEngine::GetInstance().PostRawCommand(to_utf8 ? utils::AnsiToUtf8(text) : text);
}

// A radio click only records the chosen device kind or operation and returns; the oprdevice button
// later sends both. Teacher and student are radios too but are handled further down, where they
// set the role for detect and detectSnap: student sends 0 and teacher sends 1.
void MainWindow::OnPanelClick(HWND c) {
  const std::string now = std::to_string(NowMs());
  // The title is quoted by hand, which only works because the sample has no quote or backslash.
  const std::string title = std::string("\"") + kSampleTitle + "\"";
  // Dumping through nlohmann quotes the folder and doubles its backslashes, which makes it a valid
  // JSON string.
  const std::string folder = nlohmann::json(kSampleFolder).dump();
  const std::string role = role_student_ ? "0" : "1";
  // The radio buttons of the device kind and the operation.
  const struct {
    HWND control;
    int* field;
    int value;
  } radios[] = {
      {controls_.mic, &panel_device_type_, kMicrophone},   {controls_.speaker, &panel_device_type_, kSpeaker},
      {controls_.camera, &panel_device_type_, kCamera},    {controls_.get_volume, &panel_operation_, kReadVolume},
      {controls_.list, &panel_operation_, kList},          {controls_.start_test, &panel_operation_, kStartTest},
      {controls_.stop_test, &panel_operation_, kStopTest}, {controls_.set_volume, &panel_operation_, kSetVolume},
  };
  for (const auto& radio : radios) {
    if (c == radio.control) {
      *radio.field = radio.value;
      return;
    }
  }
  if (c == controls_.detect) {
    PostSample("detect", "{\"interval\":2,\"role\":" + role + ",\"time\":" + now + ",\"limit\":5}", false);
  } else if (c == controls_.snap) {
    PostSample("snap", "{\"role\":1,\"title\":" + title + ",\"time\":" + now +
                           ",\"left\":378,\"top\":100,\"width\":768,\"height\":-73}");
  } else if (c == controls_.set_time) {
    PostSample("setTime", "{\"time\":" + now + ",\"local_time\":" +
                              std::to_string((static_cast<int64_t>(time(nullptr)) + 7200) * 1000) + "}");
  } else if (c == controls_.detect_snap) {
    PostSample("detectSnap", "{\"role\":" + role + ",\"title\":" + title + ",\"time\":" + now +
                                 ",\"left\":100,\"top\":100,\"width\":200,\"height\":200}");
  } else if (c == controls_.teacher) {
    role_student_ = false;
  } else if (c == controls_.student) {
    role_student_ = true;
  } else if (c == controls_.opr_device) {
    PostSample("oprdevice", "{\"devicetype\":" + std::to_string(panel_device_type_) +
                                ",\"opratetype\":" + std::to_string(panel_operation_) +
                                ",\"volume\":60,\"deviceindex\":0,\"title\":" + title +
                                ",\"cx\":100,\"cy\":100,\"cwidth\":220,\"cheight\":166}");
  } else if (c == controls_.perf_start) {
    PostSample("checkperf", "{\"action\":0,\"interval\":5}");
  } else if (c == controls_.perf_stop) {
    PostSample("checkperf", "{\"action\":1}");
  } else if (c == controls_.sel_devices) {
    PostSample("selDevices", "{\"action\":1}");
  } else if (c == controls_.check_feature) {
    PostSample("checkfeature", "");
  } else if (c == controls_.delete_file) {
    PostSample("delFile", "{\"srcPath\":" + folder + ",\"fileType\":1,\"unique\":0}");
  } else if (c == controls_.zip_folder) {
    PostSample("zipFoldler", "{\"srcPath\":" + folder + ",\"dstPath\":\"\",\"unique\":0}");
  }
}

// exit ends the console reader thread, closes the console and quits the message loop. Any other
// line is sent as a raw command after each backslash is doubled, so a path typed as C:\logs
// reaches the parser as C:\\logs, a valid JSON escape.
void MainWindow::OnConsoleLine(const std::string& line) {
  if (line == "exit") {
    if (console_thread_) {
      TerminateThread(console_thread_, 0);
      console_thread_ = nullptr;
    }
    if (HWND console = GetConsoleWindow()) PostMessageW(console, WM_CLOSE, 0, 0);
    PostQuitMessage(0);
    return;
  }
  std::string doubled;
  for (char ch : line) {
    doubled += ch;
    if (ch == '\\') doubled += '\\';
  }
  ParseEngine::GetInstance().PostRawCommand(doubled);
}

// Host commands: show and hide toggle the panel window, and exit closes any console and posts
// WM_QUIT so RunMessageLoop ends. Other actions are only logged.
void MainWindow::OnWindowCommand(const MessageContent* message) {
  ZLOG(Info) << "msg:" << message->sender << " " << message->raw;
  if (message->action == "show" || message->action == "hide") {
    if (hwnd_) {
      ShowWindow(hwnd_, message->action == "show" ? SW_SHOW : SW_HIDE);
      UpdateWindow(hwnd_);
    }
  } else if (message->action == "exit") {
    if (HWND console = GetConsoleWindow()) SendMessageW(console, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(hwnd_, WM_QUIT, 0, 0);
  }
}

// At WM_NCCREATE the creation parameter, the MainWindow given to CreateWindowExW, is stored in the
// window's user data. Messages that come before it find null, and the callers give them default
// handling.
MainWindow* MainWindow::FromWindow(HWND hwnd, UINT msg, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Shared by both procedures, so destroying either the panel or the preview posts a quit and ends
// the loop.
LRESULT MainWindow::CommonMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK MainWindow::PanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MainWindow* self = FromWindow(hwnd, msg, lp);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    // wp carries the host message; after it is handled, it still goes on to DefWindowProcW.
    case kHostMessage:
      self->OnWindowCommand(reinterpret_cast<const MessageContent*>(wp));
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_COMMAND:
      // A notification code of 0 is BN_CLICKED, and lp then holds the clicked control's handle.
      if (HIWORD(wp) == 0) self->OnPanelClick(reinterpret_cast<HWND>(lp));
      return 0;
    default: return CommonMessage(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK MainWindow::DetectWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MainWindow* self = FromWindow(hwnd, msg, lp);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // The preview message ids are taken as one contiguous range from kPreviewStartTest to
  // kPreviewHide; anything outside it goes to the common handler.
  if (msg >= kPreviewStartTest && msg <= kPreviewHide) return self->OnPreviewMessage(msg, wp, lp);
  return CommonMessage(hwnd, msg, wp, lp);
}

LRESULT MainWindow::OnPreviewMessage(UINT msg, WPARAM wp, LPARAM lp) {
  IDeviceTester& devices = DetectServices::Devices();
  switch (msg) {
    // Before the test starts, the preview is moved onto the host and the tester gets the target
    // rectangle; a null request answers 0.
    case kPreviewStartTest: {
      const auto* request = reinterpret_cast<const DeviceRequest*>(wp);
      FollowHostWindow(host_);
      devices.SetPreviewRect(target_);
      // The answer tells the engine's worker whether the camera opened.
      return request && devices.StartTest(request->device_type, request->device_index) ? 1 : 0;
    }
    case kPreviewFollow: FollowHostWindow(host_); break;
    // lp, when present, is the new target rectangle in the host's client coordinates. A non-empty
    // wp title looks up and hooks a new host, while an empty or null one keeps the current host.
    case kPreviewTarget: {
      if (lp) target_ = *reinterpret_cast<const RECT*>(lp);
      const wchar_t* title = reinterpret_cast<const wchar_t*>(wp);
      if (title && *title) HookHostWindow(title);
      break;
    }
    case kPreviewShow: ShowWindow(preview_, SW_SHOW); break;
    case kPreviewHide: ShowWindow(preview_, SW_HIDE); break;
  }
  return 0;
}

// A title that no window matches leaves the current host and hook unchanged.
void MainWindow::HookHostWindow(const std::wstring& title) {
  if (title.empty()) return;
  if (HWND host = FindHostWindow(title)) SetHostWindow(host);
}

// Setting the same host again is skipped only while a hook is live. A null host clears host_ but
// returns before touching an existing hook. A new host replaces the old hook, and the preview is
// moved at once if the panel window exists.
void MainWindow::SetHostWindow(HWND host) {
  if (host == host_ && hook_) return;
  host_ = host;
  if (!host) return;
  if (hook_) {
    UnhookWinEvent(hook_);
    hook_ = nullptr;
  }
  InstallLocationHook();
  if (hwnd_) FollowHostWindow(host_);
}

// The hook is limited to the host's process and thread and delivered out of context, so OnWinEvent
// runs on this thread during its message loop.
bool MainWindow::InstallLocationHook() {
  if (hook_) return true;
  if (!host_) return false;
  DWORD pid = 0;
  DWORD thread = GetWindowThreadProcessId(host_, &pid);
  hook_ = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, &MainWindow::OnWinEvent,
                          pid, thread, WINEVENT_OUTOFCONTEXT);
  return hook_ != nullptr;
}

void CALLBACK MainWindow::OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  // Only location changes of a whole window object pass; events for child objects are dropped. The
  // move is posted to the preview instead of being done here.
  if (event == EVENT_OBJECT_LOCATIONCHANGE && window && object == OBJID_WINDOW && child == CHILDID_SELF && g_window) {
    if (HWND preview = DetectServices::Devices().PreviewWindow()) PostMessageW(preview, kPreviewFollow, 0, 0);
  }
}

// Keeps the panel topmost and takes topmost away from the host, then places the preview at target_
// inside the host's client area. With scaling, target {100,100,320,266} at 1.5 becomes position
// (150,150) and size 330 by 249 before ClientToScreen. If either window rectangle cannot be read,
// nothing moves.
void MainWindow::FollowHostWindow(HWND host) {
  if (!host) return;
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (GetWindowLongW(host, GWL_EXSTYLE) & WS_EX_TOPMOST)
    SetWindowPos(host, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT preview_rect, host_rect;
  if (!GetWindowRect(preview_, &preview_rect) || !GetWindowRect(host, &host_rect)) return;
  POINT position;
  int width, height;
  if (scaled_) {
    position = {static_cast<LONG>(target_.left * scale_x_), static_cast<LONG>(target_.top * scale_y_)};
    width = static_cast<int>((target_.right - target_.left) * scale_x_);
    height = static_cast<int>((target_.bottom - target_.top) * scale_y_);
  } else {
    position = {target_.left, target_.top};
    width = target_.right - target_.left;
    height = target_.bottom - target_.top;
  }
  ClientToScreen(host, &position);
  // Moved without a repaint; on XP the desktop is invalidated afterwards.
  MoveWindow(preview_, position.x, position.y, width, height, FALSE);
  if (IsWindowsXP()) RefreshDesktop();
}

// Invalidates the second-level child window under Progman, and logs a warning when that window is
// missing or invalidation fails.
void MainWindow::RefreshDesktop() {
  HWND progman = FindWindowW(L"Progman", nullptr);
  HWND child = progman ? GetWindow(GetWindow(progman, GW_CHILD), GW_CHILD) : nullptr;
  if (!child || !InvalidateRect(child, nullptr, TRUE)) ZLOG(Warn) << "appwarn    Refresh Desktop err";
}

}  // namespace zarn::detect
