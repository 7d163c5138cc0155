#pragma once
// The pen bridge's main window (hidden unless the host shows it) and its host
// message handlers: "window"/"process" messages arrive as WM_USER+1 on the
// window's thread; "util" requests go to the pen engine's task thread.
//
// Threads: the window's thread creates, runs and destroys the window and the
// engine. The host link's worker calls OnUtilMessage (handler slot 1), which
// only posts to the engine. The slot is filled after the engine exists and is
// emptied on "exit" before the engine goes.
#include <windows.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceUtil/MessageContent.h"
#include "dova-addon/engine/CPPenEngine.h"

namespace zarn::dova {

class MainWindow {
 public:
  static constexpr const char* kClassName = "DOVA-APP";
  static constexpr const char* kTitle = "zarn-dova-addon";
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;

  explicit MainWindow(HINSTANCE instance);
  virtual ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and the engine, runs the message loop; 0.
  int Run();

  int OnWindowMessage(MessageContent* message);
  int OnUtilMessage(MessageContent* message);
  static bool ParseJson(const std::string& text, nlohmann::json* out);

 protected:
  virtual LRESULT DefaultHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  virtual void OnDestroy() {}

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void RegisterWindowClass();

  HINSTANCE instance_;
  bool visible_ = false;
  HWND hwnd_ = nullptr;
  HWND start_button_ = nullptr;
  HWND stop_button_ = nullptr;
  std::unique_ptr<CPPenEngine> engine_;
};

}  // namespace zarn::dova
