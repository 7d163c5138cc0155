// zarn-video-render end to end: the real program, started by the test host as
// the host application starts it, over a real named pipe, under Xvfb.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::Narrow;
using zarn::test::VideoRenderHost;
using zarn::test::Widen;

namespace {

// Returns w's screen rectangle; the rectangle stays zeroed if GetWindowRect fails, so a dead
// handle reads as an empty rectangle at 0,0.
RECT WindowRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

// Polls until the window's rectangle is (x, y, width, height).
bool WaitRect(HWND w, int x, int y, int width, int height, DWORD timeout_ms = 5000) {
  // Polls every 20 ms. On timeout it records a failure with both the last rectangle seen and the
  // one expected, so the message shows how far off the window was.
  DWORD start = GetTickCount();
  for (;;) {
    RECT r = WindowRect(w);
    if (r.left == x && r.top == y && r.right - r.left == width && r.bottom - r.top == height) return true;
    // Unsigned tick subtraction still measures the elapsed time correctly when GetTickCount wraps
    // around.
    if (GetTickCount() - start > timeout_ms) {
      ADD_FAILURE() << "window at (" << r.left << "," << r.top << ") " << (r.right - r.left) << "x"
                    << (r.bottom - r.top) << ", expected (" << x << "," << y << ") " << width << "x" << height;
      return false;
    }
    Sleep(20);
  }
}

// A window of the host: class "Chrome_WidgetWin_1" (or another), on a thread of
// its own with a message loop, hidden (Wine takes seconds to destroy a shown
// window without a window manager). Wine sends no location events when a window
// moves, so MoveTo announces the move itself, as the system would.
class HostTestWindow {
 public:
  // Starts the window thread and blocks until Loop has tried to create the window, so hwnd() is
  // set on return, or null if creation failed. The thread starts in the body, after every member
  // has been built, and [=] copies title and at into it.
  HostTestWindow(const std::wstring& title, RECT at, const wchar_t* class_name = L"Chrome_WidgetWin_1")
      : class_name_(class_name) {
    thread_ = std::thread([=] { Loop(title, at); });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return done_; });
  }
  // WM_CLOSE reaches DefWindowProcW, which destroys the window. WM_DESTROY then posts quit, the
  // loop ends, and join returns. If no window was made, the loop never ran and the thread has
  // already ended.
  ~HostTestWindow() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  RECT rect() const { return WindowRect(hwnd_); }
  // SendMessageW to another thread's window waits until Proc has handled the message, so the stack
  // POINT stays valid while it is read.
  void MoveTo(int x, int y) {
    POINT p = {x, y};
    SendMessageW(hwnd_, kMove, 0, reinterpret_cast<LPARAM>(&p));
  }

 private:
  // A private message number that asks the window's own thread to move it.
  static constexpr UINT kMove = WM_APP + 7;
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kMove) {
      auto* p = reinterpret_cast<POINT*>(lp);
      // Changes only the position, leaving size, z-order and activation alone, then raises the
      // location event that the followers wait for.
      SetWindowPos(w, nullptr, p->x, p->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, w, OBJID_WINDOW, CHILDID_SELF);
      return 0;
    }
    // Quitting on destroy ends the message loop, which lets the destructor's join return.
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(w, msg, wp, lp);
  }
  // Runs on the window's thread, because a window's messages are handled by the thread that
  // created it.
  void Loop(const std::wstring& title, RECT at) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = class_name_;
    RegisterClassW(&wc);
    // WS_POPUP without WS_VISIBLE keeps the window hidden, at the rectangle given.
    hwnd_ = CreateWindowExW(0, class_name_, title.c_str(), WS_POPUP, at.left, at.top, at.right - at.left,
                            at.bottom - at.top, nullptr, nullptr, nullptr, nullptr);
    {
      // done_ is set under the mutex before notify_all, so the constructor's wait predicate sees
      // it and no wakeup is lost.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    MSG msg;
    while (hwnd_ && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  // The pointer is not owned: the string it points to must outlive the object, as the literals
  // passed here do.
  const wchar_t* class_name_;
  std::thread thread_;
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false;
};

// Starts the program; its window once the start-up notifications are out (null on failure).
HWND StartAndFindWindow(VideoRenderHost& vr) {
  // Returns null if the program fails to start or engineFunctions never arrives. The window is
  // looked up only after that, because it exists by then.
  if (!vr.Start() || !vr.WaitNotification("engineFunctions").is_object()) return nullptr;
  return vr.FindMainWindow();
}

// Records a failure when no reply comes, but still returns the reply so a table loop can go on
// with its next row.
json ReplyFor(VideoRenderHost& vr, const std::string& uuid, const std::string& module, const std::string& action,
              const json& info) {
  json reply = vr.Call(uuid, module, action, info);
  EXPECT_TRUE(reply.is_object()) << "no reply to " << module << "/" << action;
  return reply;
}

}  // namespace

TEST(VideoRender, HelloThenCommonThenEngineFunctions) {
  VideoRenderHost vr;
  ASSERT_TRUE(vr.Start());
  auto frames = vr.host().Frames();
  ASSERT_FALSE(frames.empty());
  // json::parse throws on malformed data, which fails the test.
  json hello = json::parse(frames[0].frame.data);
  EXPECT_EQ(frames[0].frame.type, 0);
  EXPECT_EQ(hello, json({{"Name", "zarn-video-render"}, {"Features", json::array()}, {"Pid", 0}}));

  json engines = vr.WaitNotification("engineFunctions");
  ASSERT_TRUE(engines.is_object());
  // Neither notification carries the other's list: engineFunctions has no "functions" field and
  // commonFunctions has no "engines" field.
  EXPECT_TRUE(engines["functions"].is_null());
  json common = vr.WaitNotification("commonFunctions");
  ASSERT_TRUE(common.is_object());
  EXPECT_TRUE(common["engines"].is_null());
  EXPECT_EQ(common["functions"], json({"switchAV", "queryState", "aiRecogize", "detectedDevice", "recordPicture",
                                       "logNetQuality", "sale2Lesson", "wonderful"}));
  auto types = vr.NotificationTypes();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], "commonFunctions");
  EXPECT_EQ(types[1], "engineFunctions");
  for (const auto& f : vr.host().Frames()) EXPECT_EQ(f.frame.dst, f.frame.type == 0 ? "zarn-master" : "zarn-webapp");

  // The log: the common functions, then the start time and the log file's time.
  ASSERT_TRUE(vr.WaitLog("videologfiletime"));
  std::string log = vr.LogText();
  // The three positions must come in order: the commonFunctions line, then the start time, then
  // the log-file time.
  size_t common_at = log.find("\"messageType\":\"commonFunctions\"");
  size_t start_at = log.find("proccess start time:");
  size_t time_at = log.find("{\"videologfiletime\":\"");
  EXPECT_NE(common_at, std::string::npos);
  EXPECT_LT(common_at, start_at);
  EXPECT_LT(start_at, time_at);
  EXPECT_NE(time_at, std::string::npos);
}

// Window commands answer 0 even with a wrong type or data, and util answers 0 for an unknown
// action. A failed status (1) comes only from: debug actions other than "dbg", setFaceParam with
// non-JSON info, paths outside the allowed folders, an unknown module, and process restart.
TEST(VideoRender, AnswersEachModuleWithItsStatus) {
  VideoRenderHost vr;
  // The window exists once the start-up notifications are out.
  HWND own = StartAndFindWindow(vr);
  ASSERT_NE(own, nullptr);
  struct Case {
    const char* module;
    const char* action;
    json info;
    int status;
  } cases[] = {
      {"window", "show", json::object(), 0},
      {"window", "hide", json::object(), 0},
      {"window", "paint", json::object(), 0},
      {"window", "wiggle", {{"type", "x"}, {"data", 1}}, 0},
      {"window", "move", {{"type", "right"}, {"data", 5}}, 0},
      {"window", "move", {{"type", "left"}, {"data", "not a number"}}, 0},
      {"window", "size", {{"type", "width"}, {"data", {{"a", 1}}}}, 0},
      {"window", "hwnd", {{"type", ""}, {"data", 12345}}, 0},
      {"window", "title", {{"type", "other"}, {"data", 7}}, 0},
      {"window", "updateInfo", {{"type", "user"}, {"data", "no object"}}, 0},
      {"window", "title", "info that is not an object", 0},
      {"debug", "dbg", json::object(), 0},
      {"debug", "dbgx", json::object(), 1},
      {"util", "restartFaceAI", "not JSON", 0},
      {"util", "setFaceParam", {{"cpuPercent", 90}}, 0},
      {"util", "setFaceParam", "not JSON", 1},
      // Refused: nothing was done, and the host hears so.
      {"util", "recordPicture", {{"messageType", "start"}, {"directoryName", "..\\..\\out"}}, 1},
      {"util", "videoRecord", {{"messageType", "videoRecord"}, {"video", {{"title", "t"}}}}, 0},
      {"util",
       "videoRecord",
       {{"messageType", "videoRecord"},
        {"video", {{"title", "t"}, {"snapRect", {{"w", 8}, {"h", 8}}}}},
        {"configBg", {{"file", "C:\\windows\\win.ini"}}}},
       1},
      {"util", "whatever", json::object(), 0},
      {"nope", "x", json::object(), 1},
      {"process", "restart", json::object(), 1},
  };
  // Taken before the table, so the check after it shows whether any window command moved or
  // resized the window.
  RECT before = WindowRect(own);
  int n = 0;
  for (const auto& c : cases) {
    std::string uuid = "s-" + std::to_string(++n);
    SCOPED_TRACE(std::string(c.module) + "/" + c.action + " " + c.info.dump());
    json reply = ReplyFor(vr, uuid, c.module, c.action, c.info);
    // When there is no reply, ReplyFor has already recorded the failure, so the remaining checks
    // are skipped.
    if (!reply.is_object()) continue;
    EXPECT_EQ(reply["status"], c.status);
    // Every reply has type 2, echoes the action, and carries version "1.0.0" and an empty info.
    EXPECT_EQ(reply["type"], 2);
    EXPECT_EQ(reply["action"], c.action);
    EXPECT_EQ(reply["version"], "1.0.0");
    EXPECT_EQ(reply["info"], "");
  }
  // Every request got exactly one answer.
  for (int i = 1; i <= n; ++i) EXPECT_EQ(vr.CountReplies("s-" + std::to_string(i)), 1) << i;
  // None of the window commands above names a move it can carry out.
  RECT after = WindowRect(own);
  // EqualRect compares all four edges, so a resize alone would also fail.
  EXPECT_TRUE(EqualRect(&before, &after)) << "moved to (" << after.left << "," << after.top << ") "
                                          << (after.right - after.left) << "x" << (after.bottom - after.top);
  std::string log = vr.LogText();
  // Each refusal is logged at warning level, with the path that was refused.
  EXPECT_NE(log.find("[WARN ]"), std::string::npos);
  EXPECT_NE(log.find("recordPicture directoryName refused: ..\\..\\out"), std::string::npos) << log;
  EXPECT_NE(log.find("videoRecord refused, file outside the program's folders: C:\\windows\\win.ini"),
            std::string::npos)
      << log;
}

// WM_USER + 1 is the host link's message number. Foreign messages with that number, whether
// posted, sent or broadcast, must change nothing.
TEST(VideoRender, WindowMessagesFromOtherProgramsAreIgnored) {
  VideoRenderHost vr;
  HWND own = StartAndFindWindow(vr);
  ASSERT_NE(own, nullptr);
  // The host link's message number with pointers that are not the program's.
  PostMessageW(own, WM_USER + 1, 0x1234, 0);
  DWORD_PTR result = 99;
  // SendMessageTimeoutW returns nonzero once the window has handled the message, and the handler's
  // result must be 0.
  ASSERT_NE(SendMessageTimeoutW(own, WM_USER + 1, 0x5678, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
  EXPECT_EQ(result, 0u);
  PostMessageW(HWND_BROADCAST, WM_USER + 1, 0x9abc, 0);
  // A normal request after the foreign messages shows the program is still running and the pipe
  // still serves requests.
  json dbg = vr.Call("fw-1", "debug", "dbg", json::object());
  ASSERT_TRUE(dbg.is_object()) << "the program is gone";
  EXPECT_EQ(dbg["status"], 0);
  EXPECT_EQ(vr.Call("fw-2", "window", "show", json::object())["status"], 0);
  EXPECT_TRUE(IsWindowVisible(own)) << "the host link's own window requests still work";
  const std::string line = "window message not sent by the host link ignored";
  ASSERT_TRUE(vr.WaitLog(line));
  std::string log = vr.LogText();
  // find equal to rfind means the line occurs once, even though three foreign messages were sent.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
}

// key, sign, param and timeStamp are masked at the top level of info, inside data, and next to
// data that is not JSON.
TEST(VideoRender, SecretsStayOutOfEveryRequestLine) {
  VideoRenderHost vr;
  ASSERT_TRUE(vr.Start());
  // module, action, info
  const json requests = {
      {"util", "setFaceParam", {{"cpuPercent", 90}, {"key", "SECRET-1"}}},
      {"window", "updateInfo", {{"type", "info"}, {"data", {{"sign", "SECRET-2"}}}}},
      {"debug", "dbg", {{"param", "SECRET-3"}}},
      {"window", "title", {{"type", "x"}, {"data", "{not json"}, {"timeStamp", "SECRET-4"}}},
  };
  int n = 0;
  // Each row is [module, action, info], taken apart by position.
  for (const json& r : requests)
    ASSERT_TRUE(
        vr.Call("k-" + std::to_string(++n), r[0].get<std::string>(), r[1].get<std::string>(), r[2]).is_object());
  ASSERT_TRUE(vr.WaitLog("\"key\":\"***\""));
  ASSERT_TRUE(vr.WaitLog("\"param\":\"***\""));
  ASSERT_TRUE(vr.WaitLog("\"sign\":\"***\""));
  ASSERT_TRUE(vr.WaitLog("\"timeStamp\":\"***\""));
  std::string log = vr.LogText();
  EXPECT_EQ(log.find("SECRET-"), std::string::npos) << log;
}

// zarn-current-dir names the host's folder. A file there is accepted, but a path that climbs out
// of it with ".." is refused.
TEST(VideoRender, PaneFilesMayLieInTheHostsFolder) {
  VideoRenderHost vr;
  std::wstring host_dir = zarn::test::MakeTempDir(L"host-app");
  // MakeTempDir's result is used with the file name appended directly, so it ends with a
  // separator.
  zarn::test::WriteFileBytes(host_dir + L"bg.png", "not really a picture");
  ASSERT_TRUE(vr.Start(L"", {{"zarn-current-dir", Narrow(host_dir)}}));
  // A zero-width snapshot starts nothing, but the file was accepted.
  auto clip = [](const std::string& file) {
    // A snapRect with width 0 makes the request start no recording, so status 0 reflects only that
    // the file was accepted.
    return json{{"messageType", "videoRecord"},
                {"video", {{"title", "t"}, {"snapRect", {{"w", 0}, {"h", 8}}}}},
                {"configBg", {{"file", file}}}};
  };
  EXPECT_EQ(vr.Call("p-1", "util", "videoRecord", clip(Narrow(host_dir) + "bg.png"))["status"], 0);
  EXPECT_EQ(vr.Call("p-2", "util", "videoRecord", clip(Narrow(host_dir) + "..\\outside.png"))["status"], 1);
  zarn::test::RemoveTree(host_dir);
}

// The fifth Request argument sets the frame type (3 and 2 here), and Send's second argument names
// the sending service.
TEST(VideoRender, NoReplyWhereNoneIsDue) {
  VideoRenderHost vr;
  ASSERT_TRUE(vr.Start());
  // A notification, a response and a request from an unknown service are not answered.
  vr.Send(VideoRenderHost::Request("n-1", "window", "show", json::object(), 3));
  vr.Send(VideoRenderHost::Request("n-2", "debug", "dbg", json::object(), 2));
  vr.Send(VideoRenderHost::Request("n-3", "debug", "dbg"), "zarn-stranger");
  // The master service is served like the web app.
  json last = vr.Call("n-4", "debug", "dbg", json::object());
  ASSERT_TRUE(last.is_object());
  // The reply to a request sent with no sender given is addressed to "zarn-webapp".
  EXPECT_EQ(vr.host().Frames().back().frame.dst, "zarn-webapp");
  vr.host().WaitQuiet(300, 2000);
  EXPECT_EQ(vr.CountReplies("n-1"), 0);
  EXPECT_EQ(vr.CountReplies("n-2"), 0);
  EXPECT_EQ(vr.CountReplies("n-3"), 0);
  // from is the current frame count, so WaitReply looks only at frames that arrive after this
  // send.
  size_t from = vr.host().Frames().size();
  vr.Send(VideoRenderHost::Request("n-5", "debug", "dbg"), "zarn-master");
  json master = vr.WaitReply("n-5", 10000, from);
  ASSERT_TRUE(master.is_object());
  EXPECT_EQ(vr.host().Frames().back().frame.dst, "zarn-master");
}

// There are three ways to end: exit by the window module, exit by the process module, and the pipe
// closing. Each must give exit code 0, leave the exit request unanswered, and log the exit time.
TEST(VideoRender, EndsWithExitCodeZero) {
  struct Case {
    const char* name;
    const char* how;  // module of an "exit" request, or "pipe" for a lost pipe
  } cases[] = {{"window exit", "window"}, {"process exit", "process"}, {"pipe lost", "pipe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRenderHost vr;
    ASSERT_TRUE(vr.Start());
    ASSERT_TRUE(vr.WaitNotification("engineFunctions").is_object());
    if (std::string(c.how) == "pipe") {
      vr.ClosePipe();
    } else {
      vr.Send(VideoRenderHost::Request("x-1", c.how, "exit"));
    }
    DWORD code = 99;
    ASSERT_TRUE(vr.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(vr.CountReplies("x-1"), 0) << "exit is not answered";
    EXPECT_TRUE(vr.WaitLog("process exit time:", 2000));
  }
}

// Uses TestHost directly with an empty pipe name. Without an updateInfo the log keeps its fixed
// name under the temp folder.
TEST(VideoRender, RunsWithoutHostAndEndsOnClose) {
  // No pipe name: the program starts, logs, creates its window and waits for WM_CLOSE.
  std::wstring temp = zarn::test::MakeTempDir(L"no-host");
  {
    zarn::testhost::TestHost host;
    zarn::testhost::HostOptions o;
    o.worker = zarn::test::BinDir() + L"zarn-video-render.exe";
    o.env = {{"zarn-pipe-name", ""}, {"zarn-temp-dir", Narrow(temp)}};
    ASSERT_TRUE(host.Start(o)) << host.LastError();
    HWND own = nullptr;
    // Looks for the window every 20 ms, up to 500 times, which is about 10 s.
    for (int i = 0; i < 500 && !own; ++i) {
      Sleep(20);
      own = VideoRenderHost::FindWindowOf(host.worker_pid());
    }
    ASSERT_NE(own, nullptr) << "no window without a host";
    PostMessageW(own, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(host.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    // The host never connected, since the program had no pipe name.
    EXPECT_FALSE(host.connected());
  }
  std::string log = zarn::test::ReadFileBytes(temp + L"logs\\zarn-video-render\\video-win-");
  EXPECT_NE(log.find("commonFunctions"), std::string::npos);
  EXPECT_NE(log.find("process exit time:"), std::string::npos);
  zarn::test::RemoveTree(temp);
}

// At start the program deletes the log files left under the fixed names, but keeps files with
// other names such as keep.txt.
TEST(VideoRender, UpdateInfoRenamesTheLogAndKeepsLogging) {
  VideoRenderHost vr;
  // Files of an earlier run under the fixed names go at start.
  std::string logs = Narrow(vr.temp()) + "logs\\";
  CreateDirectoryW(Widen(logs).c_str(), nullptr);
  CreateDirectoryW(Widen(vr.LogsDir()).c_str(), nullptr);
  zarn::test::WriteFileBytes(Widen(vr.LogsDir() + "video-win-"), "OLD RUN\n");
  zarn::test::WriteFileBytes(Widen(vr.LogsDir() + "rodi-win-"), "OLD RUN\n");
  zarn::test::WriteFileBytes(Widen(vr.LogsDir() + "keep.txt"), "other\n");
  ASSERT_TRUE(vr.Start());
  ASSERT_TRUE(vr.WaitLog("videologfiletime"));
  EXPECT_EQ(vr.LogText().find("OLD RUN"), std::string::npos);
  std::smatch m;
  std::string log = vr.LogText();
  // Takes the log's start time in milliseconds from the videologfiletime line; the renamed file's
  // time is based on it.
  ASSERT_TRUE(std::regex_search(log, m, std::regex("\"videologfiletime\":\"(\\d+)\"")));
  long long start_ms = std::stoll(m[1]);

  // A lesson without a user renames nothing.
  json only_lesson = {{"type", "info"}, {"data", {{"lessonPlanId", 1}}}};
  ASSERT_TRUE(vr.Call("u-0", "window", "updateInfo", only_lesson).is_object());
  EXPECT_TRUE(vr.WaitLog("lsesson id: 1"));

  // Ids come as a text and as numbers; the text keeps no quote marks, and its
  // path characters stay out of the file name.
  json info = {{"type", "info"},
               {"data", {{"userId", "10\"01/x"}, {"lessonPlanId", 2002}, {"systemTimeOffset", -500}}}};
  ASSERT_TRUE(vr.Call("u-1", "window", "updateInfo", info).is_object());
  // The time in the name is the start time plus systemTimeOffset; with a start of 1000000 ms and
  // an offset of -500 it reads 999500.
  std::string expected = "video-win-10_01_x-2002-" + std::to_string(start_ms - 500) + "-videoPlugin-1.3.139-log";
  ASSERT_TRUE(vr.WaitLog("DmpSuffixPath: -videoPlugin-1.3.139-dmp"));
  std::vector<std::string> files = vr.LogFiles();
  EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << "missing " << expected;
  // The fixed-name log is gone, so the whole log moved to the new name instead of being copied.
  EXPECT_EQ(std::find(files.begin(), files.end(), "video-win-"), files.end());
  // The Agora SDK starts a log of its own under that name: only the old run's must be gone.
  EXPECT_EQ(zarn::test::ReadFileBytes(Widen(vr.LogsDir() + "rodi-win-")).find("OLD RUN"), std::string::npos);
  EXPECT_NE(std::find(files.begin(), files.end(), "keep.txt"), files.end());
  std::string renamed = zarn::test::ReadFileBytes(Widen(vr.LogsDir() + expected));
  EXPECT_NE(renamed.find("videologfiletime"), std::string::npos) << "the whole log moved";
  EXPECT_NE(renamed.find("user id: 10\"01/x"), std::string::npos);
  // The dump prefix uses the same cleaned user and lesson parts as the log name.
  EXPECT_NE(renamed.find("DmpPrefixpath: " + vr.LogsDir() + "dump-win-10_01_x-2002-"), std::string::npos);

  // The same information again renames nothing; later lines land in the new file.
  ASSERT_TRUE(vr.Call("u-2", "window", "updateInfo", info).is_object());
  ASSERT_TRUE(vr.Call("u-3", "debug", "dbg", json::object()).is_object());
  ASSERT_TRUE(vr.WaitLog("m_isValidDpi: 0"));
  // The same file count shows the repeated updateInfo did not rename the log again.
  EXPECT_EQ(vr.LogFiles().size(), files.size());
  renamed = zarn::test::ReadFileBytes(Widen(vr.LogsDir() + expected));
  EXPECT_NE(renamed.find("m_isValidDpi: 0"), std::string::npos);

  // An offset near the top of the 64-bit range: the time in the name stops there.
  json near_top = {{"type", "info"},
                   {"data", {{"userId", "1001"}, {"lessonPlanId", 2003}, {"systemTimeOffset", 9223372036854775000LL}}}};
  ASSERT_TRUE(vr.Call("u-4", "window", "updateInfo", near_top).is_object());
  ASSERT_TRUE(vr.WaitLog("DmpPrefixpath: " + vr.LogsDir() + "dump-win-1001-2003-"));
  files = vr.LogFiles();
  const std::string top = "video-win-1001-2003-9223372036854775807-videoPlugin-1.3.139-log";
  EXPECT_NE(std::find(files.begin(), files.end(), top), files.end()) << "missing " << top;
}

// With the host window at (200,100), the program's window sits at (200,200) with size 250x190: x
// offset 0, y offset 100. Moves keep those offsets. "move" resets one offset to the given value:
// with the host at (20,30), left 30 gives x 50 and top 0 gives y 30. After the size changes, the
// host moving to (100,100) puts the window at (130,100).
TEST(VideoRender, FollowsTheHostWindowAsItMoves) {
  VideoRenderHost vr;
  ASSERT_TRUE(vr.Start());
  ASSERT_TRUE(vr.WaitNotification("engineFunctions").is_object());
  HWND own = vr.FindMainWindow();
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(IsWindowVisible(own)) << "hidden until shown";
  EXPECT_EQ(vr.Call("f-0", "window", "show", json::object())["status"], 0);
  EXPECT_TRUE(IsWindowVisible(own));
  // Once shown, the window is topmost.
  EXPECT_EQ(GetWindowLongW(own, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);

  HostTestWindow host(L"host " + std::to_wstring(GetCurrentProcessId()), {200, 100, 900, 700});
  // The host window's handle is sent as a plain number.
  json hwnd = {{"type", "main"}, {"data", static_cast<int64_t>(reinterpret_cast<UINT_PTR>(host.hwnd()))}};
  ASSERT_TRUE(vr.Call("f-1", "window", "hwnd", hwnd).is_object());
  EXPECT_TRUE(WaitRect(own, 200, 200, 250, 190));

  host.MoveTo(340, 160);
  EXPECT_TRUE(WaitRect(own, 340, 260, 250, 190)) << "follows a move";
  host.MoveTo(20, 30);
  EXPECT_TRUE(WaitRect(own, 20, 130, 250, 190)) << "and the next one";

  ASSERT_TRUE(vr.Call("f-2", "window", "move", {{"type", "left"}, {"data", 30}}).is_object());
  EXPECT_TRUE(WaitRect(own, 50, 130, 250, 190));
  ASSERT_TRUE(vr.Call("f-3", "window", "move", {{"type", "top"}, {"data", 0}}).is_object());
  EXPECT_TRUE(WaitRect(own, 50, 30, 250, 190));
  // A new size takes effect at once, though the position stays.
  ASSERT_TRUE(vr.Call("f-4", "window", "size", {{"type", "width"}, {"data", 320}}).is_object());
  EXPECT_TRUE(WaitRect(own, 50, 30, 320, 190));
  ASSERT_TRUE(vr.Call("f-5", "window", "size", {{"type", "height"}, {"data", 200}}).is_object());
  EXPECT_TRUE(WaitRect(own, 50, 30, 320, 200));
  host.MoveTo(100, 100);
  EXPECT_TRUE(WaitRect(own, 130, 100, 320, 200));

  EXPECT_EQ(vr.Call("f-6", "window", "hide", json::object())["status"], 0);
  EXPECT_FALSE(IsWindowVisible(own));
}

// Window types select host windows by title. teacher and student need no data; seller "4" finds
// the window titled "4", while "5" gives the student window. other needs an exact title. An
// unknown title, or a matching window of another class, keeps the window last followed.
TEST(VideoRender, FollowsHostWindowsByTitle) {
  VideoRenderHost vr;
  ASSERT_TRUE(vr.Start());
  ASSERT_TRUE(vr.WaitNotification("engineFunctions").is_object());
  HWND own = vr.FindMainWindow();
  ASSERT_NE(own, nullptr);
  std::wstring unique = L"lesson " + std::to_wstring(GetCurrentProcessId());
  HostTestWindow teacher(L"vovu", {100, 100, 600, 500});
  HostTestWindow student(L"\u5b66\u4e60\u4e2d\u5fc3", {300, 50, 800, 450});
  HostTestWindow named(unique, {500, 200, 900, 600});
  HostTestWindow four(L"4", {60, 400, 400, 700});
  HostTestWindow impostor(unique + L" x", {10, 10, 200, 200}, L"NotChrome");
  struct Case {
    const char* name;
    json info;
    const HostTestWindow* target;
  } cases[] = {
      {"teacher", {{"type", "teacher"}, {"data", ""}}, &teacher},
      {"other title", {{"type", "other"}, {"data", Narrow(unique)}}, &named},
      {"student", {{"type", "student"}, {"data", ""}}, &student},
      {"seller 4", {{"type", "seller"}, {"data", "4"}}, &four},
      {"seller 5", {{"type", "seller"}, {"data", "5"}}, &student},
      {"no such window keeps the last one", {{"type", "other"}, {"data", "no such title"}}, &student},
      {"not a host window", {{"type", "other"}, {"data", Narrow(unique + L" x")}}, &student},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vr.Call("t-" + std::to_string(++n), "window", "title", c.info).is_object());
    RECT r = c.target->rect();
    // Each target is checked through the rule from the move test: host left, host top plus 100,
    // size 250x190.
    EXPECT_TRUE(WaitRect(own, r.left, r.top + 100, 250, 190));
  }
}

// WM_CLOSE is posted after the fourth, fifth or sixth batch of requests, depending on the round,
// so the close lands at a different point among the queued window, debug and util requests.
TEST(VideoRender, ClosesWhileRequestsAreInFlight) {
  // The window goes while the host link's worker is inside a handler or waits
  // in its send to the window: the program still ends, with code 0.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    VideoRenderHost vr;
    HWND own = StartAndFindWindow(vr);
    ASSERT_NE(own, nullptr);
    for (int i = 0; i < 10; ++i) {
      std::string n = std::to_string(i);
      vr.Send(VideoRenderHost::Request("c-w" + n, "window", "move", {{"type", "left"}, {"data", i}}));
      vr.Send(VideoRenderHost::Request("c-d" + n, "debug", "dbg", json::object()));
      vr.Send(VideoRenderHost::Request("c-u" + n, "util", "videoRecord", {{"messageType", "stopvideoRecord"}}));
      if (i == 3 + round) PostMessageW(own, WM_CLOSE, 0, 0);
    }
    DWORD code = 99;
    ASSERT_TRUE(vr.WaitExit(15000, &code)) << "hung on its way out";
    EXPECT_EQ(code, 0u);
  }
}
