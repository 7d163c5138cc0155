// The follow window: finding and hooking the host window, placing the window
// over it, the panes and the DPI state. All of it runs on the GUI thread,
// except the "dbg" dump, which only reads.
#include <sstream>

#include "ServiceUtil/TextConvert.h"
#include "Util/HostWindow.h"
#include "Util/LogLine.h"
#include "Util/WinHandle.h"
#include "Util/WindowsVersion.h"
#include "VideoRender/VideoView.h"
#include "apps/MainWindow.h"

namespace zarn {
namespace {

DpiScale ReadScale(HWND window) {
  WindowDc dc(window);
  if (!dc) return DpiScale();
  return ScaleFromLogPixels(GetDeviceCaps(dc.get(), LOGPIXELSX), GetDeviceCaps(dc.get(), LOGPIXELSY), IsWindowsXP());
}

}  // namespace

bool MainWindow::ReadDpi() {
  scale_ = ReadScale(nullptr);
  return scale_.valid;
}

void MainWindow::FollowWindowByTitle(const std::string& title_utf8) {
  if (title_utf8.empty()) return;
  if (HWND host = FindHostWindow(Utf8ToWidePtr(title_utf8.c_str()))) FollowWindow(host);
}

void MainWindow::FollowWindow(HWND host) {
  if (host == followed_ && hook_) return;
  followed_ = host;
  if (!host) return;
  hook_.reset();
  InstallWinEventHook();
  if (hwnd_) Reposition(followed_);
}

bool MainWindow::InstallWinEventHook() {
  if (hook_) return true;
  if (!followed_) return false;
  DWORD process = 0;
  DWORD thread = GetWindowThreadProcessId(followed_, &process);
  // Not a window: thread 0 would hook every process on the desktop.
  if (thread == 0) return false;
  hook_.reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr,
                              &MainWindow::WinEventProc, process, thread, WINEVENT_OUTOFCONTEXT));
  // Wine refuses a thread filter on another process's thread; the whole host
  // process will do, since Reposition ignores every window but the followed one.
  if (!hook_)
    hook_.reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr,
                                &MainWindow::WinEventProc, process, 0, WINEVENT_OUTOFCONTEXT));
  return static_cast<bool>(hook_);
}

void CALLBACK MainWindow::WinEventProc(HWINEVENTHOOK, DWORD event, HWND window, LONG object_id, LONG child_id, DWORD,
                                       DWORD) {
  if (event != EVENT_OBJECT_LOCATIONCHANGE || !window || object_id != OBJID_WINDOW || child_id != CHILDID_SELF) return;
  // Out-of-context hooks call back inside this thread's message loop.
  if (MainWindow* self = current_.load()) self->Reposition(window);
}

void MainWindow::Reposition(HWND target) {
  if (target != followed_ || !hwnd_) return;
  if (!target) {
    Placement p = PlaceWithoutHost(layout_, scale_);
    MoveWindow(hwnd_, p.x, p.y, p.width, p.height, FALSE);
    return;
  }
  if (!(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST))
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  if (GetWindowLongPtrW(target, GWL_EXSTYLE) & WS_EX_TOPMOST)
    SetWindowPos(target, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  RECT own, host;
  if (!GetWindowRect(hwnd_, &own) || !GetWindowRect(target, &host)) return;
  POINT corner = {host.left, host.top};
  bool maximized = IsZoomed(target) != FALSE;
  if (maximized) ScreenToClient(target, &corner);
  Placement p = PlaceOverHost(host, maximized, corner, layout_, scale_);
  // A new size counts as much as a new position.
  if (p.x == own.left && p.y == own.top && p.width == own.right - own.left && p.height == own.bottom - own.top) return;
  MoveWindow(hwnd_, p.x, p.y, p.width, p.height, FALSE);
  if (IsWindowsXP()) RefreshDesktop();
}

void MainWindow::UpdatePaneRects() {
  RECT client;
  if (!hwnd_ || !GetClientRect(hwnd_, &client)) return;
  RECT small_pane, large_pane;
  PaneRects(client, layout_, scale_, &small_pane, &large_pane);
  if (view_) view_->SetPaneRects(small_pane, large_pane);
}

void MainWindow::RefreshDesktop() {
  HWND progman = FindWindowA("Progman", nullptr);
  HWND view = progman ? GetWindow(progman, GW_CHILD) : nullptr;
  HWND list = view ? GetWindow(view, GW_CHILD) : nullptr;
  if (!list || !InvalidateRect(list, nullptr, TRUE)) ZARN_LOG(LogLevel::Warn) << "Refresh Desktop err";
}

void MainWindow::LogDpi(const char* name, HWND window) {
  DpiScale s = ReadScale(window);
  ZARN_LOG(LogLevel::Info) << "[DBG  ] " << name << ":(" << s.x << "," << s.y << ")";
}

void MainWindow::LogRect(const char* name, HWND window) {
  RECT r;
  if (!window || !GetWindowRect(window, &r)) return;
  ZARN_LOG(LogLevel::Info) << "[DBG  ] " << name << ":(" << r.left << "," << r.top << "," << r.right << "," << r.bottom
                           << "),(" << (r.right - r.left) << "," << (r.bottom - r.top) << ")";
}

void MainWindow::DumpDpiState() {
  ZARN_LOG(LogLevel::Info) << "isDpiHook: " << (isDpiHook ? 1 : 0);
  ZARN_LOG(LogLevel::Info) << "m_isValidDpi: " << (scale_.valid ? 1 : 0);
  LogDpi("WindowHwnd", hwnd_);
  LogDpi("ClientHwnd", followed_);
  LogDpi("ScreenDpi", nullptr);
  LogDpi("WindowDpi", hwnd_);
  LogDpi("ClientDpi", followed_);
  LogRect("WindowRect", hwnd_);
  LogRect("ClientRect", followed_);
}

}  // namespace zarn
