// The utility library: task thread, text functions, glog set-up and crash dumps.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceUtil/LinkLog.h"
#include "Util/WinHandle.h"
#include "tests/support/TestPaths.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/GlogLinkSink.h"
#include "zarn-utils-tool-win-c/Minidump.h"
#include "zarn-utils-tool-win-c/TaskThread.h"
#include "zarn-utils-tool-win-c/TextTools.h"

using namespace zarn::utils;
namespace t = zarn::test;

namespace {

// Records the order in which tasks ran.
struct Journal {
  // Tasks add entries from the worker thread while the test reads them, so Add and Get both take
  // the lock, and Get returns a copy made under it.
  std::mutex lock;
  std::vector<std::string> entries;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> l(lock);
    entries.push_back(s);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> l(lock);
    return entries;
  }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(TaskThread, DrainModeRunsEveryQueuedTaskInOrderBeforeStopReturns) {
  Journal j;
  // The 50 ms sleep in the first task keeps "b" and "c" queued when Stop is called, so the
  // expected order shows that Stop waited for the whole queue.
  TaskThread worker(TaskThread::kDrain);
  ASSERT_TRUE(worker.Start());
  worker.Post([&] {
    Sleep(50);
    j.Add("a");
  });
  worker.Post([&] { j.Add("b"); });
  worker.Post([&] { j.Add("c"); });
  worker.Stop();
  EXPECT_EQ(j.Get(), (Strings{"a", "b", "c"}));
}

TEST(TaskThread, AtOnceModeFinishesTheRunningTaskAndDropsTheRest) {
  Journal j;
  // A manual-reset event set by the first task, so Stop below is called only once that task is
  // running and the two later tasks are still queued.
  zarn::UniqueHandle started(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  TaskThread worker(TaskThread::kAtOnce);
  ASSERT_TRUE(worker.Start());
  worker.Post([&] {
    SetEvent(started.get());
    Sleep(100);
    j.Add("first");
  });
  worker.Post([&] { j.Add("second"); });
  worker.Post([&] { j.Add("third"); });
  // Without this wait, Stop could come before the first task starts, and the journal would not
  // show which task was finished and which were dropped.
  ASSERT_EQ(WaitForSingleObject(started.get(), 5000), WAIT_OBJECT_0);
  worker.Stop();
  EXPECT_EQ(j.Get(), Strings{"first"});

  // Started again, the same object runs new tasks (the dropped ones left no stale wake-ups behind).
  ASSERT_TRUE(worker.Start());
  zarn::UniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  worker.Post([&] {
    j.Add("again");
    SetEvent(done.get());
  });
  // An at-once Stop would drop a task that is still queued, so the test waits for the task to
  // finish before stopping.
  EXPECT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
  worker.Stop();
  EXPECT_EQ(j.Get(), (Strings{"first", "again"}));
}

TEST(TaskThread, FrontPostsJumpTheQueueAndTasksMayPostMore) {
  // Both stop modes must give the same queue order.
  for (int mode : {TaskThread::kDrain, TaskThread::kAtOnce}) {
    SCOPED_TRACE(mode);
    Journal j;
    TaskThread worker(mode);
    zarn::UniqueHandle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    zarn::UniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(worker.Start());
    // The first task holds the worker on the gate, so the next posts are all queued before
    // anything runs, and the front post can overtake "back".
    worker.Post([&] { WaitForSingleObject(gate.get(), 5000); });
    worker.Post([&] { j.Add("back"); });
    // The false argument puts this task at the front of the queue, ahead of "back".
    worker.Post(
        [&] {
          j.Add("front");
          // Posted from inside a running task, this one goes behind "back" and gives the third
          // entry.
          worker.Post([&] {
            j.Add("posted by a task");
            SetEvent(done.get());
          });
        },
        false);
    SetEvent(gate.get());
    // Waiting on done before stopping keeps at-once mode from dropping the task posted by a task.
    ASSERT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
    worker.Stop();
    EXPECT_EQ(j.Get(), (Strings{"front", "back", "posted by a task"}));
  }
}

TEST(TaskThread, StartStopAndDestructionEdges) {
  TaskThread never(TaskThread::kDrain);
  never.Stop();  // never started: nothing to do

  std::atomic<DWORD> first_tid{0}, second_tid{0};
  {
    TaskThread worker(TaskThread::kDrain);
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Start());  // already running: no second thread
    worker.Post([&] { first_tid = GetCurrentThreadId(); });
    // The throwing task sits between two tasks that record their thread id. Equal ids after the
    // scope show that the worker went on, on the same thread, past the exception.
    worker.Post([] { throw std::runtime_error("a task that throws"); });
    worker.Post([&] { second_tid = GetCurrentThreadId(); });
    // No Stop: the destructor stops and joins the worker after the queue ran.
  }
  // A non-zero id proves that the first task ran before destruction.
  EXPECT_NE(first_tid, 0u);
  EXPECT_EQ(first_tid, second_tid);
}

TEST(TextTools, Conversions) {
  // The UTF-8 literal and the escaped wide literal spell the same text, so each direction is
  // checked against the other, through both the string and the pointer overloads.
  const std::string utf8 = u8"课堂 café";
  const std::wstring wide = L"\u8bfe\u5802 caf\u00e9";
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(Utf8ToWide(utf8.c_str()), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(WideToUtf8(wide.c_str()), utf8);
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi("plain ascii")), "plain ascii");
  EXPECT_EQ(AnsiToWide("abc"), L"abc");
  EXPECT_EQ(WideToOem(L"abc"), "abc");
  // The ANSI code page differs by machine, so the accented round trip is checked only where the
  // character converted to something other than empty or "?".
  std::string ansi_e = Utf8ToAnsi(u8"é");
  if (!ansi_e.empty() && ansi_e != "?") {
    EXPECT_EQ(AnsiToUtf8(ansi_e), u8"é");
    EXPECT_EQ(AnsiToWide(ansi_e), L"\u00e9");
  }
  // A null pointer or an empty input gives an empty string.
  const char* none = nullptr;
  EXPECT_EQ(AnsiToUtf8(none), "");
  EXPECT_EQ(Utf8ToAnsi(""), "");
  EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(TextTools, NowAndProgramFolder) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME counts 100-ns ticks, and the division by 10000 gives milliseconds. The value is read
  // just before the call, in the same units as the 13-digit stamp.
  long long before =
      static_cast<long long>(((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
                             116444736000000000ULL) /
      10000;
  std::string now = FormatNowForFileName();
  ASSERT_TRUE(std::regex_match(now, std::regex(R"(\d{13})"))) << now;
  EXPECT_GE(std::stoll(now), before);
  // The stamp must fall within 5 s after the time read just before it.
  EXPECT_LT(std::stoll(now), before + 5000);

  std::string dir = ExePathA();
  // ExePathA names the folder of the running test binary and ends in a backslash.
  EXPECT_EQ(dir, t::Narrow(t::BinDir()));
  EXPECT_EQ(dir.back(), '\\');
}

TEST(FileLogging, SixSeveritiesInOneFileThatRunsAppendTo) {
  std::wstring dir = t::MakeTempDir(L"glog");
  std::string first = t::Narrow(dir) + "detect-1-1.1.32";
  // A file that already holds "earlier run" shows whether InitFileLogging appends: with the third
  // argument true, that text must still start the file.
  ASSERT_TRUE(t::WriteFileBytes(t::Widen(first + ".log"), "earlier run\n"));
  InitFileLogging(first, ".log", true);
  ZLOG(Debug) << "d";
  ZLOG(Info) << "i";
  ZLOG(RTrace) << "r";
  ZLOG(Warn) << "w";
  ZLOG(Error) << "e";
  // The test goes on after this line, so the Fatal severity is written here without ending the
  // process.
  ZLOG(Fatal) << "f (no abort)";
  GlogLinkSink sink;
  // The link-log macros reach the same file through the installed sink, with their levels mapped
  // to the same severity names.
  zarn::SetLinkLogSink(&sink);
  ZARN_LINK_LOG(zarn::LogLevel::Warn, "pipe name is nil " << 1);
  ZARN_LINK_LOG(zarn::LogLevel::Debug, "SendData:zarn-webapp {}");
  // Cleared while sink is still alive, so no later link log reaches a destroyed object.
  zarn::SetLinkLogSink(nullptr);

  // The next recording continues in another file.
  std::string second = t::Narrow(dir) + "audio-win-rec";
  // With an empty extension and false, the second file is named exactly by its prefix, and later
  // lines no longer reach the first file, as the checks below show.
  InitFileLogging(second, "", false);
  ZLOG(Info) << "in the second file";

  std::string text = t::ReadFileBytes(t::Widen(first + ".log"));
  EXPECT_EQ(text.rfind("earlier run", 0), 0u) << text;
  // Severity names are matched as padded in the file: five-letter names as they are, four-letter
  // ones with a trailing space, RTRACE at six.
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {{"DEBUG", "d"},
               {"INFO ", "i"},
               {"RTRACE", "r"},
               {"WARN ", "w"},
               {"ERROR", "e"},
               {"FATAL", "f \\(no abort\\)"},
               {"WARN ", "pipe name is nil 1"},
               {"DEBUG", "SendData:zarn-webapp \\{\\}"}};
  for (const auto& c : cases) {
    // Each line has a newline, the severity, an eight-digit date, the time with milliseconds, a
    // thread id, an eight-character source column, a line number and "] ", then the message. \r?
    // allows CRLF endings.
    std::regex line(std::string("\n") + c.name + R"( \d{8} \d\d:\d\d:\d\d\.\d{3} +\d+ [\w ]{8}: *\d+\] )" + c.body +
                    "\r?\n");
    EXPECT_TRUE(std::regex_search(text, line)) << c.name << " " << c.body << "\n" << text;
  }
  EXPECT_NE(text.find("utils_to:"), std::string::npos);  // the source column is 8 characters wide
  EXPECT_EQ(text.find("in the second file"), std::string::npos);
  EXPECT_NE(t::ReadFileBytes(t::Widen(second)).find("in the second file"), std::string::npos);

  // No per-severity or time-stamped files beside them.
  WIN32_FIND_DATAW fd;
  // Listing the temporary folder must find only the two log files.
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
  std::vector<std::string> names;
  do {
    std::string n = t::Narrow(fd.cFileName);
    if (n != "." && n != "..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"audio-win-rec", "detect-1-1.1.32.log"}));
}

TEST(UtilityMinidump, DumpNameIsThePrefixAndTheCrashingThread) {
  // The dump name is the prefix, an underscore, the thread id in decimal and ".dmp".
  EXPECT_EQ(CMinidump::DumpFileName("C:\\t\\detect-1-1.1.32-dmp", 4660), "C:\\t\\detect-1-1.1.32-dmp_4660.dmp");

  // Each case runs the crash child with a log path and a dump prefix. With "-" the prefix is never
  // set and the dump is named after the executable. A prefix inside a missing folder gets no dump,
  // only an error line.
  struct Case {
    const char* name;
    std::string prefix;  // relative to the temp folder; "-" never set
    const char* dump;    // expected file name with TID for the thread; null: none
    const char* log;     // expected log text
  } cases[] = {
      {"named", "detect-1-1.1.32-dmp", "detect-1-1.1.32-dmp_TID.dmp", "] write dump success dump file name: "},
      {"never named", "-", "utiltool_crash_child.exe_TID.dmp", "] write dump success dump file name: "},
      {"missing folder", "nosuch\\d", nullptr, "] create file failed! error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring dir = t::MakeTempDir(L"udump");
    std::wstring exe = dir + L"utiltool_crash_child.exe";
    // The child is copied into the case's own folder, so a dump named after the executable lands
    // there too.
    ASSERT_TRUE(CopyFileW((t::BinDir() + L"utiltool_crash_child.exe").c_str(), exe.c_str(), FALSE));
    std::string ndir = t::Narrow(dir), log = ndir + "crash.log";
    std::string prefix = c.prefix == "-" ? "-" : ndir + c.prefix;
    std::wstring cmd = L"\"" + exe + L"\" \"" + t::Widen(log) + L"\" \"" + t::Widen(prefix) + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    zarn::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    // The child ends on an access violation, and its exit code must still carry that code after
    // the dump handler ran.
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    std::string text = t::ReadFileBytes(t::Widen(log));
    std::smatch m;
    // The child logs the crashing thread's id, which then replaces TID in the expected file name.
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(crashing on thread (\d+))"))) << text;
    EXPECT_NE(text.find(c.log), std::string::npos) << text;
    if (c.dump) {
      std::string file = std::regex_replace(c.dump, std::regex("TID"), m[1].str());
      // Minidump files begin with the four bytes "MDMP".
      EXPECT_EQ(t::ReadFileBytes(dir + t::Widen(file)).substr(0, 4), "MDMP") << file;
      EXPECT_NE(text.find("write dump success dump file name: " + ndir + file), std::string::npos) << text;
    } else {
      // The system's message text follows, not a bare number.
      EXPECT_TRUE(std::regex_search(text, std::regex(R"(create file failed! error: [A-Za-z])"))) << text;
    }
    // Each case gets its own folder, removed at the end of the case.
    t::RemoveTree(dir);
  }
}
