// The detection program's pieces in-process: answer texts, request reading,
// the command engine's queue and refusals, zipping and deleting, the data
// folders, snapshot names, the valid-device store and the old-log clean-up.
#include <windows.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Util/SqlStatement.h"
#include "Util/StoreTable.h"
#include "system-detect/apps/CleanOldLogs.h"
#include "system-detect/detection_tool/CommandRegistry.h"
#include "system-detect/detection_tool/DataFolders.h"
#include "system-detect/detection_tool/DetectAnswers.h"
#include "system-detect/detection_tool/DeviceListJson.h"
#include "system-detect/detection_tool/ParseEngine.h"
#include "system-detect/detection_tool/SetSelectDev.h"
#include "system-detect/detection_tool/SnapTask.h"
#include "system-detect/detection_tool/ZipMgr.h"
#include "tests/support/TestPaths.h"
#include "zarn-utils-tool-win-c/TextTools.h"

using nlohmann::json;
using namespace zarn::detect;
using zarn::test::MakeTempDir;
using zarn::test::RemoveTree;
using zarn::test::WriteFileBytes;

namespace {

constexpr double kGiB = 1024.0 * 1024 * 1024;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(DetectAnswers, FormatSpeedAndMemory) {
  // The unit steps up only past 1024, so 1024 stays "1024.00 B/s" while 2048 becomes "2.00 KB/s";
  // true as the third argument reports in KB even for 0 or 1536 (1536 / 1024 = 1.50), and TB is
  // the last unit, so 5 × 1024⁵ bytes shows as 5120.00 TB/s.
  EXPECT_EQ(FormatSpeed(1024, 5, false), "1024.00 B/s");
  EXPECT_EQ(FormatSpeed(2048, 5, false), "2.00 KB/s");
  EXPECT_EQ(FormatSpeed(0.5, 5, false), "0.50 B/s");
  EXPECT_EQ(FormatSpeed(0, 2, true), "0.00 KB/s");
  EXPECT_EQ(FormatSpeed(1536, 2, true), "1.50 KB/s");
  EXPECT_EQ(FormatSpeed(5.0 * 1024 * 1024 * 1024 * 1024 * 1024, 5, false), "5120.00 TB/s");
  // The pinned spellings differ: 3.5 GiB rounds up to a whole "4.00GB" with no space, while exact
  // 8 and 2 GiB print with a space before GB.
  EXPECT_EQ(FormatMemory(3.5 * kGiB), "4.00GB");
  EXPECT_EQ(FormatMemory(8 * kGiB), "8.00 GB");
  EXPECT_EQ(FormatMemory(2 * kGiB), "2.00 GB");
  EXPECT_EQ(FormatFixed(12.345, 2), "12.35");
  EXPECT_EQ(FormatFixed(125, 0), "125");
}

// Every key comes out sorted in dump() because nlohmann::json keeps object keys in order, so one
// string pins all fields at once.
TEST(DetectAnswers, ReportKeysAndValues) {
  DetectReport r;
  r.cpu_now = 12.5;
  r.down_now = 1536;
  r.up_average = 2048;
  r.memory_bytes = 8 * kGiB;
  r.memory_now = 40;
  r.display_scale = 125;
  r.processors = 8;
  r.parent_free_gb = 17;
  r.parent_version = "3.2.1";
  r.displays = {{true, "\\\\.\\DISPLAY1", 1920, 1080}, {false, "\\\\.\\DISPLAY2", 1280, 1024}};
  r.os = "Windows 10 Professional X64";
  r.cpu_name = "Test CPU";
  r.zip_path = "C:\\t\\zarn-system-detect\\toolshelper\\1577836800000.zip";
  // Traced: cpu_now 12.5 becomes "12.50%", display_scale 125 "125%", parent_free_gb 17 "17GB", the
  // two displays "1920*1080,1280*1024", unset averages "0.00 KB/s", and zip_path splits at its
  // last backslash into zip_path and zip_name; the second argument comes back as "time".
  json web = DetectReportForWebApp(r, 1);
  EXPECT_EQ(web.dump(),
            R"({"cpu":"Test CPU","cpuNume":8,"cpuRate":"12.50%","downAverageSpeed":"0.00 KB/s",)"
            R"("downCurrentSpeed":"1.50 KB/s","layout":"125%","memory":"8.00 GB","memoryRate":"40.00%",)"
            R"("osAndVersion":"Windows 10 Professional X64","parentdist":"17GB","parentversion":"3.2.1",)"
            R"("resolution":"1920*1080,1280*1024","time":1,"upAverageSpeed":"2.00 KB/s","upCurrentSpeed":"0.00 KB/s",)"
            R"("zip_name":"1577836800000.zip","zip_path":"C:\\t\\zarn-system-detect\\toolshelper"})");
  // The snapshot answer is the web-app answer unchanged; the master answer is the same without the
  // two archive keys.
  EXPECT_EQ(DetectReportForSnap(r, 1), web);
  json master = DetectReportForMaster(r, 1);
  web.erase("zip_path");
  web.erase("zip_name");
  EXPECT_EQ(master, web);
  // A report with no displays gives an empty resolution rather than a missing key.
  EXPECT_EQ(DetectReportForMaster(DetectReport(), 0)["resolution"], "");
}

// The path splits at its last backslash; a trailing backslash leaves both parts empty, and a bare
// file name gets the program's own folder as its path.
TEST(DetectAnswers, SnapAnswerSplitsThePath) {
  EXPECT_EQ(BuildSnapAnswer("C:\\a\\b.jpg"), json({{"snap_path", "C:\\a"}, {"name", "b.jpg"}}));
  EXPECT_EQ(BuildSnapAnswer("C:\\a\\"), json({{"snap_path", ""}, {"name", ""}}));
  EXPECT_EQ(BuildSnapAnswer("b.jpg"), json({{"snap_path", zarn::utils::ExePathA()}, {"name", "b.jpg"}}));
}

TEST(DeviceListJson, KindsAndOperations) {
  DeviceLists lists;
  lists.speakers = {{"S-1", "Speaker \"A\"", 2}};
  lists.microphones = {{"M-1", "Mic", 0}};
  DeviceRequest r;
  r.device_type = 5;
  // Kind 5 is none of the named kinds and lists every device, microphones (devType "2") before
  // speakers (devType "1"); index numbers go out as strings and the quotes in the name stay
  // escaped.
  EXPECT_EQ(BuildDeviceList(r, lists, 0, false).dump(),
            R"({"DetectType":0,"DeviceType":5,"deviceList":[{"devType":"2","device":"Mic","deviceNum":"0"},)"
            R"({"devType":"1","device":"Speaker \"A\"","deviceNum":"2"}]})");
  r.device_type = kSpeaker;
  // A single kind lists only that kind and drops devType from each entry.
  EXPECT_EQ(BuildDeviceList(r, lists, 0, false)["deviceList"],
            json::parse(R"([{"device":"Speaker \"A\"","deviceNum":"2"}])"));
  r.device_type = kCamera;
  // No cameras were given, so the list is null rather than an empty array.
  EXPECT_TRUE(BuildDeviceList(r, lists, 0, false)["deviceList"].is_null());
  r.operation = kReadVolume;
  // Reading the volume switches DetectType to 3 and adds the volume (50) and state (1 for true)
  // from the last two arguments; DeviceType still echoes the request's camera kind.
  EXPECT_EQ(BuildDeviceList(r, lists, 50, true).dump(),
            R"({"DetectType":3,"DeviceType":3,"deviceList":null,"state":1,"volume":50})");
  r.operation = kSetVolume;
  // Setting the volume reports DetectType 4 and, unlike reading, carries no volume or state.
  EXPECT_EQ(BuildDeviceList(r, lists, 50, true).dump(), R"({"DetectType":4,"DeviceType":3,"deviceList":null})");
}

// Which requests each command takes: true parses, false refuses, null throws
// (a value of the wrong type, which the engine refuses too).
TEST(Commands, ParseTable) {
  // One request: the command word, its JSON text, the sender name given to SetOrigin, and the
  // expected Parse result (true, false, or null for a throw).
  struct Case {
    const char* word;
    const char* request;
    const char* peer;
    json expected;
  };
  const Case cases[] = {
      {"detect", R"({"time":1,"role":1})", "zarn-webapp", true},
      {"detect", R"({"time":1})", "zarn-webapp", false},  // the web-app names the role
      {"detect", R"({"time":1})", "zarn-master", true},
      {"detect", R"({"time":"1","role":1})", "zarn-webapp", nullptr},
      {"snap", R"({"role":1,"title":"t"})", "", true},
      {"snap", R"({"title":"t"})", "", false},
      {"snap", R"({"role":1,"title":"t","width":5})", "", false},  // width without left
      {"snap", R"({"role":1,"title":"t","top":5,"height":5})", "", true},
      {"snap", R"({"role":1,"title":7})", "", nullptr},
      {"setTime", R"({})", "", false},
      {"setTime", R"({"local_time":1577836800123})", "", true},
      {"detectSnap", R"({"role":0,"title":"t"})", "", true},
      {"detectSnap", R"({"role":0})", "", false},
      {"oprdevice", R"({"devicetype":2})", "", false},
      {"oprdevice", R"({"opratetype":0})", "", true},
      {"checkperf", R"({"interval":5})", "", false},
      {"checkperf", R"({"action":2})", "", true},
      {"checkfeature", "null", "", true},
      {"selDevices", R"({"action":1})", "", true},
      {"zipFoldler", R"({"dstPath":"x"})", "", false},
      {"zipFoldler", R"({"srcPath":"C:\\a"})", "", true},
      {"zipFoldler", R"({"srcPath":1})", "", nullptr},
      {"delFile", R"({"fileType":1})", "", false},
      {"delFile", R"({"srcPath":"C:\\a","fileType":1.7})", "", true},
      {"detectDevices", R"({})", "", true},
      {"detectProcesses", R"({"time":3})", "", true},
      {"detectProcesses", R"({})", "", nullptr},
      {"callback", R"({"active":"micVolumn","volumn":3})", "", true},
  };
  CommandRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.request + " " + c.peer);
    // Each call builds a fresh command object, so no state carries from one case to the next.
    std::unique_ptr<IMessageBase> command = registry.Create(c.word);
    // Every answer type is the command word with "Ack" appended.
    EXPECT_EQ(command->GetAckType(), std::string(c.word) + "Ack");
    // The sender matters: "detect" needs a role only from the web-app, so the same request passes
    // from the master.
    command->SetOrigin("u", c.peer);
    // A null expectation means Parse must throw, as it does for a value of the wrong type.
    if (c.expected.is_null()) {
      EXPECT_ANY_THROW(command->Parse(json::parse(c.request)));
    } else {
      EXPECT_EQ(command->Parse(json::parse(c.request)), c.expected.get<bool>());
    }
  }
  // An unknown word throws out_of_range rather than returning null, so callers must catch it.
  EXPECT_THROW(registry.Create("nosuchcommand"), std::out_of_range);
}

TEST(Commands, DeviceRequestsReadTheirDefaults) {
  CommandRegistry registry;
  // Answers of the interim device tester carry the request's kinds back.
  auto run = [&](const char* word, const char* request) {
    auto command = registry.Create(word);
    EXPECT_TRUE(command->Parse(json::parse(request)));
    EXPECT_TRUE(command->Execute());
    return command->GetResult();
  };
  // Devicetype 0 lists the speakers only and comes back as DeviceType 0.
  EXPECT_EQ(run("detectDevices", R"({"devicetype":0})")["DeviceType"], 0);  // speakers only
  // Without devicetype the request reads as kind 4, and oprdevice without one as kind 1.
  EXPECT_EQ(run("detectDevices", R"({})")["DeviceType"], 4);
  EXPECT_EQ(run("oprdevice", R"({"opratetype":0})")["DeviceType"], 1);
  json feature = run("checkfeature", "null");
  // The feature list holds one entry.
  EXPECT_EQ(feature.dump(), R"({"feature":["devicedetect"]})");
  // A start answers only its flag; a stop adds cpu and memory figures, 0.0 here because nothing
  // was sampled.
  EXPECT_EQ(run("checkperf", R"({"action":0})").dump(), R"({"checkFlag":"start"})");
  EXPECT_EQ(run("checkperf", R"({"action":2})").dump(), R"({"checkFlag":"stop","cpuValue":0.0,"memoryValue":0.0})");
  // The callback echoes its data as given, a negative volume included.
  EXPECT_EQ(run("callback", R"({"active":"micVolumn","volumn":-3})").dump(), R"({"active":"micVolumn","volumn":-3})");
}

// The engine with a recording answer sink and the host link's reading of "data".
class EngineTest : public ::testing::Test {
 protected:
  // The first callback records each answer text with its uuid; the second stands in for the host
  // link's reading of "data", and only an object or array there replaces what the engine passed
  // in.
  EngineTest()
      : engine_([this](const std::string& text, const std::string& uuid) { Record(text, uuid); },
                [](const json& info, json& data) {
                  const json& d = info.at("data");
                  if (d.is_object() || d.is_array()) data = d;
                  return true;
                }) {
    // An auto-reset event, set once per recorded answer, lets WaitAnswers sleep instead of
    // spinning.
    done_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Starting in the constructor means every test begins with the engine's worker already
    // running.
    engine_.Start(1000);
  }

  // Returns the engine's status: 1 for a request refused at once (no answer follows),
  // kHandlerRepliesLater for one queued to answer later.
  int Send(const std::string& uuid, const std::string& action, const std::string& info,
           const std::string& peer = "zarn-webapp") {
    zarn::MessageContent m;
    m.uuid = uuid;
    m.action = action;
    m.module = "util";
    m.info = info;
    m.sender = peer;
    m.raw = info;
    return engine_.OnUtilMessage(&m);
  }

  // Runs on the engine's thread, hence the lock; the text must be valid JSON or parse throws
  // there.
  void Record(const std::string& text, const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back({uuid, json::parse(text)});
    SetEvent(done_.get());
  }

  // Polls at most 100 times with 100 ms waits (about 10 s); the count is checked before each wait,
  // so an answer whose event was already consumed is still seen.
  bool WaitAnswers(size_t n) {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answers_.size() >= n) return true;
      }
      WaitForSingleObject(done_.get(), 100);
    }
    return false;
  }

  // engine_ is declared last, so it is built after and destroyed before the mutex, list and event
  // that its answer callback uses.
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> answers_;
  zarn::UniqueHandle done_;
  ParseEngine engine_;
};

TEST_F(EngineTest, RefusalsAnswerAtOnceQueuedCommandsLaterInOrder) {
  // Each refusal returns 1 and never reaches the answer sink, which the count of 4 below confirms.
  EXPECT_EQ(Send("a", "nosuchcommand", "{}"), 1);
  EXPECT_EQ(Send("b", "setTime", ""), 1);                // no request
  EXPECT_EQ(Send("c", "setTime", R"({"data":{}})"), 1);  // required key missing
  EXPECT_EQ(Send("d", "setTime", "not json"), 1);
  EXPECT_EQ(Send("e", "detect", R"({"data":{"time":5}})"), 1);  // the web-app without a role
  // Only these three and the first posted callback are queued, so exactly four answers are
  // awaited.
  EXPECT_EQ(Send("f", "checkfeature", ""), zarn::kHandlerRepliesLater);
  EXPECT_EQ(Send("g", "callback", R"({"data":{"n":1}})"), zarn::kHandlerRepliesLater);
  // Without "data" the whole info reaches the command, so n 2 comes back.
  EXPECT_EQ(Send("h", "callback", R"({"n":2})"), zarn::kHandlerRepliesLater);  // no "data": the whole info
  engine_.PostRawCommand(R"({"type":"callback","data":{"active":"speakerVolumn","volumn":120}})");
  // A posted unknown type and a posted setTime without data are dropped and answer nothing.
  engine_.PostRawCommand(R"({"type":"nosuch","data":{}})");
  engine_.PostRawCommand(R"({"type":"setTime"})");
  ASSERT_TRUE(WaitAnswers(4));
  // The pause gives a stray fifth answer time to arrive before the count is checked.
  Sleep(100);
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(answers_.size(), 4u);
  // Queued requests answer in the order they were sent.
  EXPECT_EQ(answers_[0].first, "f");
  EXPECT_EQ(answers_[0].second.dump(), R"({"code":200,"data":{"feature":["devicedetect"]},"type":"checkfeatureAck"})");
  EXPECT_EQ(answers_[1].first, "g");
  EXPECT_EQ(answers_[1].second["data"], json({{"n", 1}}));
  EXPECT_EQ(answers_[2].second["data"], json({{"n", 2}}));
  // Posted commands carry no uuid, so their answers go out with an empty one.
  EXPECT_EQ(answers_[3].first, "");  // posted: answered as a notification
  EXPECT_EQ(answers_[3].second["type"], "callbackAck");
}

// Requests that come while or after the engine stops (at program end) are
// refused at once rather than queued and never answered; sending from several
// threads meanwhile is safe.
TEST_F(EngineTest, RequestsAfterTheStopAreRefused) {
  // The first answer shows the worker is running before the senders start.
  ASSERT_EQ(Send("a", "checkfeature", ""), zarn::kHandlerRepliesLater);
  ASSERT_TRUE(WaitAnswers(1));
  // The senders loop until this flag clears, so they keep sending and posting across the Stop.
  std::atomic<bool> go{true};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; go; ++i) {
        Send("s" + std::to_string(t) + "-" + std::to_string(i), "checkfeature", "");
        engine_.PostRawCommand(R"({"type":"callback","data":{"n":1}})");
      }
    });
  Sleep(50);
  // Stop runs while the three threads are still sending, which is the race under test.
  engine_.Stop();
  Sleep(50);
  go = false;
  for (std::thread& t : senders) t.join();
  // Taken after every sender has joined, so this count includes whatever was answered before the
  // stop.
  size_t answered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answered = answers_.size();
  }
  // After the stop a request that would have been queued is refused with 1 instead.
  EXPECT_EQ(Send("late", "checkfeature", ""), 1);
  EXPECT_EQ(Send("late2", "callback", R"({"data":{"n":2}})"), 1);
  engine_.PostRawCommand(R"({"type":"callback","data":{"n":3}})");
  // The pause gives any wrongly queued command time to answer before the count is compared.
  Sleep(200);
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(answers_.size(), answered);  // nothing runs after the stop
}

TEST(ParseEngineText, AnswersAreAsciiWithEscapes) {
  CommandRegistry registry;
  auto command = registry.Create("callback");
  // Parse's result is not checked; only the non-ASCII name carried into the answer matters.
  command->Parse(json({{"name", "日志 é"}}));
  // With true the answer text escapes every non-ASCII character, so each byte stays below 0x80
  // while parsing restores the original text.
  std::string text = ParseEngine::AnswerText(*command, true);
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
  EXPECT_EQ(json::parse(text)["data"]["name"], "日志 é");
}

// ---- zipping and deleting -------------------------------------------------

class FakeWriter : public IZipWriter {
 public:
  // Records every added entry into a set the test owns and refuses exactly the one entry named by
  // refuse; an empty refuse refuses nothing.
  FakeWriter(std::set<std::string>* entries, std::string refuse) : entries_(entries), refuse_(std::move(refuse)) {}
  bool Create(const std::wstring& archive) override {
    // Writes a placeholder file so a test can see whether ZipMgr removes an incomplete archive.
    zarn::test::WriteFileBytes(archive, "partial");
    return true;
  }
  bool AddFile(const std::string& entry, const std::wstring&) override {
    // A false here makes ZipMgr treat the file as left out.
    if (entry == refuse_) return false;
    entries_->insert(entry);
    return true;
  }
  bool AddFolder(const std::string& entry) override {
    entries_->insert(entry);
    return true;
  }
  bool Close() override { return true; }

 private:
  std::set<std::string>* entries_;
  std::string refuse_;
};

class ZipTest : public ::testing::Test {
 protected:
  // MakeTempDir returns a folder ending in a backslash, so names are appended directly; the tree
  // is run\a.log and run\sub\b.txt.
  ZipTest() : dir_(MakeTempDir(L"detect-zip")) {
    src_ = dir_ + L"run";
    CreateDirectoryW(src_.c_str(), nullptr);
    CreateDirectoryW((src_ + L"\\sub").c_str(), nullptr);
    WriteFileBytes(src_ + L"\\a.log", "a");
    WriteFileBytes(src_ + L"\\sub\\b.txt", "b");
  }
  // Removes the whole temp folder, archive included, after each test.
  ~ZipTest() override { RemoveTree(dir_); }
  std::wstring dir_;
  std::wstring src_;
};

TEST_F(ZipTest, AFileLeftOutFailsAndKeepsTheSource) {
  std::set<std::string> entries;
  // The file cannot be read directly and its temp copy cannot be added either.
  ZipMgr zip([&] { return std::make_unique<FakeWriter>(&entries, "sub/b.txt"); });
  // An empty result means failure; with an empty destination the archive would lie beside the
  // folder as run.zip.
  EXPECT_EQ(zip.ZipFolder(src_, L""), L"");
  EXPECT_TRUE(Exists(src_ + L"\\sub\\b.txt"));
  EXPECT_FALSE(Exists(src_ + L".zip"));  // the incomplete archive is removed
  // The one refused file is reported in left_out.
  ASSERT_EQ(zip.left_out().size(), 1u);
}

TEST_F(ZipTest, WholeArchiveRemovesTheSourceButDotlessFiles) {
  WriteFileBytes(src_ + L"\\sub\\README", "kept");
  std::set<std::string> entries;
  ZipMgr zip([&] { return std::make_unique<FakeWriter>(&entries, ""); });
  EXPECT_EQ(zip.ZipFolder(src_ + L"\\", L""), src_ + L".zip");  // a trailing backslash is not part of the name
  // Folders get their own entry ending in a slash; files are named by their path below the zipped
  // folder.
  EXPECT_EQ(entries, (std::set<std::string>{"a.log", "sub/", "sub/b.txt", "sub/README"}));
  EXPECT_FALSE(Exists(src_ + L"\\a.log"));
  EXPECT_FALSE(Exists(src_ + L"\\sub\\b.txt"));
  // README was archived like the others but is not deleted afterwards.
  EXPECT_TRUE(Exists(src_ + L"\\sub\\README"));  // the walker leaves files without a dot
}

TEST_F(ZipTest, FolderNameEntriesAndArchiveInsideTheTree) {
  std::set<std::string> entries;
  ZipMgr zip([&] { return std::make_unique<FakeWriter>(&entries, ""); });
  // The folder name "logs\x" becomes an entry prefix with slashes, each level getting its own
  // folder entry, and the archive's missing folders deep\er are made.
  EXPECT_TRUE(zip.ZipDirectory(dir_ + L"deep\\er\\out.zip", src_, "logs\\x"));
  EXPECT_TRUE(Exists(dir_ + L"deep\\er\\out.zip"));
  EXPECT_EQ(entries, (std::set<std::string>{"logs/", "logs/x/", "logs/x/a.log", "logs/x/sub/", "logs/x/sub/b.txt"}));
  // A ZipMgr writes at most one archive; a second call on the same object fails.
  EXPECT_FALSE(zip.ZipDirectory(dir_ + L"again.zip", src_, ""));  // one archive per object
  ZipMgr inside([&] { return std::make_unique<FakeWriter>(&entries, ""); });
  // An archive inside the folder it zips is refused, as is a folder that does not exist.
  EXPECT_FALSE(inside.ZipDirectory(src_ + L"\\self.zip", src_, ""));
  EXPECT_FALSE(inside.ZipDirectory(dir_ + L"x.zip", dir_ + L"missing", ""));
}

TEST(ZipMgrPaths, RelativeArchivesLieBesideTheProgram) {
  std::wstring exe = zarn::test::BinDir();
  // Relative names are joined to the program's folder as they are, so ".\" is not folded away.
  EXPECT_EQ(ZipMgr::FullPath(L"out.zip"), exe + L"out.zip");
  EXPECT_EQ(ZipMgr::FullPath(L".\\out.zip"), exe + L".\\out.zip");
  EXPECT_EQ(ZipMgr::FullPath(L"C:\\x\\out.zip"), L"C:\\x\\out.zip");
  // Forward slashes become backslashes; UNC paths are kept.
  EXPECT_EQ(ZipMgr::FullPath(L"C:/x/out.zip"), L"C:\\x\\out.zip");
  EXPECT_EQ(ZipMgr::FullPath(L"\\\\server\\share\\out.zip"), L"\\\\server\\share\\out.zip");
}

TEST(DataFoldersTest, OnlyInsideTheRoots) {
  std::vector<std::wstring> roots = {L"C:\\t\\", L"D:\\logs\\zarn-system-detect\\"};
  // Matching ignores case and accepts forward slashes, and only paths strictly below a root count.
  EXPECT_TRUE(DataFolders::Contains(L"C:\\t\\a", roots));
  EXPECT_TRUE(DataFolders::Contains(L"c:\\T\\a\\b\\", roots));
  EXPECT_TRUE(DataFolders::Contains(L"D:/logs/zarn-system-detect/x.log", roots));
  // The root itself, with or without its trailing backslash, is not contained.
  EXPECT_FALSE(DataFolders::Contains(L"C:\\t", roots));  // the root itself
  EXPECT_FALSE(DataFolders::Contains(L"C:\\t\\", roots));
  // A ".." part is refused even when the text starts with a root.
  EXPECT_FALSE(DataFolders::Contains(L"C:\\t\\..\\Windows", roots));
  // The root must end at a separator, so C:\tx is not inside C:\t\.
  EXPECT_FALSE(DataFolders::Contains(L"C:\\tx\\a", roots));
  // Relative and empty paths are never contained.
  EXPECT_FALSE(DataFolders::Contains(L"relative\\a", roots));
  EXPECT_FALSE(DataFolders::Contains(L"", roots));
}

TEST(SnapTaskNames, TwoSnapshotsInOneSecondGetTwoNames) {
  std::wstring dir = MakeTempDir(L"detect-snap");
  // The trailing backslash is removed because SnapTask adds its own between folder and name.
  dir.pop_back();
  SnapTask snap(dir);
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t t = time(nullptr);
    // Names are the current Unix time in seconds plus ".jpg"; writing the first file is what makes
    // the next name in the same second take a "-1" suffix.
    std::wstring first = snap.NextFileName();
    WriteFileBytes(first, "x");
    std::wstring second = snap.NextFileName();
    // If the clock ticked between the two names they differ for another reason, so the pair is
    // retried up to three times.
    if (time(nullptr) != t) continue;  // the second changed in between: try again
    EXPECT_EQ(first, dir + L"\\" + std::to_wstring(static_cast<long long>(t)) + L".jpg");
    EXPECT_EQ(second, dir + L"\\" + std::to_wstring(static_cast<long long>(t)) + L"-1.jpg");
    break;
  }
  RemoveTree(dir);
}

TEST(SnapTaskArea, ClipsToTheMonitors) {
  SnapTask snap(L"C:\\unused");
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT out = {1, 2, 3, 4};
  // A rectangle (left, top, right, bottom) on no monitor returns false and leaves out unchanged.
  EXPECT_FALSE(snap.ClipToMonitors({-500, -500, -100, -100}, out));
  EXPECT_EQ(out.left, 1);
  // Partly on screen is clipped: left -50 becomes 0, top and right stay, and bottom ends at or
  // above the screen's bottom (LE because another monitor may reach further).
  ASSERT_TRUE(snap.ClipToMonitors({-50, 10, 100, screen.bottom + 100}, out));
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 10);
  EXPECT_EQ(out.right, 100);
  EXPECT_LE(out.bottom, screen.bottom);
}

// ---- old logs --------------------------------------------------------------

TEST(CleanOldLogsTest, RemovesOnlyTheProgramsOwnOldFiles) {
  std::wstring dir = MakeTempDir(L"detect-logs");
  // A fixed now, in Unix milliseconds, is passed to CleanOldLogs so the result does not hang on
  // the wall clock.
  const int64_t now = 1800000000000;
  struct File {
    const wchar_t* name;
    int64_t age_ms;
    bool stays;
  };
  // Only names shaped like detect-<number>-<version>-log or -dmp_<n>.dmp go; an age of exactly
  // kOldLogAgeMs already counts as old, six days does not, and old files with other names or no
  // dot stay.
  const File files[] = {
      {L"detect-1700000000000-1.1.32-log", kOldLogAgeMs + 1, false},
      {L"detect-1700000000000-1.1.32-dmp_12.dmp", kOldLogAgeMs, false},
      {L"detect-1790000000000-1.1.32-log", 6LL * 24 * 3600 * 1000, true},
      {L"detect_x.log", kOldLogAgeMs + 1, true},
      {L"audio-win-1.log", kOldLogAgeMs + 1, true},
      {L"detect-nodot", kOldLogAgeMs + 1, true},
  };
  for (const File& f : files) {
    std::wstring path = dir + f.name;
    zarn::UniqueHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(h);
    // Milliseconds become 100-ns ticks (× 10000), shifted by the gap between the FILETIME epoch
    // and the Unix epoch.
    int64_t ticks = (now - f.age_ms) * 10000 + 116444736000000000LL;
    FILETIME ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // All three times are set alike, so whichever one CleanOldLogs reads gives the same age.
    ASSERT_TRUE(SetFileTime(h.get(), &ft, &ft, &ft));
  }
  CleanOldLogs(dir, now);
  for (const File& f : files) EXPECT_EQ(Exists(dir + f.name), f.stays) << zarn::test::Narrow(f.name);
  RemoveTree(dir);
}

// ---- the valid-device store -------------------------------------------------

TEST(SetSelectDevTest, BoundValuesAndRefreshes) {
  std::wstring dir = MakeTempDir(L"detect-store");
  std::string db = zarn::test::Narrow(dir) + "localstore.db";
  {
    SetSelectDev store(db);
    ASSERT_TRUE(store.IsTableReady());
    // An empty object applies nothing and returns false.
    EXPECT_FALSE(store.ApplyAll(json::object()));
    // A name holding a quote and SQL text is stored as plain text and the table survives, so
    // values are bound rather than pasted into the statement.
    EXPECT_TRUE(store.SelectDevice(kMicrophone, {"{m1}", "Mic 'one'); DROP TABLE ValidDevice; --", 0}));
    // A second selection with the same guid replaces the name rather than adding a row.
    EXPECT_TRUE(store.SelectDevice(kMicrophone, {"{m1}", "Mic renamed", 0}));
    EXPECT_TRUE(store.SelectDevice(kCamera, {"cam", "Cam", 0}));
    // An empty guid and an unknown kind (7) are both refused and write nothing.
    EXPECT_FALSE(store.SelectDevice(kSpeaker, {"", "no id", 0}));
    EXPECT_FALSE(store.SelectDevice(7, {"x", "unknown kind", 0}));
    zarn::SqlStatement q(store.Connection()->Handle(), "select guid, type, name from ValidDevice order by guid");
    std::vector<std::string> rows;
    while (q.Step() == SQLITE_ROW) rows.push_back(q.ColumnText(0) + "|" + q.ColumnText(1) + "|" + q.ColumnText(2));
    // Kinds are stored as the words camera and mic, and only two rows remain.
    EXPECT_EQ(rows, (std::vector<std::string>{"cam|camera|Cam", "{m1}|mic|Mic renamed"}));
  }
  RemoveTree(dir);
}
