#pragma once
// The screen recorder's hidden main window "RUK-WIN" and its host commands.
// Host commands arrive on the message client's worker thread (OnRecordCommand),
// not on the GUI thread, which only runs the message loop.
#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

namespace zarn::recscreen {

class MainWindow {
 public:
  static constexpr char kClassName[] = "RUK-WIN";

  explicit MainWindow(HINSTANCE instance);
  virtual ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window, connects the message client, runs the message loop.
  int RunRecorder();

  // The message client's command handler; true when the command was carried out.
  static bool OnRecordCommand(std::string& command, std::string* answer, void* context);

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool HandleCommand(const std::string& command);
  bool OnVideoRecord(const nlohmann::json& command);
  bool StartVideoRecord(const nlohmann::json& command);
  void RegisterWindowClass();

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
};

}  // namespace zarn::recscreen
