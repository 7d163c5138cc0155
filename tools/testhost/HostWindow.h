#pragma once
// A window that stands for the host application's window: a visible top-level
// window of the host's class ("Chrome_WidgetWin_1") with a title, which the
// program under test can find and follow. The demo shows it under Xvfb.
//
// Threads: the window lives on a thread of its own (message loop), started by
// the constructor and joined by the destructor.
#include <windows.h>

#include <string>
#include <thread>

namespace zarn::testhost {

class HostWindow {
 public:
  HostWindow(const std::wstring& title, RECT at);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
  void Loop(const std::wstring& title, RECT at, HANDLE ready);

  HWND hwnd_ = nullptr;
  std::thread thread_;
};

}  // namespace zarn::testhost
