#pragma once
// The detection program's windows: the hidden main window (class "RUK-APP")
// with the developer test panel, and the camera preview pop-up (class
// "child") that stays over a host window.
//
// Threads: the main thread creates both windows and runs the message loop and
// both window procedures. The host link's worker sends "window" requests
// (WM_USER+1) and the command engine's worker sends the preview messages; the
// location hook's callback runs on the main thread.
#include <windows.h>

#include <string>

#include "ServiceUtil/MessageContent.h"
#include "Util/WinHandle.h"

namespace zarn::detect {

class MainWindow {
 public:
  static constexpr UINT kHostMessage = WM_USER + 1;

  explicit MainWindow(HINSTANCE instance);
  virtual ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // A console line: "exit" ends the program, anything else is posted to the command engine.
  virtual void OnConsoleLine(const std::string& line);
  // Creates the windows, hands the main window to the host link, runs the message loop.
  virtual int RunDetect();

  HWND hwnd() const { return hwnd_; }
  HWND preview() const { return preview_; }

  static bool IsWindowsXP();

 private:
  struct Controls {
    HWND detect, snap, set_time, detect_snap, teacher, student, delete_file, check_feature, sel_devices, zip_folder,
        opr_device, mic, speaker, camera, get_volume, perf_start, list, start_test, stop_test, set_volume, perf_stop;
  };

  // The MainWindow of a window (kept in its user data from WM_NCCREATE on); null before.
  static MainWindow* FromWindow(HWND hwnd, UINT msg, LPARAM lp);
  // Close and destroy, shared by both windows.
  static LRESULT CommonMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK PanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK DetectWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child, DWORD thread,
                                  DWORD time);

  void RegisterWindowClasses();
  void CreatePanel();
  void OnPanelClick(HWND control);
  void OnWindowCommand(const MessageContent* message);
  LRESULT OnPreviewMessage(UINT msg, WPARAM wp, LPARAM lp);
  int RunMessageLoop();

  void MeasureDpiScale();
  void HookHostWindow(const std::wstring& title);
  void SetHostWindow(HWND host);
  bool InstallLocationHook();
  void FollowHostWindow(HWND host);
  void RefreshDesktop();

  // The test panel's sample commands.
  void PostSample(const char* type, const std::string& data_json, bool to_utf8 = true);

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HANDLE console_thread_ = nullptr;  // no console reader is started in this program
  Controls controls_ = {};
  bool role_student_ = true;
  int panel_device_type_ = 1;
  int panel_operation_ = 0;
  bool show_ = false;
  int width_ = 600;
  int height_ = 400;
  std::wstring title_ = L"ZARN-WIN-APP";
  const wchar_t* class_name_ = L"RUK-APP";
  HWND preview_ = nullptr;
  bool scaled_ = false;
  RECT target_ = {};
  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  HWINEVENTHOOK hook_ = nullptr;
  HWND host_ = nullptr;
};

}  // namespace zarn::detect
