// Each program's host link end to end: the test worker is started by the test
// host as the real host would start it, with the host's environment, and talks
// over a real named pipe.
#include <windows.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/ServiceUtil/LinkTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/testhost/PfFrame.h"
#include "tools/testhost/TestHost.h"

using nlohmann::json;
using zarn::test::BinDir;
using zarn::test::Narrow;
using zarn::test::WaitUntil;
using zarn::test::Widen;
using zarn::testhost::HostOptions;
using zarn::testhost::Received;
using zarn::testhost::TestHost;

namespace {

// Builds a request envelope in the form the test host sends. type defaults to 1 and info to an
// empty object.
json Request(const std::string& uuid, const std::string& module, const std::string& action, json info = json::object(),
             int type = 1) {
  return {{"version", "1.0.0"}, {"type", type}, {"uuid", uuid}, {"module", module}, {"action", action}, {"info", info}};
}

bool DirExists(const std::string& utf8) {
  DWORD a = GetFileAttributesW(Widen(utf8).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Each test gets its own temp folder. It is passed to the worker as zarn-temp-dir and also holds
// the worker's log file.
class Worker : public ::testing::Test {
 protected:
  void SetUp() override { temp_ = zarn::test::MakeTempDir(L"worker"); }
  void TearDown() override {
    // The host is released first, and then the folder with the worker's log is removed.
    host_.reset();
    zarn::test::RemoveTree(temp_);
  }
  void Start(const std::string& policy, const std::string& own, std::map<std::string, std::string> env = {},
             const std::wstring& extra_args = L"") {
    own_ = own;
    log_ = temp_ + L"worker.log";
    host_ = std::make_unique<TestHost>();  // a new host (and worker) for each start
    HostOptions o;
    o.worker = BinDir() + L"zarn-link-test-worker.exe";
    o.worker_args = L"--policy " + Widen(policy) + L" --log \"" + log_ + L"\"" + extra_args;
    // Default environment for the worker. The caller's entries replace these key by key, for
    // example an empty zarn-device-id.
    o.env = {{"zarn-device-id", "dev-7"}, {"zarn-temp-dir", Narrow(temp_)}, {"zarn-current-dir", "C:\\app"}};
    for (const auto& [k, v] : env) o.env[k] = v;
    ASSERT_TRUE(host_->Start(o)) << host_->LastError();
    // Start returns only after the worker has connected and sent a type-0 frame, its hello, which
    // is the first frame.
    ASSERT_TRUE(host_->WaitConnected(20000));
    ASSERT_GE(host_->WaitFor([](const Received& r) { return r.frame.type == 0; }, 20000), 0);
  }
  // Every request comes from zarn-webapp and is addressed to the program's own name.
  void Send(const json& j) { ASSERT_TRUE(host_->SendJson("zarn-webapp", own_, j.dump())); }
  json WaitReply(const std::string& uuid, DWORD ms = 10000) {
    // WaitFor gives the index of the first matching frame, or a negative value on timeout, which
    // turns into a null json.
    int i = host_->WaitFor([&](const Received& r) { return IsReply(r, uuid); }, ms);
    return i < 0 ? json() : json::parse(host_->Frames()[static_cast<size_t>(i)].frame.data);
  }
  json WaitNotify(const std::string& info_part, DWORD ms = 10000) {
    int i = host_->WaitFor(
        [&](const Received& r) {
          // A notification is a type-2 frame whose JSON has type 3 and whose info contains the
          // given piece. Data that does not parse never matches.
          json j = json::parse(r.frame.data, nullptr, false);
          return r.frame.type == 2 && j.is_object() && j.value("type", 0) == 3 &&
                 j.value("info", "").find(info_part) != std::string::npos;
        },
        ms);
    return i < 0 ? json() : json::parse(host_->Frames()[static_cast<size_t>(i)].frame.data);
  }
  // A reply is a type-2 frame whose JSON has type 2 and the same uuid.
  static bool IsReply(const Received& r, const std::string& uuid) {
    json j = json::parse(r.frame.data, nullptr, false);
    return r.frame.type == 2 && j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == uuid;
  }
  int CountReplies(const std::string& uuid) {
    int n = 0;
    for (const auto& r : host_->Frames()) n += IsReply(r, uuid);
    return n;
  }
  std::vector<std::string> LogLines() {
    // The whole log file is read again on each call, so the lines are current when the call is
    // made.
    std::istringstream in(zarn::test::ReadFileBytes(log_));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  bool LogHas(const std::string& prefix) {
    for (const auto& l : LogLines())
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  std::vector<std::string> WindowLines() {
    std::vector<std::string> out;
    for (const auto& l : LogLines())
      if (l.compare(0, 9, "6|window:") == 0) out.push_back(l.substr(2));
    return out;
  }

  std::wstring temp_;
  std::wstring log_;
  std::string own_;
  std::unique_ptr<TestHost> host_;
};

// stop_on_loss means the window gets a stop message before the exit message when the pipe is lost.
// send_data_log means sent data is logged as a SendData line.
struct Program {
  const char* policy;
  const char* own;
  const char* module;
  bool stop_on_loss;
  bool send_data_log;
};

const Program kPrograms[] = {
    {"video", "zarn-video-render", "rtc", true, false},
    {"detect", "zarn-system-detect", "util", false, true},
    {"audio", "zarn-audio-recorder", "capture", true, true},
    {"pen", "zarn-dova-addon", "util", true, true},
};

}  // namespace

// One run per program: hello, routing, replies on the wire, logging, the logs
// folder, and the end of the program when the host closes the pipe.
TEST_F(Worker, EachProgramServesItsModulesAndEndsWhenThePipeIsLost) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.policy);
    // An empty device id makes the worker log "device id is nil".
    Start(p.policy, p.own, {{"zarn-device-id", ""}});

    // The hello text carries the program's own name, and the whole encoded frame must match byte
    // for byte.
    std::string text = std::string("{ \"Name\":\"") + p.own + "\", \"Features\":[],\"Pid\":0}";
    EXPECT_EQ(host_->Frames()[0].raw, zarn::testhost::EncodePfFrame({0, 0, p.own, "zarn-master", text, ""}));

    // Four requests: "m" to the program's own module with result 3, "w" to the window with result
    // 2, "n" to a module nothing serves, and "later" answered from another thread.
    Send(Request("m", p.module, "go", {{"result", 3}}));
    Send(Request("w", "window", "show", {{"result", 2}}));
    Send(Request("n", "nothing", "go"));
    Send(Request("later", p.module, "go",
                 {{"replyLater", {{"status", 5}, {"info", "{\"code\":200}"}, {"delayMs", 50}}}}));
    json m = WaitReply("m");
    ASSERT_FALSE(m.is_null());
    std::string expected =
        "{\"action\":\"go\",\"info\":\"\",\"status\":3,\"type\":2,\"uuid\":\"m\",\"version\":\"1.0.0\"}";
    // The reply carries status 3 and an empty info, with its keys in byte order.
    EXPECT_EQ(m.dump(), expected);
    EXPECT_EQ(WaitReply("w")["status"], 2);
    // A module with no route is answered with status 1.
    EXPECT_EQ(WaitReply("n")["status"], 1);
    json later = WaitReply("later");
    EXPECT_EQ(later["status"], 5);
    EXPECT_EQ(later["info"], "{\"code\":200}");
    host_->WaitQuiet(200, 2000);
    // After the link has been quiet for 200 ms there must still be one reply for "later": the
    // thread's second reply does not arrive.
    EXPECT_EQ(CountReplies("later"), 1);
    // Every frame the worker sent must name the program as its source.
    for (const auto& r : host_->Frames()) EXPECT_EQ(r.frame.src, p.own);

    // The worker creates its logs folder under the temp folder, named after the program.
    EXPECT_TRUE(DirExists(Narrow(temp_) + "logs\\" + p.own + "\\"));
    EXPECT_TRUE(LogHas("4|device id is nil"));
    // The SendData line, with the same reply text, appears only for programs whose send_data_log
    // is set.
    EXPECT_EQ(LogHas("7|SendData:zarn-webapp " + expected), p.send_data_log);
    EXPECT_TRUE(LogHas("7|Receive:zarn-webapp "));

    // Closing the pipe must end the worker with code 0. The window first sees the show request's
    // raw text, then stop for programs that stop on loss, then exit.
    host_->ClosePipe();
    DWORD code = 99;
    ASSERT_TRUE(host_->WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    std::vector<std::string> expect_window = {"window:window:show:" +
                                              Request("w", "window", "show", {{"result", 2}}).dump()};
    if (p.stop_on_loss) expect_window.push_back("window:window:stop:pipe disconnect,stop capture");
    expect_window.push_back("window:window:exit:pipe disconnect,exit app");
    EXPECT_EQ(WindowLines(), expect_window);
    // The error number depends on when the close is noticed, so any of the three is accepted.
    EXPECT_TRUE(LogHas("3|err[109] reason [connection closed] data [PeekNamedPipe failed]") ||
                LogHas("3|err[232] reason [connection closed] data [PeekNamedPipe failed]") ||
                LogHas("3|err[233] reason [connection closed] data [PeekNamedPipe failed]"));
    // FileSink appends, so the log is deleted to keep the next program's lines apart.
    DeleteFileW(log_.c_str());
  }
}

// An exit request to the window ends the worker with no reply, and the window logs just that one
// message.
TEST_F(Worker, HostExitRequestEndsTheProgramWithoutAReply) {
  Start("audio", "zarn-audio-recorder");
  Send(Request("e", "window", "exit"));
  DWORD code = 99;
  ASSERT_TRUE(host_->WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(CountReplies("e"), 0);
  EXPECT_EQ(WindowLines().size(), 1u);
}

TEST_F(Worker, RequestsBeforeTheWindowExistsWaitAndKeepTheirOrder) {
  // The window appears 1.5 s after the worker connects.
  Start("video", "zarn-video-render", {}, L" --window-delay 1500");
  Send(Request("w", "window", "show"));
  Send(Request("r", "rtc", "go", {{"result", 4}}));
  host_->WaitQuiet(300, 1000);
  // After 300 ms of quiet there is still no reply to "w", since no window exists yet.
  EXPECT_TRUE(WaitReply("w", 0).is_null());
  // "r" goes to the rtc handler, yet its reply must come after the reply to "w": requests wait for
  // the window and keep their order.
  EXPECT_EQ(WaitReply("r")["status"], 4);
  std::vector<std::string> order;
  for (const auto& f : host_->Frames())
    if (IsReply(f, "w") || IsReply(f, "r")) order.push_back(json::parse(f.frame.data)["uuid"]);
  EXPECT_EQ(order, (std::vector<std::string>{"w", "r"}));
}

TEST_F(Worker, NotificationsMessagesAndFolders) {
  Start("video", "zarn-video-render");
  // The sent TestMessage must reach the host as a notification whose info is the message's JSON,
  // addressed to zarn-webapp.
  Send(Request("a", "util", "go", {{"message", true}}));
  json message = WaitNotify("linkTest");
  ASSERT_FALSE(message.is_null());
  EXPECT_EQ(message["info"], "{\"messageType\":\"linkTest\",\"n\":1}");
  EXPECT_EQ(host_->Frames().back().frame.dst, "zarn-webapp");
  Send(Request("b", "util", "go", {{"notifyText", "{\"x\":1}"}}));
  EXPECT_FALSE(WaitNotify("{\"x\":1}").is_null());

  // The folders derive from zarn-temp-dir. logs is per program and faceAi is its sibling through
  // "..". db lies under dbFile, and records and mp4 lie under the program's folder. deviceId and
  // currentDir come from the environment.
  Send(Request("f", "util", "go", {{"folders", true}}));
  json reply = WaitReply("f");
  ASSERT_FALSE(reply.is_null());
  json folders = json::parse(reply["info"].get<std::string>());
  std::string temp = Narrow(temp_);
  EXPECT_EQ(folders["logs"], temp + "logs\\zarn-video-render\\");
  EXPECT_EQ(folders["faceAi"], temp + "logs\\zarn-video-render\\..\\zarn-face-ai\\");
  EXPECT_EQ(folders["db"], temp + "dbFile\\localstore.db");
  EXPECT_EQ(folders["records"], temp + "zarn-video-render\\RecordStorage\\");
  EXPECT_EQ(folders["mp4"], temp + "zarn-video-render\\zarnmp4\\");
  EXPECT_EQ(folders["deviceId"], "dev-7");
  EXPECT_EQ(folders["currentDir"], "C:\\app");
  // The folders must also exist on disk, and so must dbFile.
  for (const char* key : {"logs", "records", "mp4"}) EXPECT_TRUE(DirExists(folders[key])) << key;
  EXPECT_TRUE(DirExists(temp + "dbFile\\"));
}

// The program-folder functions follow where the program file lies: two levels
// up under an "...ext\" folder, and under names outside the ANSI code page.
TEST(ProgramFolders, FollowTheProgramsOwnFolder) {
  struct Case {
    std::wstring sub;     // where the program is copied, under a temp folder
    std::wstring shared;  // where the shared folders must land
  } cases[] = {
      {L"plain\\app\\", L"plain\\app\\"},
      {L"zarn-\x0442\x0435\x0441\x0442\\context\\app\\", L"zarn-\x0442\x0435\x0441\x0442\\"},
  };
  std::wstring temp = zarn::test::MakeTempDir(L"folders");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.sub));
    std::wstring dir = temp + c.sub;
    // Creates each folder below temp in turn. For "plain\\app\\" that is first temp plus "plain",
    // then temp plus "plain\\app". The results are not checked.
    for (size_t at = temp.size(); (at = dir.find(L'\\', at)) != std::wstring::npos; ++at)
      CreateDirectoryW(dir.substr(0, at).c_str(), nullptr);
    std::wstring exe = dir + L"worker.exe";
    ASSERT_TRUE(CopyFileW((BinDir() + L"zarn-link-test-worker.exe").c_str(), exe.c_str(), FALSE));
    std::wstring out = temp + L"out.json";
    std::wstring cmd = L"\"" + exe + L"\" --folders-out \"" + out + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // With --folders-out the copied worker writes its three results and exits without connecting.
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 20000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    json j = json::parse(zarn::test::ReadFileBytes(out));
    std::string exe_dir = Narrow(dir);
    EXPECT_EQ(j["exeDir"], exe_dir);
    // A path containing "ext\\", here through "context\\", puts the shared folders two levels up
    // at the case's shared folder. Otherwise they sit beside the program.
    bool up = c.sub.find(L"ext\\") != std::wstring::npos;
    EXPECT_EQ(j["pluginLog"], exe_dir + (up ? "..\\..\\" : "") + "pluginlog\\");
    EXPECT_EQ(j["mp4"], exe_dir + (up ? "..\\..\\" : "") + "zarnmp4\\");
    EXPECT_TRUE(DirExists(Narrow(temp + c.shared) + "pluginlog\\"));
    EXPECT_TRUE(DirExists(Narrow(temp + c.shared) + "zarnmp4\\"));
  }
  zarn::test::RemoveTree(temp);
}
