#pragma once
// The one window of zarn-video-render: a hidden, borderless, topmost window
// that follows a window of the host and in which the video view paints. It
// carries out the host's "window", "rtc", "util" and "debug" commands, owns the
// engines and the view, and names the log and the crash dumps after the user.
//
// Threads:
// - GUI thread (the one that constructs the object and calls Run): the window
//   procedure, "window" commands (the host link sends them synchronously), the
//   WinEvent hook and every geometry operation.
// - The host link's worker: the "rtc", "util" and "debug" handlers. They share
//   the engine table (filled once at WM_CREATE) and the view with the GUI thread;
//   Run closes their gate before it returns, so none runs into a dead window.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Records/Records.h"
#include "ServiceUtil/MessageContent.h"
#include "Util/ComPtr.h"
#include "Util/WinHandle.h"
#include "VideoEngine/IVideoEngine.h"
#include "apps/FollowGeometry.h"

namespace zarn {

class CpuMemoryMonitor;
class CVideoView;

class MainWindow : public IVideoEngineCallback {
 public:
  // Makes the engine of a type for the window (CreateVideoEngine unless set).
  using EngineFactory = std::function<IVideoEngine*(int type, HWND window)>;

  static constexpr const char* kClassName = "RUK-WIN";
  static constexpr UINT kHostMessage = WM_USER + 1;
  static constexpr UINT kDumpDpiMessage = WM_APP + 1;  // "dbg": the dump runs on the GUI thread
  // WM_DPICHANGED: Windows 8.1 sends it, the Vista SDK level doesn't name it.
  static constexpr UINT kDpiChangedMessage = 0x02E0;

  explicit MainWindow(HINSTANCE instance, EngineFactory engine_factory = {});
  virtual ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window, hands it and the handlers to the host link and runs
  // the message loop until WM_QUIT. Always 0.
  int Run();
  // Log file base name and start time, for the log's new name after "updateInfo".
  void SetLogFileInfo(const std::string& base_name, int64_t start_ms);

  // Host commands.
  void OnWindowCommand(MessageContent* message);
  int OnRtcCommand(MessageContent* message);
  int OnDebugCommand(MessageContent* message);
  int OnUtilCommand(MessageContent* message);
  void OnUpdateInfo(const nlohmann::json& data);

  // Engines. The table is filled once, when the window is created.
  void CreateEngines(HWND window);
  // Starts the engine of that word with the configuration; false when the
  // table has no such engine (the running one then goes on).
  bool StartEngine(const std::string& word, const nlohmann::json& config);
  void StopEngine();
  static int EngineNameToType(const std::string& word);
  static std::string EngineTypeToName(int type);
  void LogEngineState(const std::string& word, bool start);

  // IVideoEngineCallback, on engine threads.
  bool OnVideoFrame(VideoFrame* frame, const std::string& user_id) override;
  void OnEngineEvent(int kind, const std::string& user_id, int value) override;

  // Follow window.
  bool ReadDpi();
  void FollowWindow(HWND host);
  void FollowWindowByTitle(const std::string& title_utf8);
  bool InstallWinEventHook();
  void Reposition(HWND target);
  void UpdatePaneRects();
  void RefreshDesktop();
  // GUI thread only (it reads the follow state); "dbg" posts kDumpDpiMessage.
  void DumpDpiState();

  HWND hwnd() const { return hwnd_; }
  HWND followed() const { return followed_; }
  const DpiScale& scale() const { return scale_; }
  const FollowLayout& layout() const { return layout_; }
  CVideoView* view() const { return view_.get(); }

  // --- reading the host's JSON, without side effects (also for tests) ---

  // A host value as text: a text as it is, a number as its digits; other kinds give false.
  static bool HostValueText(const nlohmann::json& value, std::string* text);

  struct PictureCommand {
    enum Kind { kNone, kStart, kStop } kind = kNone;
    std::string lessonPlanId;
    std::string prefix;         // safe as part of a file name
    std::string directoryName;  // a relative folder below the picture folder
    int interval = 0;
    int sides = 0;         // 1 local, 2 remote
    std::string error;     // why the command is refused (logged)
    bool refused = false;  // a host name that would lead out of the picture folder
  };
  static PictureCommand ParseRecordPictureCommand(const nlohmann::json& info);

  struct VideoRecordCommand {
    enum Kind { kNone, kStart, kStop } kind = kNone;
    std::string title;  // UTF-8, as the host sent it
    RECT snap = {};     // x, y, w, h
    int fps = 15;
    int duration = 10000;
    int snapInterval = 1000;
    std::vector<VideoRecordConfig> panes;
    std::vector<std::string> refusedFiles;  // pane files outside the program's folders
  };
  // Pane files are accepted inside roots only (relative ones taken from base).
  static VideoRecordCommand ParseVideoRecordCommand(const nlohmann::json& info, const std::string& base,
                                                    const std::vector<std::string>& roots);
  static void ParsePaneConfig(const nlohmann::json& pane, VideoRecordConfig& record);

  // The room's users of a "start" configuration; each element starts from the defaults.
  static std::vector<RoomUserInfo> ReadUsers(const nlohmann::json& users);
  // Puts the users, the own user and the room of a configuration into the room
  // registry; with an engine current, an own user the list lacks is added.
  static bool ParseUserState(const nlohmann::json& config, bool engine_current);

 private:
  // Lets the host link's handlers into the window until Run closes it.
  struct HandlerGate {
    std::mutex mutex;
    bool open = true;
  };

  // The window the WinEvent callback serves (it has no context of its own).
  static std::atomic<MainWindow*> current_;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  static void CALLBACK WinEventProc(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object_id, LONG child_id,
                                    DWORD thread, DWORD time);
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void OnCreate(HWND hwnd);
  void RegisterWindowClass();
  void RegisterHandlers();
  void CloseHandlerGate();
  void Cleanup();
  void UpdateLogAndDumpNames();
  void RenameLogFile();
  void LogDpi(const char* name, HWND window);
  void LogRect(const char* name, HWND window);
  // False when the command was refused and did nothing.
  bool OnRecordPictureCommand(const std::string& info_text);
  bool OnVideoRecordCommand(const std::string& info_text);
  IVideoEngine* FindEngine(int type) const;
  static void StoreStreamSwitches(const nlohmann::json& info);

  ScopedCoInit com_{COINIT_APARTMENTTHREADED};  // first in, last out
  HWND hwnd_ = nullptr;
  HINSTANCE instance_;
  WNDCLASSEXA window_class_ = {};
  HWND followed_ = nullptr;
  UniqueWinEventHook hook_;
  std::unique_ptr<CVideoView> view_;
  EngineFactory engine_factory_;
  std::map<int, VideoEnginePtr> engines_;  // released in Cleanup
  FollowLayout layout_;
  DpiScale scale_;
  bool isDpiHook = false;
  bool foreign_logged_ = false;  // GUI thread
  std::string user_id_;
  std::string lesson_id_;
  CpuMemoryMonitor* monitor_ = nullptr;
  std::string log_base_name_;
  int64_t start_ms_ = 0;
  std::shared_ptr<HandlerGate> gate_ = std::make_shared<HandlerGate>();
};

// Runs the thread's message loop until WM_QUIT; returns 0.
int PumpMessages();

}  // namespace zarn
