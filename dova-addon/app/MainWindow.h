#pragma once
// The pen bridge's main window (hidden unless the host shows it) and its host
// message handlers: "window"/"process" messages arrive as WM_USER+1 on the
// window's thread; "util" requests go to the pen engine's task thread.
//
// Threads: the window's thread creates, runs and destroys the window and the
// engine. The host link's worker calls OnUtilMessage (handler slot 1), which
// only posts to the engine. The slot is filled after the engine exists; when
// the message loop ends the handler gate closes, waiting for a call in flight,
// so no request reaches the engine once its close is queued or it is gone.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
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

  // Runs on the host link's worker with each "util" request about to reach
  // the engine (tests hold a request there). Set before Run.
  void SetUtilRequestHook(std::function<void(const MessageContent&)> hook) { util_hook_ = std::move(hook); }

 protected:
  virtual LRESULT DefaultHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  virtual void OnDestroy() {}

 private:
  // Whether "util" requests may still run; the mutex is held while one does.
  struct HandlerGate {
    std::mutex mutex;
    bool open = true;
  };

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void RegisterWindowClass();
  // Refuses "util" requests from now on; returns once none is in flight.
  void CloseHandlerGate();

  HINSTANCE instance_;
  bool visible_ = false;
  HWND hwnd_ = nullptr;
  HWND start_button_ = nullptr;
  HWND stop_button_ = nullptr;
  std::function<void(const MessageContent&)> util_hook_;
  // Shared with the registered handler, which the host link may still hold after the window is gone.
  std::shared_ptr<HandlerGate> gate_ = std::make_shared<HandlerGate>();
  std::unique_ptr<CPPenEngine> engine_;
};

}  // namespace zarn::dova
