// zarn-record-screen.exe end to end: the real program under the test host,
// recording a test window with a known pattern on the (Xvfb) screen. Run by
// record_screen_check.sh, which makes the MP3 audio source first and checks the
// MP4 files left in ZARN_RECORD_OUT with ffprobe/ffmpeg afterwards.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/deskgrab/PatternWindow.h"
#include "tests/record-screen/RecorderRun.h"
#include "tests/support/TestPaths.h"

using deskgrab::test::PatternWindow;
using nlohmann::json;
using zarn::test::RecorderLibraries;
using zarn::test::RecorderRun;

namespace {

constexpr int kW = 320, kH = 240;
// Upper bounds of the waits, for a loaded machine: what the program answers at
// once, and the end of a task (its encoding catches up with the pictures first).
constexpr DWORD kPromptMs = 30000;
constexpr DWORD kTaskEndMs = 120000;

json Rect(int x, int y, int w, int h) { return json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

json StartCommand(const std::string& title, int duration_ms, const std::string& file_name, int64_t unique) {
  json c = {{"messageType", "videoRecord"},
            {"action", "start"},
            {"video", {{"title", title}, {"fps", 15}, {"duration", duration_ms}}},
            {"videoUrl", zarn::test::SourceMp3()},
            {"pos", 0},
            {"fileName", file_name},
            {"unique", unique},
            {"srcTeacher", Rect(0, 0, kW, kH)},
            {"destTeacher", Rect(46, 50, kW, kH)},
            {"srcBoard", Rect(0, 0, kW, kH)},
            {"configBg", Rect(0, 0, 100, 100)}};
  return c;
}

// Keeps a finished recording for the host script.
void Keep(const RecorderRun& run, const std::wstring& file, const std::wstring& as) {
  std::wstring out = zarn::test::OutputDir();
  if (out.empty()) return;
  std::wstring from = run.dir() + L"ReviewRecord\\" + file;
  EXPECT_TRUE(CopyFileW(from.c_str(), (out + as).c_str(), FALSE)) << zarn::test::Narrow(from);
}

// An acknowledgement's status, -1 when none came.
int Status(const json& ack) { return ack.is_object() ? ack.value("status", -1) : -1; }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits until the recorder's log holds a line; false after timeout_ms.
bool WaitLog(const RecorderRun& run, const std::string& what, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (Count(run.Log(), what) == 0) {
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
  return true;
}

class RecordScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(zarn::test::SourceMp3().empty()) << "ZARN_RECORD_MP3 is not set"; }
};

}  // namespace

TEST_F(RecordScreen, RecordsThePatternWindowIntoMp4) {
  PatternWindow window(40, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  std::string start = run.Send(StartCommand(window.title(), 3000, "lesson\\day\\rec.mp4", 77));
  EXPECT_EQ(run.WaitReply(start), 0);
  json started = run.WaitAck(kPromptMs);
  ASSERT_TRUE(started.is_object());
  EXPECT_EQ(started, json::parse(R"({"file":"lesson\\day\\rec.mp4","messageType":"videoRecordACK",
                                     "reason":"start record success","status":100,"unique":77})"));

  // Re-positioning the audio, refused without a position; a second start is refused.
  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "videoRecord"}, {"action", "modify"}, {"pos", 0}})), 0);
  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "videoRecord"}, {"action", "modify"}})), 1);
  std::string second = run.Send(StartCommand(window.title(), 3000, "other.mp4", 78));
  EXPECT_EQ(run.WaitReply(second), 1);
  json busy = run.WaitAck(kPromptMs);
  EXPECT_EQ(Status(busy), 301);
  EXPECT_EQ(busy.value("reason", ""), "has an other task running!");
  EXPECT_EQ(busy.value("unique", 0), 78);
  fprintf(stderr, "DBG busy %s\n", busy.dump().c_str());

  fprintf(stderr, "DBG before done\n");
  json done = run.WaitAck(kTaskEndMs);
  fprintf(stderr, "DBG got done %s\n", done.dump().c_str());
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(Status(done), 200);
  EXPECT_EQ(done.value("reason", ""), "record success");
  EXPECT_EQ(done.value("file", ""), "lesson\\day\\rec.mp4");
  EXPECT_EQ(done.value("unique", 0), 77);
  Keep(run, L"lesson\\day\\rec.mp4", L"rec.mp4");

  std::string log = run.Log();
  // Wine reports Windows 7: DXGI is not tried, DirectDraw captures.
  EXPECT_EQ(Count(log, "InitDxgi"), 0u);
  EXPECT_EQ(Count(log, "InitDDraw result ,error code:0"), 1u) << log;
  EXPECT_EQ(Count(log, "capture back-end: ddraw"), 1u);
  EXPECT_EQ(Count(log, "start instruct time offset:"), 2u);

  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "exit"}})), 0);
  EXPECT_TRUE(run.WaitExit(kTaskEndMs)) << run.Log();
}

TEST_F(RecordScreen, StopEndsTheTaskEarlyWithItsOutro) {
  PatternWindow window(400, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.WaitReply(run.Send(StartCommand(window.title(), 60000, "stopped.mp4", 5))), 0);
  EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100);
  ASSERT_TRUE(WaitLog(run, "first picture of the window taken", 60000)) << run.Log();
  Sleep(700);
  // The window grows past the task's size: DirectDraw takes it whole and its
  // picture is scaled to the task's size (no longer refused for the buffer).
  SetWindowPos(window.hwnd(), HWND_TOPMOST, 0, 0, kW + 80, kH + 60, SWP_NOMOVE | SWP_NOACTIVATE);
  const std::string grown = "window picture 400x300 delivered at 320x240";
  WaitLog(run, grown, 10000);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "videoRecord"}, {"action", "stop"}})), 0);
  json done = run.WaitAck(kTaskEndMs);
  EXPECT_EQ(Status(done), 200);
  EXPECT_LT(GetTickCount() - t0, 45000u) << "the task of 60 s ended early";
  // Nothing runs any more: a stop does nothing and says so.
  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "videoRecord"}, {"action", "stop"}})), 1);
  Keep(run, L"stopped.mp4", L"stopped.mp4");
  std::string log = run.Log();
  EXPECT_EQ(Count(log, grown), 1u) << log;
  EXPECT_EQ(Count(log, "ddraw failed"), 0u) << log;
}

TEST_F(RecordScreen, WithoutCaptureLibrariesGdiRecords) {
  PatternWindow window(760, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderLibraries libraries;
  libraries.dxgi = libraries.ddraw = false;
  RecorderRun run(libraries);
  ASSERT_TRUE(run.Start());
  // The host asks for 10 frames a second; the file still runs at 15 and its
  // video and audio lengths agree (the script checks both).
  json start = StartCommand(window.title(), 1500, "gdi.mp4", 6);
  start["video"]["fps"] = 10;
  EXPECT_EQ(run.WaitReply(run.Send(start)), 0);
  EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100);
  EXPECT_EQ(Status(run.WaitAck(kTaskEndMs)), 200);
  std::string log = run.Log();
  EXPECT_EQ(Count(log, "InitDDraw"), 0u);
  EXPECT_EQ(Count(log, "capture back-end: gdi"), 1u) << log;
  Keep(run, L"gdi.mp4", L"gdi.mp4");
}

TEST_F(RecordScreen, PicturesFollowAWindowThatShrinks) {
  // Through DirectDraw and through GDI: once the window is half its size, the
  // frames show the whole (smaller) window scaled to the task's size; the
  // host script checks their pixels.
  struct Case {
    bool libraries;
    const char* file;
    int x;
  } cases[] = {{true, "shrink-ddraw.mp4", 40}, {false, "shrink-gdi.mp4", 400}};
  for (const Case& c : cases) {
    PatternWindow window(c.x, 770, kW, kH);
    ASSERT_TRUE(window.ok());
    RecorderLibraries libraries;
    libraries.dxgi = libraries.ddraw = c.libraries;
    RecorderRun run(libraries);
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(run.WaitReply(run.Send(StartCommand(window.title(), 4000, c.file, 11))), 0) << c.file;
    EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100) << c.file;
    Sleep(1000);
    SetWindowPos(window.hwnd(), HWND_TOPMOST, 0, 0, kW / 2, kH / 2, SWP_NOMOVE | SWP_NOACTIVATE);
    RedrawWindow(window.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(Status(run.WaitAck(kTaskEndMs)), 200) << c.file;
    Keep(run, zarn::test::Widen(c.file), zarn::test::Widen(c.file));
    if (c.libraries) {
      EXPECT_EQ(Count(run.Log(), "window picture 160x120 delivered at 320x240"), 1u) << run.Log();
    }
  }
}

TEST_F(RecordScreen, TheHostsBackgroundIsUsed) {
  const char* background = std::getenv("ZARN_RECORD_BG");
  ASSERT_TRUE(background && *background) << "ZARN_RECORD_BG is not set";
  PatternWindow window(760, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  json start = StartCommand(window.title(), 1500, "bg.mp4", 12);
  start["configBg"]["file"] = zarn::test::WinePath(background);
  EXPECT_EQ(run.WaitReply(run.Send(start)), 0);
  EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100);
  EXPECT_EQ(Status(run.WaitAck(kTaskEndMs)), 200);
  Keep(run, L"bg.mp4", L"bg.mp4");
  EXPECT_EQ(Count(run.Log(), "background not loaded"), 0u) << run.Log();
}

TEST_F(RecordScreen, ExitOrPipeLossDuringATaskEndsItWithItsOutro) {
  // One second into a task of a minute the host says "exit", or goes away:
  // the task ends as a stop ends it, and the program then ends too.
  for (bool exit_command : {true, false}) {
    const char* file = exit_command ? "exit.mp4" : "pipelost.mp4";
    PatternWindow window(40, 770, kW, kH);
    ASSERT_TRUE(window.ok());
    RecorderRun run;
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(run.WaitReply(run.Send(StartCommand(window.title(), 60000, file, 13))), 0) << file;
    EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100) << file;
    // A second of the window's pictures, counted from the first (a loaded machine may take seconds to it).
    ASSERT_TRUE(WaitLog(run, "first picture of the window taken", 60000)) << run.Log();
    Sleep(1000);
    DWORD t0 = GetTickCount();
    if (exit_command) {
      EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "exit"}})), 0);
      // Its acknowledgement still reaches the host before the program ends.
      json done = run.WaitAck(kTaskEndMs);
      EXPECT_EQ(Status(done), 200) << run.Log();
      EXPECT_EQ(done.value("unique", 0), 13);
    } else {
      run.host().ClosePipe();
    }
    DWORD code = 1;
    EXPECT_TRUE(run.host().WaitExit(kTaskEndMs, &code)) << file;
    EXPECT_EQ(code, 0u) << file;
    EXPECT_LT(GetTickCount() - t0, kTaskEndMs) << file;
    Keep(run, zarn::test::Widen(file), zarn::test::Widen(file));
    std::string log = run.Log();
    EXPECT_EQ(Count(log, "video frames written:"), 1u) << log;
  }
}

TEST_F(RecordScreen, ACommandQueuedBehindExitIsNotCarriedOut) {
  PatternWindow window(400, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  // Both in one write: the start is queued behind the exit.
  auto frame = [](const std::string& uuid, const json& data) {
    zarn::testhost::PfFrame f;
    f.src = "zarn-webapp";
    f.dst = "zarn-record-screen";
    f.data =
        json{{"version", "1.0.0"}, {"type", 1}, {"uuid", uuid}, {"action", "x"}, {"info", {{"data", data}}}}.dump();
    return zarn::testhost::EncodePfFrame(f);
  };
  ASSERT_TRUE(run.host().SendBytes(frame("exit", {{"messageType", "exit"}}) +
                                   frame("behind", StartCommand(window.title(), 3000, "behind.mp4", 14))));
  EXPECT_EQ(run.WaitReply("exit"), 0);
  DWORD code = 1;
  EXPECT_TRUE(run.host().WaitExit(kTaskEndMs, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(run.WaitReply("behind", 0), -1);
  EXPECT_TRUE(run.WaitAck(0).is_null()) << "no task was started";
  EXPECT_EQ(GetFileAttributesW((run.dir() + L"ReviewRecord\\behind.mp4").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RecordScreen, AWindowCloseDuringAStartEndsTheStartedTask) {
  // The program's window is closed while a start is being carried out: the
  // start completes, and the task then ends as a stop ends it before the
  // program does, its acknowledgements still reaching the host.
  PatternWindow window(760, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  run.Send(StartCommand(window.title(), 60000, "closed.mp4", 16));
  // The start is in hand once the program has logged the command (setting
  // the recording engine up takes far longer).
  for (int i = 0; i < 200 && Count(run.Log(), "\"fileName\":\"closed.mp4\"") < 2; ++i) Sleep(50);
  struct Find {
    DWORD pid;
    HWND found;
  } find{run.host().worker_pid(), nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        DWORD pid = 0;
        char cls[32] = {};
        GetWindowThreadProcessId(hwnd, &pid);
        GetClassNameA(hwnd, cls, sizeof(cls));
        if (pid != f->pid || std::string(cls) != "RUK-WIN") return TRUE;
        f->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&find));
  ASSERT_NE(find.found, nullptr) << "no window of the program";
  PostMessageA(find.found, WM_CLOSE, 0, 0);
  json started = run.WaitAck(kTaskEndMs);
  ASSERT_TRUE(started.is_object()) << "no acknowledgement of the start\n" << run.Log();
  EXPECT_EQ(Status(started), 100);
  // Ended at once, the task may have had no time to capture a picture.
  json end = run.WaitAck(kTaskEndMs);
  ASSERT_TRUE(end.is_object()) << "no acknowledgement of the end\n" << run.Log();
  EXPECT_TRUE(Status(end) == 200 || end.value("reason", "") == "no picture of the window was captured") << end.dump();
  DWORD code = 1;
  EXPECT_TRUE(run.host().WaitExit(kTaskEndMs, &code));
  EXPECT_EQ(code, 0u);
  Keep(run, L"closed.mp4", L"closed.mp4");
}

TEST_F(RecordScreen, LongRecordingKeepsAllItsAudio) {
  // A minute of recording; the host script checks that its audio and video
  // last as long as each other. The window's pixels do not matter here, so
  // it stays hidden and covers nothing of the other tests' windows.
  PatternWindow window(1100, 20, 160, 120);
  ASSERT_TRUE(window.ok());
  ShowWindow(window.hwnd(), SW_HIDE);
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  json start = StartCommand(window.title(), 60000, "long.mp4", 15);
  start["srcTeacher"] = Rect(0, 0, 160, 120);
  start["srcBoard"] = Rect(0, 0, 160, 120);
  EXPECT_EQ(run.WaitReply(run.Send(start)), 0);
  EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100);
  EXPECT_EQ(Status(run.WaitAck(120000)), 200) << run.Log();
  Keep(run, L"long.mp4", L"long.mp4");
}

TEST_F(RecordScreen, RefusedDxgiFallsBackToDirectDraw) {
  // Wine keys the Windows version it reports by program file name: this copy
  // runs as Windows 10, where DXGI is tried first and refused.
  const std::wstring exe = L"zarn-record-screen-w10.exe";
  std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const wchar_t version[] = L"win10";
  RegSetValueExW(k, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof(version));
  RegCloseKey(k);

  PatternWindow window(40, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run(RecorderLibraries{}, exe);
  ASSERT_TRUE(run.Start());
  // Setting Direct3D up for the refused duplication takes a while under Wine.
  EXPECT_EQ(run.WaitReply(run.Send(StartCommand(window.title(), 2000, "dxgi.mp4", 7))), 0) << run.Log();
  EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100);
  EXPECT_EQ(Status(run.WaitAck(kTaskEndMs)), 200);
  std::string log = run.Log();
  EXPECT_EQ(Count(log, "InitDxgi result ,error code:16"), 1u) << log;
  EXPECT_EQ(Count(log, "InitDDraw result ,error code:0"), 1u);
  EXPECT_EQ(Count(log, "capture back-end: ddraw"), 1u);
}

TEST_F(RecordScreen, AMinimisedWindowIsReportedNotRecordedBlack) {
  PatternWindow window(400, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(window.Minimise());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.WaitReply(run.Send(StartCommand(window.title(), 1000, "black.mp4", 8))), 0);
  EXPECT_EQ(Status(run.WaitAck(kPromptMs)), 100);
  json end = run.WaitAck(kTaskEndMs);
  EXPECT_EQ(Status(end), 300);
  EXPECT_EQ(end.value("reason", ""), "no picture of the window was captured");
}

TEST_F(RecordScreen, BadStartsAreRefused) {
  PatternWindow window(760, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  struct Case {
    const char* what;
    json command;
    bool acked;
  } cases[] = {
      {"no title", StartCommand("", 1000, "a.mp4", 1), true},
      {"no audio source", StartCommand(window.title(), 1000, "a.mp4", 2), true},
      {"file outside the folder", StartCommand(window.title(), 1000, "..\\..\\escape.mp4", 3), true},
      {"absolute file", StartCommand(window.title(), 1000, "C:\\escape.mp4", 4), true},
      {"no such window", StartCommand("no window has this title", 1000, "a.mp4", 5), false},
  };
  cases[1].command["videoUrl"] = "";
  for (auto& c : cases) {
    EXPECT_EQ(run.WaitReply(run.Send(c.command)), 1) << c.what;
    if (!c.acked) continue;
    json ack = run.WaitAck(kPromptMs);
    EXPECT_EQ(Status(ack), 300) << c.what;
    EXPECT_EQ(ack.value("reason", ""), "invalid parameter") << c.what;
    EXPECT_EQ(ack.value("unique", 0), c.command["unique"].get<int>()) << c.what;
  }
  EXPECT_TRUE(run.WaitAck(300).is_null()) << "no acknowledgement for an unknown window";
  // An audio source that cannot be opened: the muxer is refused (and let go).
  json unreadable = StartCommand(window.title(), 1000, "a.mp4", 10);
  unreadable["videoUrl"] = "C:\\no\\such\\source.mp3";
  EXPECT_EQ(run.WaitReply(run.Send(unreadable)), 1);
  json refused = run.WaitAck(kPromptMs);
  EXPECT_EQ(Status(refused), 300);
  EXPECT_EQ(refused.value("reason", ""), "init record engine failed!");
  // Not a command, an unknown type, an unknown action.
  EXPECT_EQ(run.WaitReply(run.Send("text")), 1);
  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "other"}})), 1);
  EXPECT_EQ(run.WaitReply(run.Send({{"messageType", "videoRecord"}, {"action", "pause"}})), 1);
  // A stranger's request is not served.
  std::string stranger = run.Send({{"messageType", "videoRecord"}, {"action", "stop"}}, "zarn-other");
  EXPECT_EQ(run.WaitReply(stranger, 300), -1);
}

TEST_F(RecordScreen, WithoutTheEncoderLibraryStartsAreRefused) {
  PatternWindow window(40, 770, kW, kH);
  ASSERT_TRUE(window.ok());
  RecorderLibraries libraries;
  libraries.encoder = false;
  RecorderRun run(libraries);
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.WaitReply(run.Send(StartCommand(window.title(), 1000, "none.mp4", 9))), 1);
  json ack = run.WaitAck(kPromptMs);
  EXPECT_EQ(Status(ack), 300);
  EXPECT_EQ(ack.value("reason", ""), "record splendid engine init failed!");
}

TEST_F(RecordScreen, SplitAndGarbledFramesStillArrive) {
  RecorderRun run;
  ASSERT_TRUE(run.Start());
  json envelope = {{"type", 1},
                   {"uuid", "split"},
                   {"action", "videoRecord"},
                   {"info", {{"data", {{"messageType", "videoRecord"}, {"action", "stop"}}}}}};
  zarn::testhost::PfFrame f;
  f.src = "zarn-webapp";
  f.dst = "zarn-record-screen";
  f.data = envelope.dump();
  std::string bytes = "PF\x02garbage" + zarn::testhost::EncodePfFrame(f);
  for (char c : bytes) {
    ASSERT_TRUE(run.host().SendBytes(std::string(1, c)));
    Sleep(1);
  }
  EXPECT_EQ(run.WaitReply("split"), 1);  // answered: no task ran
}

TEST_F(RecordScreen, AReopenedPipeRedoesTheHelloAndALostOneEndsTheProgram) {
  RecorderRun run(RecorderLibraries{}, L"zarn-record-screen.exe", 2);
  ASSERT_TRUE(run.Start());
  zarn::testhost::TestHost second;
  zarn::testhost::HostOptions o;
  o.pipe_name = run.host().pipe_name();
  o.max_instances = 2;
  o.hello_name = "zarn-webapp";
  ASSERT_TRUE(second.Start(o));
  run.host().ClosePipe();
  ASSERT_GE(second.WaitFor([](const zarn::testhost::Received& r) { return r.frame.type == 0; }, 60000), 0);
  EXPECT_EQ(second.Frames()[0].frame.data, R"({"Features":"[]","Name":"zarn-record-screen","Pid":0})");
  json stop = {{"type", 1},
               {"uuid", "again"},
               {"action", "x"},
               {"info", {{"data", {{"messageType", "videoRecord"}, {"action", "stop"}}}}}};
  second.SendJson("zarn-webapp", "zarn-record-screen", stop.dump());
  EXPECT_GE(
      second.WaitFor([](const zarn::testhost::Received& r) { return r.frame.data.find("again") != std::string::npos; },
                     20000),
      0);
  // Now the host goes for good: the remaining reopen attempts fail and the program ends.
  second.ClosePipe();
  EXPECT_TRUE(run.WaitExit(kTaskEndMs));
  std::string log = run.Log();
  EXPECT_EQ(Count(log, "Wait pipe failed"), 3u) << log;
  EXPECT_EQ(Count(log, "pipe is discounted"), 1u);
}
