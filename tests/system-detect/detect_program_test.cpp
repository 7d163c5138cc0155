// zarn-system-detect end to end: the real program (and its test build with
// known devices and figures) against the test host, over the real pipe.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "tests/deskgrab/PatternWindow.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WorkerHost.h"

using nlohmann::json;
using zarn::test::Narrow;
using zarn::test::Widen;
using zarn::test::WorkerHost;
using zarn::test::WriteFileBytes;

namespace {

// Service name the host gives the program; the same value is used for every start in this file.
const char kService[] = "zarn-system-detect";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Anything but an object gives an empty set, so a null "data" matches an expected empty key set.
std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

// Runs the real program by default; DetectProgramFakes passes the test build instead.
class DetectProgram : public ::testing::Test {
 protected:
  explicit DetectProgram(const wchar_t* program = L"zarn-system-detect.exe") : host_(program, kService) {}

  // Starting in SetUp lets a failed start end the test before any request is sent.
  void SetUp() override { ASSERT_TRUE(host_.Start()); }

  // Sends a "util" request; returns its reply (status and, for queued commands, the parsed answer).
  struct Answer {
    // Stays -1 when no reply came at all.
    int status = -1;
    json info;  // the answer {"code","type","data"}, or null for an empty info
  };
  // Each call gets a new uuid from counter_, so replies never mix; text that is not JSON parses to
  // a discarded value, not an exception, and fails the is_object checks.
  Answer Util(const std::string& action, const json& info, const std::string& from = "zarn-webapp",
              DWORD timeout_ms = 15000) {
    std::string uuid = "u-" + std::to_string(++counter_);
    json reply = host_.Call(uuid, "util", action, info, timeout_ms, from);
    Answer a;
    if (reply.is_null()) {
      ADD_FAILURE() << "no reply to " << action;
      return a;
    }
    a.status = reply.value("status", -1);
    std::string text = reply.value("info", std::string());
    if (!text.empty()) a.info = json::parse(text, nullptr, false);
    return a;
  }

  // Ends in a backslash, so names are appended directly.
  std::wstring Temp() const { return host_.temp(); }

  WorkerHost host_;
  int counter_ = 0;
};

TEST_F(DetectProgram, EveryCommandWord) {
  std::set<std::string> web_report = {
      "cpu",    "cpuNume",        "cpuRate",        "downAverageSpeed", "downCurrentSpeed", "layout",
      "memory", "memoryRate",     "osAndVersion",   "parentdist",       "parentversion",    "resolution",
      "time",   "upAverageSpeed", "upCurrentSpeed", "zip_name",         "zip_path"};
  // A path inside the program's temp folder that does not exist, so zip and delete are allowed but
  // find nothing.
  const std::string inside = Narrow(Temp()) + "nothing-here";
  struct Case {
    const char* word;
    json info;
    const char* from;
    int status;                  // 1: refused at once; 0: answered later
    std::set<std::string> keys;  // of "data"
  };
  // Status 1 cases must bring no info; status 0 cases must answer with exactly these data keys.
  // The three refused checkperf starts cover a zero, a negative and a too-large interval, while a
  // stop with interval 0 passes.
  const std::vector<Case> cases = {
      {"checkfeature", nullptr, "zarn-webapp", 0, {"feature"}},
      {"detect", {{"data", {{"role", 1}, {"time", 5}, {"interval", 2}}}}, "zarn-webapp", 0, web_report},
      {"detect", {{"data", {{"time", 5}}}}, "zarn-webapp", 1, {}},
      {"checkfeature", nullptr, "zarn-master", 0, {"feature"}},
      {"snap",
       {{"data", {{"role", 1}, {"title", "no such window"}, {"time", 7}}}},
       "zarn-webapp",
       0,
       {"name", "snap_path", "time"}},
      {"snap", {{"data", {{"role", 1}, {"title", "t"}, {"width", 5}}}}, "zarn-webapp", 1, {}},
      {"setTime", {{"data", {{"local_time", 1577836800123LL}}}}, "zarn-webapp", 0, {"time"}},
      {"setTime", {{"data", json::object()}}, "zarn-webapp", 1, {}},
      {"setTime", nullptr, "zarn-webapp", 1, {}},
      {"detectSnap",
       {{"data", {{"role", 0}, {"title", "no such window"}}}},
       "zarn-webapp",
       0,
       {"detectAck", "snapAck"}},
      {"oprdevice",
       {{"data", {{"opratetype", 0}, {"devicetype", 1}}}},
       "zarn-webapp",
       0,
       {"DetectType", "DeviceType", "deviceList"}},
      {"oprdevice", {{"data", {{"devicetype", 1}}}}, "zarn-webapp", 1, {}},
      {"checkperf", {{"data", {{"action", 0}, {"interval", 5}}}}, "zarn-webapp", 0, {"checkFlag"}},
      {"checkperf", {{"data", {{"action", 1}}}}, "zarn-webapp", 0, {"checkFlag", "cpuValue", "memoryValue"}},
      // A start must copy at most once a second; a stop ignores the interval.
      {"checkperf", {{"data", {{"action", 0}, {"interval", 0}}}}, "zarn-webapp", 1, {}},
      {"checkperf", {{"data", {{"action", 0}, {"interval", -1}}}}, "zarn-webapp", 1, {}},
      {"checkperf", {{"data", {{"action", 0}, {"interval", 4294968}}}}, "zarn-webapp", 1, {}},
      {"checkperf",
       {{"data", {{"action", 1}, {"interval", 0}}}},
       "zarn-webapp",
       0,
       {"checkFlag", "cpuValue", "memoryValue"}},
      {"selDevices", {{"data", json::array()}}, "zarn-webapp", 0, {"flag"}},
      {"zipFoldler",
       {{"data", {{"srcPath", inside}, {"unique", 3}}}},
       "zarn-webapp",
       0,
       {"dstPath", "unique", "uploadFileName"}},
      {"zipFoldler", {{"data", {{"dstPath", "x.zip"}}}}, "zarn-webapp", 1, {}},
      {"delFile", {{"data", {{"srcPath", inside}, {"fileType", 1}}}}, "zarn-webapp", 0, {"dstPath", "unique"}},
      {"detectDevices", {{"data", {{"devicetype", 0}}}}, "zarn-webapp", 0, {"DetectType", "DeviceType", "deviceList"}},
      {"detectProcesses", {{"data", {{"time", 1}}}}, "zarn-webapp", 0, {"process"}},
      {"detectProcesses", {{"data", json::object()}}, "zarn-webapp", 1, {}},
      {"callback", {{"data", {{"active", "micVolumn"}, {"volumn", 33}}}}, "zarn-webapp", 0, {"active", "volumn"}},
      {"nosuchcommand", json::object(), "zarn-webapp", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.info.dump() + " from " + c.from);
    Answer a = Util(c.word, c.info, c.from);
    EXPECT_EQ(a.status, c.status);
    // A refusal carries no answer text.
    if (c.status != 0) {
      EXPECT_TRUE(a.info.is_null());
      continue;
    }
    ASSERT_TRUE(a.info.is_object());
    // Every queued answer has the same three-key envelope whether it succeeded or not.
    EXPECT_EQ(Keys(a.info), (std::set<std::string>{"code", "data", "type"}));
    EXPECT_EQ(a.info["type"], std::string(c.word) + "Ack");
    // 200 for success and 500 for failure; a snap of a missing window still answers with its keys.
    EXPECT_TRUE(a.info["code"] == 200 || a.info["code"] == 500);
    EXPECT_EQ(Keys(a.info["data"]), c.keys);
  }
  // Failures show as 500: no window of that title.
  EXPECT_EQ(Util("snap", {{"data", {{"role", 1}, {"title", "no such window"}}}}).info["code"], 500);
  // Other modules and actions are answered at once.
  EXPECT_EQ(host_.Call("p1", "process", "restart", json::object())["status"], 1);
  // An unknown module is refused at once, while every window action, known or not, is accepted
  // with 0.
  EXPECT_EQ(host_.Call("m1", "nosuchmodule", "x", json::object())["status"], 1);
  EXPECT_EQ(host_.Call("w1", "window", "show", json::object())["status"], 0);
  EXPECT_EQ(host_.Call("w2", "window", "somethingelse", json::object())["status"], 0);
}

TEST_F(DetectProgram, DetectArchivesTheLogs) {
  // Role 0 also zips the program's logs; the answer says where the archive lies.
  Answer a = Util("detect", {{"data", {{"role", 0}, {"time", 9}}}});
  ASSERT_TRUE(a.info.is_object());
  json data = a.info["data"];
  EXPECT_EQ(data["time"], 9);
  std::wstring archive = Widen(data["zip_path"].get<std::string>() + "\\" + data["zip_name"].get<std::string>());
  // Archives go into zarn-system-detect\toolshelper under the host's temp folder.
  EXPECT_EQ(data["zip_path"], Narrow(Temp()) + "zarn-system-detect\\toolshelper");
  EXPECT_TRUE(Exists(archive)) << Narrow(archive);
}

TEST_F(DetectProgram, ZipsAndDeletesOnlyItsOwnFolders) {
  std::wstring run = Temp() + L"upload\\run";
  CreateDirectoryW((Temp() + L"upload").c_str(), nullptr);
  CreateDirectoryW(run.c_str(), nullptr);
  // A non-ASCII subfolder and file name check that wide paths reach the archive.
  CreateDirectoryW((run + L"\\\u65e5\u5fd7").c_str(), nullptr);
  WriteFileBytes(run + L"\\\u65e5\u5fd7\\caf\u00e9.log", "log line\n");
  // Written by another program while zipping: archived from a copy.
  zarn::UniqueHandle writer(CreateFileW((run + L"\\current.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, 0, nullptr));
  // The other writer shares read access, so the file can still be read while being written.
  ASSERT_TRUE(writer);
  DWORD put = 0;
  WriteFile(writer.get(), "busy\n", 5, &put, nullptr);
  // unique and uploadFileName are echoed back unchanged in the answer.
  Answer a = Util("zipFoldler", {{"data", {{"srcPath", Narrow(run)}, {"unique", 4}, {"uploadFileName", "u.zip"}}}});
  ASSERT_TRUE(a.info.is_object());
  EXPECT_EQ(a.info["code"], 200);
  EXPECT_EQ(a.info["data"], json({{"dstPath", Narrow(run) + ".zip"}, {"unique", 4}, {"uploadFileName", "u.zip"}}));
  EXPECT_TRUE(Exists(run + L".zip"));
  // A complete archive deletes the archived files from the source.
  EXPECT_FALSE(Exists(run + L"\\\u65e5\u5fd7\\caf\u00e9.log"));
  // Closing the writer here keeps the later deletion of run.zip's folder from being blocked.
  writer.reset();

  // A file nobody may read: the archive would be incomplete, so nothing is deleted.
  std::wstring locked = Temp() + L"upload\\locked";
  CreateDirectoryW(locked.c_str(), nullptr);
  WriteFileBytes(locked + L"\\a.log", "a");
  zarn::UniqueHandle holder(
      CreateFileW((locked + L"\\held.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // Opened with no sharing, so nobody can read held.log and it is left out.
  ASSERT_TRUE(holder);
  a = Util("zipFoldler", {{"data", {{"srcPath", Narrow(locked)}, {"dstPath", Narrow(Temp()) + "out\\l.zip"}}}});
  // A left-out file still answers 200 but with an empty dstPath, and neither the source nor the
  // archive remains changed.
  EXPECT_EQ(a.info["code"], 200);
  EXPECT_EQ(a.info["data"]["dstPath"], "");
  EXPECT_TRUE(Exists(locked + L"\\a.log"));
  EXPECT_FALSE(Exists(Temp() + L"out\\l.zip"));
  // Released so the later delFile can remove the locked folder.
  holder.reset();

  // Outside the program's folders: refused, untouched.
  std::wstring outside = zarn::test::MakeTempDir(L"detect-outside");
  WriteFileBytes(outside + L"keep.txt", "k");
  a = Util("zipFoldler", {{"data", {{"srcPath", Narrow(outside)}}}});
  // A source outside the program's folders gives 500 and an empty dstPath.
  EXPECT_EQ(a.info["code"], 500);
  EXPECT_EQ(a.info["data"]["dstPath"], "");
  a = Util("delFile", {{"data", {{"srcPath", Narrow(outside)}, {"fileType", 1}, {"unique", 2}}}});
  EXPECT_EQ(a.info["code"], 500);
  // An archive outside them is refused too: an existing file there keeps every
  // byte, and the folder to zip stays.
  std::wstring inner = Temp() + L"upload\\inner";
  CreateDirectoryW(inner.c_str(), nullptr);
  WriteFileBytes(inner + L"\\a.log", "a");
  // The length is given so the embedded zero byte is part of the content.
  const std::string precious("precious \0\1 bytes\r\n", 19);
  WriteFileBytes(outside + L"keep.zip", precious);
  // Climbs out of the temp folder with "..": searching from size-2 skips the trailing backslash,
  // so the outside folder's own name (with its backslash) is taken, then keep.zip.
  const std::string up = Narrow(Temp()) + "..\\" +
                         Narrow(outside.substr(outside.find_last_of(L'\\', outside.size() - 2) + 1)) + "keep.zip";
  // An absolute path outside, a ".." path that resolves outside, and a bare name, which would land
  // beside the program.
  for (const std::string& destination : {Narrow(outside) + "keep.zip", up, std::string("keep.zip")}) {
    SCOPED_TRACE(destination);
    a = Util("zipFoldler", {{"data", {{"srcPath", Narrow(inner)}, {"dstPath", destination}, {"unique", 5}}}});
    EXPECT_EQ(a.info["code"], 500);
    EXPECT_EQ(a.info["data"]["dstPath"], "");
    // The existing file keeps every byte, so nothing was written to it first.
    EXPECT_EQ(zarn::test::ReadFileBytes(outside + L"keep.zip"), precious);
    EXPECT_TRUE(Exists(inner + L"\\a.log"));
  }
  EXPECT_TRUE(host_.WaitLog("zip refused, the archive would lie outside"));
  // The bare name was not written beside the program either.
  EXPECT_FALSE(Exists(zarn::test::BinDir() + L"keep.zip"));
  // Inside them it is written, its folders made.
  a = Util("zipFoldler", {{"data", {{"srcPath", Narrow(inner)}, {"dstPath", Narrow(Temp()) + "deep\\er\\i.zip"}}}});
  // Inside the program's folders the archive is written and its missing folders made.
  EXPECT_EQ(a.info["code"], 200);
  EXPECT_EQ(a.info["data"]["dstPath"], Narrow(Temp()) + "deep\\er\\i.zip");
  EXPECT_TRUE(Exists(Temp() + L"deep\\er\\i.zip"));
  // Every file in inner had a dot and was archived, so the folder itself is gone.
  EXPECT_FALSE(Exists(inner));
  a = Util(
      "delFile",
      {{"data",
        {{"srcPath", Narrow(Temp()) + "..\\" +
                         Narrow(outside.substr(outside.find_last_of(L'\\', outside.size() - 2) + 1)) + "keep.txt"}}}});
  // A ".." path resolving outside is refused for delete as well, and the file stays.
  EXPECT_EQ(a.info["code"], 500);
  EXPECT_TRUE(Exists(outside + L"keep.txt"));
  EXPECT_TRUE(host_.WaitLog("delete refused"));
  zarn::test::RemoveTree(outside);

  // Inside: a tree and a single file.
  a = Util("delFile", {{"data", {{"srcPath", Narrow(locked)}, {"fileType", 1}, {"unique", 2}}}});
  // fileType 1 deletes the whole tree now that held.log is released; dstPath echoes the source.
  EXPECT_EQ(a.info["code"], 200);
  EXPECT_EQ(a.info["data"], json({{"dstPath", Narrow(locked)}, {"unique", 2}}));
  EXPECT_FALSE(Exists(locked));
  // Without fileType a single file is deleted.
  a = Util("delFile", {{"data", {{"srcPath", Narrow(run) + ".zip"}}}});
  EXPECT_EQ(a.info["code"], 200);
  EXPECT_FALSE(Exists(run + L".zip"));
}

TEST_F(DetectProgram, SnapsAWindowIntoToolshelper) {
  deskgrab::test::PatternWindow window(40, 60, 160, 120);
  ASSERT_TRUE(window.ok());
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    // Same request twice, each time a rectangle within the pattern window.
    Answer a = Util("snap", {{"data",
                              {{"role", 1},
                               {"title", window.title()},
                               {"time", 11},
                               {"left", 10},
                               {"top", 10},
                               {"width", 100},
                               {"height", 50}}}});
    ASSERT_TRUE(a.info.is_object());
    EXPECT_EQ(a.info["code"], 200);
    json data = a.info["data"];
    EXPECT_EQ(data["snap_path"], Narrow(Temp()) + "zarn-system-detect\\toolshelper");
    EXPECT_EQ(data["time"], 11);
    names.insert(data["name"].get<std::string>());
    std::string jpeg =
        zarn::test::ReadFileBytes(Widen(data["snap_path"].get<std::string>() + "\\" + data["name"].get<std::string>()));
    ASSERT_GT(jpeg.size(), 100u);
    // The file starts with the JPEG start-of-image marker.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  }
  // Both snapshots are usually taken in one second, so distinct names show the suffix rule works
  // in the program too.
  EXPECT_EQ(names.size(), 2u);  // two snapshots (usually within one second) never share a file
}

TEST_F(DetectProgram, ExitEndsTheProgram) {
  // Sent without waiting, since "exit" gets no reply.
  ASSERT_TRUE(host_.Send(WorkerHost::Request("x1", "window", "exit")));
  DWORD code = 1;
  ASSERT_TRUE(host_.WaitExit(15000, &code));
  // The program ends on its own with exit code 0.
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(host_.CountReplies("x1"), 0);  // "exit" is not answered
}

TEST(DetectProgramStart, CleansOnlyItsOwnOldLogs) {
  // The program is given this folder as its temp folder, so its logs lie in
  // logs\zarn-system-detect below it.
  std::wstring temp = zarn::test::MakeTempDir(L"detect-oldlogs");
  std::wstring logs = temp + L"logs\\";
  CreateDirectoryW(logs.c_str(), nullptr);
  logs += L"zarn-system-detect\\";
  CreateDirectoryW(logs.c_str(), nullptr);
  const wchar_t* old_files[] = {L"detect-1000-1.1.32-log", L"detect-1000-1.1.32-dmp_7.dmp", L"detect_x.log",
                                L"other.log"};
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  // Eight days back, in 100-ns ticks, to make these files old.
  t.QuadPart -= 8ULL * 24 * 3600 * 10000000;
  FILETIME old = {t.LowPart, t.HighPart};
  for (const wchar_t* name : old_files) {
    zarn::UniqueHandle h(CreateFileW((logs + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(h);
    SetFileTime(h.get(), &old, &old, &old);
  }
  // A name that matches the program's pattern but has a fresh time stays.
  WriteFileBytes(logs + L"detect-2000-1.1.32-log", "new");
  {
    WorkerHost host(L"zarn-system-detect.exe", kService, temp);
    ASSERT_TRUE(host.Start());
    // An answer means the start-up (and its clean-up) is behind the program.
    ASSERT_TRUE(host.Call("c1", "util", "checkfeature", nullptr).is_object());
    EXPECT_FALSE(Exists(logs + L"detect-1000-1.1.32-log"));
    EXPECT_FALSE(Exists(logs + L"detect-1000-1.1.32-dmp_7.dmp"));
    EXPECT_TRUE(Exists(logs + L"detect_x.log"));
    EXPECT_TRUE(Exists(logs + L"other.log"));
    EXPECT_TRUE(Exists(logs + L"detect-2000-1.1.32-log"));
    // This run's own log (opened at its first line) is there beside them.
    EXPECT_EQ(host.LogFiles().size(), 4u);
  }
  // Removed after the host is gone, so the program no longer holds its log open.
  zarn::test::RemoveTree(temp);
}

// The test build with known devices and figures.
class DetectProgramFakes : public DetectProgram {
 protected:
  // Same fixture and requests, only the program started differs.
  DetectProgramFakes() : DetectProgram(L"zarn-system-detect-fakes.exe") {}
};

TEST_F(DetectProgramFakes, AnswersCarryTheFiguresAndDevices) {
  Answer a = Util("detect", {{"data", {{"role", 1}, {"time", 1}}}});
  json data = a.info["data"];
  // The test build reports memory not a whole number of GiB, hence "4.00GB" with no space.
  EXPECT_EQ(data["memory"], "4.00GB");
  EXPECT_EQ(data["downCurrentSpeed"], "1.50 KB/s");
  EXPECT_EQ(data["cpuRate"], "12.50%");
  EXPECT_EQ(data["resolution"], "1920*1080,1280*1024");
  EXPECT_EQ(data["cpuNume"], 4);

  a = Util("detectProcesses", {{"data", {{"time", 1}}}});
  EXPECT_EQ(
      a.info["data"].dump(),
      R"({"process":[{"CPUUsage":0,"MemoryUsage":3,"PID":42,"ProcName":"host.exe","ProcPath":"C:\\p\\host.exe"}]})");

  // Type 0 lists the speakers only; a non-ASCII name reaches the host as it was.
  a = Util("detectDevices", {{"data", {{"devicetype", 0}}}});
  // Kind 0 lists only the test build's two speakers.
  EXPECT_EQ(a.info["data"]["deviceList"].size(), 2u);
  EXPECT_EQ(a.info["data"]["deviceList"][0]["device"], "Speaker \"Quote\" 'One' \xe6\x89\xac\xe5\xa3\xb0\xe5\x99\xa8");
  a = Util("detectDevices", json::object());
  // Without a kind all four devices are listed, microphones first.
  EXPECT_EQ(a.info["data"]["deviceList"].size(), 4u);
  EXPECT_EQ(a.info["data"]["deviceList"][0]["devType"], "2");

  a = Util("selDevices", {{"data",
                           {{{"devtype", 0}, {"index", 2}, {"devname", "x"}},
                            {{"devtype", 1}, {"index", 0}, {"devname", "y"}},
                            {{"devtype", 2}, {"index", 9}, {"devname", "z"}}}}});
  // Camera index 9 is not listed; its row is skipped and logged, yet the answer still says true.
  EXPECT_EQ(a.info["data"], json({{"flag", true}}));
  EXPECT_TRUE(host_.WaitLog("sqlite update error info guid is empty"));  // camera 9 is not listed
  // A single object instead of an array is not taken, so the flag is false.
  a = Util("selDevices", {{"data", {{"devtype", 0}, {"index", 2}, {"devname", "x"}}}});
  EXPECT_EQ(a.info["data"], json({{"flag", false}}));
}

}  // namespace
