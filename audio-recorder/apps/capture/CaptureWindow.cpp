/*
 * Builds the recorder's window panel and turns its button clicks, console words and host messages
 * into CaptureApp calls. Calls that come from another thread reach the controller through
 * RunOnUiThread, which sends kRunOnUiMessage and waits while WindowProc runs the work. Device
 * changes are only posted, as kDeviceChangeMessage. posting_window_ is set on WM_CREATE and
 * cleared on WM_DESTROY and in the destructor, which ends both paths. StartFromPath stops any
 * running recording, moves logging to a log for that recording, builds the options from the check
 * boxes and starts the controller.
 */
#include "audio-recorder/apps/capture/CaptureWindow.h"

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/MessageHandling.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/TimeText.h"
#include "audio-recorder/AudioCapture/CDeviceManager.h"
#include "audio-recorder/AudioCapture/CWaveDevice.h"
#include "audio-recorder/AudioCapture/GetPlatformInfo.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/Minidump.h"

namespace zarn::audio {
namespace {

// Positions are in the main window's client pixels; check_box selects BS_AUTOCHECKBOX, so the box
// toggles itself and WindowProc only reads its state.
struct PanelControl {
  const char* label;  // UTF-8
  bool check_box;
  int x, y, width, height;
};

// In creation order: the start button, the nine check boxes, the stop button.
constexpr PanelControl kPanel[] = {
    {"启动", false, 10, 10, 150, 30},          {"不捕获麦克风", true, 10, 50, 150, 20},
    {"不捕获扬声器", true, 10, 80, 150, 20},   {"不编码麦克风", true, 10, 110, 150, 20},
    {"不编码扬声器", true, 10, 140, 150, 20},  {"麦克风用WAVE", true, 10, 170, 150, 20},
    {"单文件输出", true, 10, 200, 150, 20},    {"单声道输出", true, 10, 230, 150, 20},
    {"输出.wav文件", true, 180, 230, 150, 20}, {"MP3左右声道分离", true, 180, 200, 150, 20},
    {"停止", false, 180, 10, 150, 30},
};

}  // namespace

// An empty factory is not called, and CaptureApp gets null; the device-change callback captures
// this, and the destructor resets app_ before the window's members go.
CaptureWindow::CaptureWindow(CaptureDevicesFactory make_devices) {
  creation_time_ = GetLocalTimeString();
  title_ = "澄枫教育-录音工具";
  visible_ = false;
  InitTickTimer();
  app_ = std::make_unique<CaptureApp>(make_devices ? make_devices() : nullptr);
  app_->SetDeviceChangeCallback([this](bool is_microphone, bool wave_in) { PostDeviceChange(is_microphone, wave_in); });
  InitOptions();
}

CaptureWindow::~CaptureWindow() {
  // No handler runs any more, and no change is posted, before the controller goes.
  CloseHandlerGate();
  // With posting_window_ cleared first, a device change during teardown is dropped, and
  // RunOnUiThread work runs on the calling thread.
  posting_window_ = nullptr;
  app_.reset();
  ZLOG(Info) << "程序结束时间：" << GetLocalTimeString();
}

// StartFromPath copies this object at each start and sets these five keys again from the check
// boxes.
void CaptureWindow::InitOptions() {
  for (const char* key :
       {"forceWaveIn", "disableCaptureSource", "disableRenderSource", "disableCaptureEncoder", "disableRenderEncoder"})
    options_[key] = false;
}

// The first push button becomes start_button_ and the second stop_button_; check boxes fill
// check_boxes_ by index, so kPanel's order must follow the Check enum. Runs once, from WM_CREATE.
void CaptureWindow::CreatePanel() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
  int check = 0;
  for (const PanelControl& c : kPanel) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (c.check_box ? BS_AUTOCHECKBOX : 0);
    HWND control = CreateWindowExW(0, L"BUTTON", Utf8ToWide(c.label).c_str(), style, c.x, c.y, c.width, c.height, hwnd_,
                                   nullptr, instance, nullptr);
    if (!c.check_box) {
      (start_button_ ? stop_button_ : start_button_) = control;
    } else {
      check_boxes_[check++] = control;
    }
  }
  // checks_ is set by hand because BM_SETCHECK sends no BN_CLICKED.
  SendMessageW(check_boxes_[kSingleFile], BM_SETCHECK, BST_CHECKED, 0);
  checks_[kSingleFile] = true;
}

LRESULT CaptureWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // Set before CreateWindow returns, so CreatePanel can parent the controls to hwnd_.
      hwnd_ = hwnd;
      posting_window_ = hwnd;
      CreatePanel();
      break;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        HWND from = reinterpret_cast<HWND>(lparam);
        // For a click on a control, lparam is that control's handle; a null lparam matches no
        // control.
        if (from && from == start_button_) {
          OnConsoleCommand("start");
        } else if (from && from == stop_button_) {
          OnConsoleCommand("stop");
        } else {
          // Mirrors the clicked box into its atomic, which the host worker reads through Checked
          // without sending a message.
          for (int i = 0; i < kCheckCount; ++i)
            if (from && from == check_boxes_[i]) checks_[i] = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
      }
      break;
    // PostDeviceChange carries the two flags as 1 or 0.
    case kDeviceChangeMessage: app_->HandleDeviceChange(wparam != 0, lparam != 0); return 0;
    // lparam points at the std::function in RunOnUiThread's frame; it stays alive only because
    // SendMessageW blocks the sender until this call returns.
    case kRunOnUiMessage: (*reinterpret_cast<std::function<void()>*>(lparam))(); return 0;
    case WM_DESTROY: posting_window_ = nullptr; break;
    default: break;
  }
  // Every message not returned above, the handled ones included, still reaches DefWindowProcA.
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Runs on the controller's timer thread; it only posts, so it never waits for the UI thread.
void CaptureWindow::PostDeviceChange(bool is_microphone, bool wave_in) {
  HWND hwnd = posting_window_.load();
  if (hwnd) PostMessageW(hwnd, kDeviceChangeMessage, is_microphone ? 1 : 0, wave_in ? 1 : 0);
}

void CaptureWindow::RunOnUiThread(std::function<void()> work) {
  HWND hwnd = posting_window_.load();
  // Sending from the window's own thread would just re-enter WindowProc, so there, and with no
  // window, the work runs at once.
  if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
    SendMessageW(hwnd, kRunOnUiMessage, 0, reinterpret_cast<LPARAM>(&work));
    return;
  }
  work();
}

// The buttons arrive here as "start" and "stop", so the stop button ends the program as well as
// the recording; stop and exit return 1, everything else 0.
int CaptureWindow::OnConsoleCommand(const std::string& command) {
  ZLOG(Info) << "command option:" << command;
  if (command == "start") {
    StartFromPath(std::string(), std::string());
    return 0;
  }
  if (command == "stop") {
    app_->StopRecording();
    PostQuit();
    return 1;
  }
  if (command == "exit") {
    PostQuit();
    return 1;
  }
  return 0;
}

// show and hide do nothing before WM_CREATE sets hwnd_.
int CaptureWindow::OnWindowCommand(MessageContent* message) {
  if (!message) return kStatusFailed;
  ZLOG(Info) << "msg:" << message->sender << " " << message->raw;
  if (message->action == "show") {
    if (hwnd_) ShowWindow(hwnd_, SW_SHOW);
    return kStatusOk;
  }
  if (message->action == "hide") {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    return kStatusOk;
  }
  if (message->action == "exit") {
    PostQuit();
    return kStatusOk;
  }
  // A lost pipe's "stop" is not acted on: the "exit" that follows ends the recording.
  return kStatusFailed;
}

// Parsing does not throw; bad text leaves out discarded and returns false, and null text leaves
// out untouched.
bool CaptureWindow::ParseJson(const char* text, nlohmann::json* out) {
  if (!text) return false;
  *out = nlohmann::json::parse(text, nullptr, false);
  if (out->is_discarded()) {
    ZLOG(Error) << "json parse failed:" << text;
    return false;
  }
  return true;
}

// Runs on the host link's worker. stop needs no info; any other action must carry info that parses
// as JSON and passes ParseCommandInfo.
int CaptureWindow::OnHostMessage(MessageContent* message) {
  if (!message) return kStatusFailed;
  ZLOG(Info) << "msg:" << message->sender << " " << message->raw;
  if (message->action == "stop") {
    RunOnUiThread([this] { app_->StopRecording(); });
    return kStatusOk;
  }
  nlohmann::json info;
  if (!ParseJson(message->info.c_str(), &info)) return kStatusFailed;
  WindowCommandInfo command;
  if (!CMessageHandling::GetInstance().ParseCommandInfo(command, info)) {
    ZLOG(Info) << "Json Key Abnormal--info:" << message->info;
    return kStatusFailed;
  }
  if (message->action == "start") {
    StartFromPath(command.data_text, message->uuid);
    // The reply comes later, with message->uuid passed on to StartRecording.
    return kHandlerRepliesLater;
  }
  return kStatusFailed;
}

std::string CaptureWindow::LogsFolder() { return CMessageHandling::GetInstance().GetDir("logs\\", true); }

// For "C:\rec\a", tail is "\a" and the result is logs_folder + "\a-1.7.4-log"; "d/e/f" gives
// "\f-1.7.4-log".
std::string CaptureWindow::RecordingLogPath(const std::string& logs_folder, const std::string& ansi_path) {
  // From the last backslash on; a path without one (only '/') still names its own log.
  size_t cut = ansi_path.find_last_of('\\');
  std::string tail;
  if (cut != std::string::npos) {
    tail = ansi_path.substr(cut);
  } else {
    cut = ansi_path.find_last_of('/');
    tail = "\\" + (cut == std::string::npos ? ansi_path : ansi_path.substr(cut + 1));
  }
  return logs_folder + tail + "-" + kVersion + "-log";
}

void CaptureWindow::MoveLogFile(const std::string& source, const std::string& destination) {
  if (destination.empty()) return;
  // CopyFileA with TRUE never overwrites an existing destination and leaves the source in place; a
  // failure is only logged.
  if (!CopyFileA(source.c_str(), destination.c_str(), TRUE)) {
    ZLOG(Error) << "move log file failed|error:" << GetLastError() << "|dest file:" << destination;
  }
}

// An empty path (the panel's start) gives an empty name and skips the log change below; "C:\rec\a"
// gives the name "a".
void CaptureWindow::StartFromPath(const std::string& path, const std::string& uuid) {
  const size_t cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // The running recording is stopped before logging moves to the new file.
  RunOnUiThread([this] {
    if (app_->IsRecording()) app_->StopRecording();
  });

  const std::string ansi_path = Utf8ToAnsiString(path);
  if (!ansi_path.empty()) {
    const std::string log = RecordingLogPath(LogsFolder(), ansi_path);
    MoveLogFile(log_path_, log);
    utils::CMinidump::SetDumpPath(log);
    utils::InitFileLogging(log, "", false);
    utils::SetStderrThreshold(utils::LogSeverity::Debug);
    ZLOG(Info) << "创建日志文件:" << AnsiToUtf8String(log);
  }

  // Each check box overrides its key in a fresh copy of options_.
  nlohmann::json options = options_;
  options["disableCaptureSource"] = Checked(kNoMicCapture);
  options["disableRenderSource"] = Checked(kNoSpeakerCapture);
  options["disableCaptureEncoder"] = Checked(kNoMicEncoder);
  options["disableRenderEncoder"] = Checked(kNoSpeakerEncoder);
  options["forceWaveIn"] = Checked(kMicWaveIn);
  options["mono"] = Checked(kMono);
  options["mixFile"] = true;
  options["splitChannel"] = true;
  // For "C:\rec\a" with MP3, the files are a-capture.mp3, a-render.mp3 and a.mp3.
  const std::string extension = Checked(kWavFile) ? ".wav" : ".mp3";

  // The capture by reference is valid because RunOnUiThread returns only after the work has run.
  RunOnUiThread([&] {
    app_->SetMicFile(path + "-capture" + extension);
    app_->SetSpeakerFile(path + "-render" + extension);
    app_->SetMixFile(path + extension);
    app_->SetOptions(options);
    app_->StartRecording(name, uuid);
  });

  ZLOG(Info) << "程序启动时间：" << creation_time_;
  {
    // The enumerators are scoped, so each is released as soon as its dump is written into the
    // recording's log.
    CDeviceManager devices;
    devices.Enumerate(CDeviceManager::kCaptureFlows | CDeviceManager::kRenderFlows);
    devices.DumpDevices();
  }
  {
    CWaveDevice wave_devices;
    wave_devices.Enumerate(CWaveDevice::kInputs | CWaveDevice::kOutputs);
    wave_devices.DumpDevices();
  }
  GetPlatformInfo().LogPlatformInfo();
}

}  // namespace zarn::audio
