// Crash dumps of a real crashing program under the crash-dump writer.
#include <windows.h>

#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "Util/Minidump.h"
#include "Util/WinHandle.h"
#include "tests/support/TestPaths.h"

using namespace zarn::test;

namespace {

DWORD RunToEnd(const std::wstring& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
  zarn::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {  // Wine starts slowly on a busy machine
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  return code;
}

std::vector<std::string> FilesIn(const std::wstring& dir, const wchar_t* pattern) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do out.push_back(Narrow(fd.cFileName));
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

TEST(DumpFileName, DigitsFollowThePrefixAndTheSuffixFollowsTheDigits) {
  EXPECT_EQ(zarn::CMinidump::DumpFileName("C:\\l\\dump-win-1-2-", 1577836800000ULL, "-videoPlugin-1.3.139-dmp"),
            "C:\\l\\dump-win-1-2-1577836800000-videoPlugin-1.3.139-dmp.dmp");
}

TEST(Minidump, CrashWritesTheNamedDumpAndLogsIt) {
  struct Case {
    const char* name;
    std::string prefix;  // relative to the temp folder; "-" unset
    std::string suffix;
    const char* dump_regex;  // file name inside the folder; null: no dump at all
    const char* log_regex;   // null: no dump lines in the log
  } cases[] = {
      {"named", "dump-win-u1-l2-", "-videoPlugin-1.3.139-dmp",
       R"(dump-win-u1-l2-(\d{13})-videoPlugin-1\.3\.139-dmp\.dmp)", R"re(pipinfo    \{"dumpfiletime":"(\d{13})"\})re"},
      {"suffix without prefix", "-", "-videoPlugin-1.3.139-dmp", nullptr, nullptr},
      {"missing folder", "nosuch\\dump-", "-x", nullptr,
       R"(\[WARN \] .*dumpwarning    create file failed! error: 3\r)"},
      {"never named", "-", "-", R"(util_crash_child\.exe(\d{13})\.dmp)",
       R"re(pipinfo    \{"dumpfiletime":"(\d{13})"\})re"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring dir = MakeTempDir(L"dump");
    // A private copy of the program: an unnamed dump lands beside it.
    std::wstring exe = dir + L"util_crash_child.exe";
    ASSERT_TRUE(CopyFileW((BinDir() + L"util_crash_child.exe").c_str(), exe.c_str(), FALSE));
    std::string ndir = Narrow(dir);
    std::string log = ndir + "crash.log";
    std::string prefix = c.prefix == "-" ? "-" : ndir + c.prefix;
    DWORD code = RunToEnd(exe, Widen(Quote(log) + " " + Quote(prefix) + " " + Quote(c.suffix)));
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    std::vector<std::string> dumps = FilesIn(dir, L"*.dmp");
    std::string log_text = ReadFileBytes(Widen(log));
    if (!c.dump_regex) {
      EXPECT_TRUE(dumps.empty()) << dumps.front();
    } else {
      ASSERT_EQ(dumps.size(), 1u);
      std::smatch name_match, log_match;
      ASSERT_TRUE(std::regex_match(dumps[0], name_match, std::regex(c.dump_regex))) << dumps[0];
      EXPECT_EQ(ReadFileBytes(dir + Widen(dumps[0])).substr(0, 4), "MDMP");
      // The dump lines reach the file although the process ends right after them.
      ASSERT_TRUE(std::regex_search(log_text, log_match, std::regex(c.log_regex))) << log_text;
      EXPECT_EQ(log_match[1].str(), name_match[1].str());
      EXPECT_NE(log_text.find("dumpinfo    write dump success |file name: " + ndir + dumps[0] + "\r\n"),
                std::string::npos)
          << log_text;
    }
    if (!c.dump_regex && c.log_regex) {
      EXPECT_TRUE(std::regex_search(log_text, std::regex(c.log_regex))) << log_text;
    }
    if (!c.log_regex) {
      EXPECT_EQ(log_text.find("dump"), std::string::npos) << log_text;
    }
    RemoveTree(dir);
  }
}

TEST(Minidump, CrashInsideTheLogQueueStillWritesTheDump) {
  // The filter's lines cannot get into the queue its own thread holds: they are
  // dropped, the dump is still written and the process ends.
  std::wstring dir = MakeTempDir(L"dump-locked");
  std::string ndir = Narrow(dir);
  std::string log = ndir + "crash.log";
  DWORD code = RunToEnd(BinDir() + L"util_crash_child.exe",
                        Widen(Quote(log) + " " + Quote(ndir + "dump-win-q-") + " \"-x\" in-log-queue"));
  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << "the filter hung on the log queue";
  std::vector<std::string> dumps = FilesIn(dir, L"*.dmp");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(dump-win-q-\d{13}-x\.dmp)"))) << dumps[0];
  EXPECT_EQ(ReadFileBytes(dir + Widen(dumps[0])).substr(0, 4), "MDMP");
  RemoveTree(dir);
}
