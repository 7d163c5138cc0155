/*
 * Runs a visible top-level window on a thread of its own. The constructor starts Loop, which
 * registers the class, creates the window, sets hwnd_, signals the constructor and pumps messages.
 * The destructor posts WM_CLOSE and joins that thread. Proc fills the client area with a flat
 * colour and draws the window title near the bottom.
 */
#include "tools/testhost/HostWindow.h"

#include "Util/WinHandle.h"

namespace zarn::testhost {

namespace {
constexpr wchar_t kClassName[] = L"Chrome_WidgetWin_1";
}

HostWindow::HostWindow(const std::wstring& title, RECT at) {
  UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE signal = ready.get();
  // The thread gets its own copy of the title and the raw event handle, while the constructor
  // keeps the event open until its wait ends.
  thread_ = std::thread([this, title, at, signal] { Loop(title, at, signal); });
  // Waits, at most 10 s, for Loop to set hwnd_, so hwnd() is meaningful once the constructor
  // returns.
  WaitForSingleObject(ready.get(), 10000);
}

HostWindow::~HostWindow() {
  // DefWindowProcW handles WM_CLOSE by destroying the window, and WM_DESTROY then posts the quit
  // message that ends Loop, so the join below can return.
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

LRESULT CALLBACK HostWindow::Proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(RGB(236, 240, 244));
    FillRect(dc, &client, background);
    DeleteObject(background);
    wchar_t title[256] = {};
    // Reads at most 255 characters, leaving the last slot for the terminator.
    GetWindowTextW(window, title, 255);
    SetBkMode(dc, TRANSPARENT);
    RECT text = {client.left + 16, client.bottom - 40, client.right, client.bottom};
    DrawTextW(dc, title, -1, &text, DT_LEFT | DT_SINGLELINE);
    EndPaint(window, &ps);
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, msg, wparam, lparam);
}

void HostWindow::Loop(const std::wstring& title, RECT at, HANDLE ready) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClassName;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  hwnd_ = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, at.left, at.top,
                          at.right - at.left, at.bottom - at.top, nullptr, nullptr, nullptr, nullptr);
  // Signalled even when creation failed, so the constructor is not left waiting; hwnd_ then stays
  // null and no message loop runs.
  SetEvent(ready);
  if (!hwnd_) return;
  MSG msg;
  // GetMessageW returns 0 after the quit message and -1 on error, and either ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace zarn::testhost
