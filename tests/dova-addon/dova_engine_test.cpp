// Pieces of the pen bridge: the SDK receiver's hover filter and records, the
// event texts, model names, firmware versions, the log clean-up, the position
// pipes' safe forms and bounded queue, the engine over the stand-in pen, and
// the main window with its host link, all in this process.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServiceUtil/HostLinkPolicy.h"
#include "ServiceUtil/MessageHandling.h"
#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "dova-addon/app/LogPurge.h"
#include "dova-addon/app/MainWindow.h"
#include "dova-addon/engine/CPPenEngine.h"
#include "dova-addon/engine/CPPenToJSEngine.h"
#include "dova-addon/engine/CurrentUserSecurity.h"
#include "dova-addon/engine/DOvaInterface.h"
#include "dova-addon/engine/PenModelName.h"
#include "dova-addon/engine/PenPosPipe.h"
#include "tests/dova-addon/PenBridgeRun.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"
#include "tools/testhost/TestHost.h"

using nlohmann::json;
using namespace zarn::dova;

namespace {

// One event the receiver emitted: its code and a copy of its payload bytes, taken inside the
// callback so each record keeps its own bytes after the callback returns.
struct Emitted {
  int code;
  std::vector<uint8_t> payload;
};

// Wraps a DOvaInterface whose clock reads the caller's variable, so a test moves time by changing
// that variable; every event the handler emits is appended to emitted in order.
struct Receiver {
  // The clock lambda reads through the pointer on every call, so the variable must outlive the
  // Receiver.
  explicit Receiver(uint32_t* now) : handler([now] { return *now; }) {
    handler.SetEventCallback([this](int code, const void* p, int size) {
      const auto* b = static_cast<const uint8_t*>(p);
      // A null payload is stored as an empty vector instead of reading size bytes from null.
      emitted.push_back({code, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    });
  }
  // Reads the newest record's bytes as a PenPoint, so it needs at least one record whose payload
  // holds a whole PenPoint; the tests call it right after a point event.
  PenPoint LastPoint() const {
    PenPoint p;
    std::memcpy(&p, emitted.back().payload.data(), sizeof(p));
    return p;
  }
  DOvaInterface handler;
  std::vector<Emitted> emitted;
};

// Collects what an event sender sends.
struct Sent {
  // Both vectors are appended under this lock because the sinks may be called from a thread other
  // than the test's.
  std::mutex lock;
  std::vector<std::string> notes;
  std::vector<std::string> positions;
  // The returned sink captures this, so the Sent must outlive every object holding the sink; the
  // tests keep it declared before the sender.
  CPPenToJSEngine::Sink Notify() {
    return [this](const std::string& t) {
      std::lock_guard<std::mutex> hold(lock);
      notes.push_back(t);
    };
  }
  CPPenToJSEngine::Sink Position() {
    return [this](const std::string& t) {
      std::lock_guard<std::mutex> hold(lock);
      positions.push_back(t);
    };
  }
};

}  // namespace

TEST(PenReceiver, HoverFilterAndPointStatuses) {
  // The handler's clock starts at 10000 ms and moves only when the test adds to now.
  uint32_t now = 10000;
  Receiver r(&now);
  r.handler.OnPenPoint(50, 50, 0, 0, kPenHover);  // far from (0, 0): the new reference
  ASSERT_EQ(r.emitted.size(), 1u);
  now += 1000;
  r.handler.OnPenPoint(51, 52, 0, 0, kPenHover);  // close, but young
  EXPECT_EQ(r.emitted.size(), 2u);
  // The clock now stands at 13001 ms, 3001 ms after the reference point taken at 10000 ms.
  now += 2001;
  r.handler.OnPenPoint(52, 51, 0, 0, kPenHover);  // close and 3001 ms after the reference
  EXPECT_EQ(r.emitted.size(), 2u) << "a resting hover point is dropped";
  // Same place as the dropped point, but nonzero pressure turns the hover status into a down point
  // with pressure raised to 1.0, so it is emitted.
  r.handler.OnPenPoint(52, 51, 0.5f, 0, kPenHover);  // pressed: not a hover point
  ASSERT_EQ(r.emitted.size(), 3u);
  EXPECT_EQ(r.LastPoint().status, kPenDown);
  EXPECT_EQ(r.LastPoint().pressure, 1.0f);
  r.handler.OnPenPoint(54, 50, 0, 0, kPenHover);  // 4 units away: passes, new reference
  EXPECT_EQ(r.emitted.size(), 4u);
  // (54, 50) became the reference at 13001 ms; now reads 16001, exactly 3000 ms later, and the
  // point one unit away is dropped, so 3000 ms is already old enough.
  now += 3000;
  r.handler.OnPenPoint(53, 50, 0, 0, kPenHover);
  EXPECT_EQ(r.emitted.size(), 4u);

  // Each case gives the status and pressure sent in, then the status and pressure the emitted
  // point must carry.
  struct Case {
    int status;
    float pressure;
    int want_status;
    float want_pressure;
  };
  // Alternate down maps to down with pressure 1.0, alternate hover maps to hover, down with zero
  // pressure still gets 1.0, and an unlisted status 5 passes through with its pressure unchanged.
  for (const Case& c : {Case{kPenDownAlt, 0.3f, kPenDown, 1.0f}, Case{kPenHoverAlt, 0, kPenHover, 0},
                        Case{kPenDown, 0, kPenDown, 1.0f}, Case{5, 0, 5, 0}}) {
    r.handler.OnPenPoint(500, 500, c.pressure, 1, c.status);
    EXPECT_EQ(r.emitted.back().code, kCmdPenPoint);
    EXPECT_EQ(r.LastPoint().status, c.want_status) << c.status;
    EXPECT_EQ(r.LastPoint().pressure, c.want_pressure) << c.status;
  }

  // The device-change record is two int32 values, and the second argument comes first in it: (1,
  // 7) is stored as 7, then 1.
  r.handler.OnDeviceChanged(1, 7);
  ASSERT_EQ(r.emitted.back().payload.size(), 8u);
  int32_t record[2];
  std::memcpy(record, r.emitted.back().payload.data(), 8);
  EXPECT_EQ(record[0], 7);
  EXPECT_EQ(record[1], 1) << "the change comes second";

  // A handler that never got a callback must take events without failing.
  DOvaInterface bare;
  bare.OnKeyEvent(8);  // no callback yet: dropped, nothing thrown
  bare.OnPenPoint(1, 1, 1, 0, kPenDown);
}

TEST(PenReceiver, StopWaitsForTheRunningCallbackAndDropsLaterOnes) {
  DOvaInterface handler;
  // Manual-reset events stay signalled once set, so a wait that starts after SetEvent still
  // returns at once.
  zarn::UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  zarn::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> calls{0};
  // The first callback signals that it is inside and then blocks until released, so Stop is called
  // while a callback is still running on another thread.
  handler.SetEventCallback([&](int code, const void*, int) {
    if (++calls == 1) {
      SetEvent(entered.get());
      WaitForSingleObject(release.get(), 10000);
    }
    // The nested call runs on the same thread inside the callback and also counts in calls.
    handler.OnKeyEvent(code + 1);  // a nested callback still gets through
  });
  zarn::OwnedThread sdk;
  sdk.Start([&] { handler.OnKeyEvent(1); }, L"pen sdk");
  ASSERT_EQ(WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0);
  std::atomic<bool> stopped{false};
  zarn::OwnedThread owner;
  owner.Start([&] {
    handler.Stop();
    stopped = true;
  }, L"pen owner");
  // Gives Stop 200 ms to return early; if it had, stopped would already be true.
  Sleep(200);
  EXPECT_FALSE(stopped) << "Stop returned while a callback ran";
  SetEvent(release.get());
  // owner can finish only once Stop returns, and Stop may return only after the blocked callback
  // ends, so this join follows the release.
  owner.Join();
  sdk.Join();
  EXPECT_TRUE(stopped);
  // calls is read once Stop has returned; the two events below must leave it unchanged.
  const int before = calls;
  handler.OnKeyEvent(5);
  handler.OnPenPoint(1, 1, 1, 0, kPenDown);
  EXPECT_EQ(calls, before) << "a callback after Stop reached the owner";
}

TEST(PenEvents, TextsOfStrokesCoordinatesAndDevices) {
  Sent sent;
  {
    // The sender lives in this block, so it is destroyed before the collected texts are compared.
    CPPenToJSEngine events(sent.Notify(), sent.Position());
    PenPoint down{kPenDown, 0, 0, 1.0f};
    // Three down points in a row: the expected texts give the first e 1 and the next two e 2, each
    // with two decimals.
    for (int i = 0; i < 3; ++i) events.SendPenStatus(down, 12.5f + i, -1.0f, true);
    // A hover after the stroke gives e 3; with the last flag false the coordinates have no
    // decimals, and 12.9 is cut to "12".
    events.SendPenStatus(PenPoint{kPenHover, 0, 0, 0}, 12.9f, 3.0f, false);
    // A hover with no stroke in progress carries no e field at all.
    events.SendPenStatus(PenPoint{kPenHover, 0, 0, 0}, 1, 1, true);
    const uint8_t block[robot::kDeviceInfoSize] = {2, 1, 12, 0};
    events.SendDeviceInfo(block, "T8A", true);
    events.SendFirmwareInfo(block, 6);
    // Progress -1 is sent as a null upgrade, while 0 is sent as a real progress value.
    events.SendUpgradeProgress(-1);
    events.SendUpgradeProgress(0);
    // The bytes 4, 200, 7, 9 appear as deviceStatus, batteryLevel, noteNum and notePercent in that
    // order in the expected text.
    const uint8_t state[6] = {4, 200, 7, 9};
    events.SendNodeStatus(state);
  }
  EXPECT_EQ(sent.positions,
            (std::vector<std::string>{
                R"({"penstatus":{"e":1,"x":"12.50","y":"-1.00"}})", R"({"penstatus":{"e":2,"x":"13.50","y":"-1.00"}})",
                R"({"penstatus":{"e":2,"x":"14.50","y":"-1.00"}})", R"({"penstatus":{"e":3,"x":"12","y":"3"}})",
                R"({"penstatus":{"x":"1.00","y":"1.00"}})"}));
  EXPECT_EQ(
      sent.notes,
      (std::vector<std::string>{
          R"({"device":{"deviceCount":1,"deviceModeNo":"T8A","deviceSdkVersion":"1.1.7.0","deviceVersion":"2.1.12.0"}})",
          R"({"upgrade":{"bleVer":"1.2","deviceType":6,"mcuVer":"0.12"}})", R"({"upgrade":null})",
          R"({"upgrade":{"progress":0}})",
          R"({"nodeStatus":{"batteryLevel":200,"deviceStatus":4,"noteNum":7,"notePercent":9}})"}));
  // With decimals off, -1.0 becomes "-1"; with them on, 0.999 keeps two digits.
  EXPECT_EQ(CPPenToJSEngine::CoordinateText(-1.0f, false), "-1");
  EXPECT_EQ(CPPenToJSEngine::CoordinateText(0.999f, true), "0.99") << "cut, not rounded";
}

TEST(PenModels, NamesAndPrefixes) {
  struct Case {
    uint32_t model;
    const char* name;
    const char* prefix;
  };
  // Models 0, 7, 50, 76 and 78 give "Unknow", whose prefix is itself; a known name's prefix is the
  // part before its first underscore, and a name without one, such as T8A, is its own prefix.
  for (const Case& c :
       {Case{0, "Unknow", "Unknow"}, Case{7, "Unknow", "Unknow"}, Case{50, "Unknow", "Unknow"},
        Case{76, "Unknow", "Unknow"}, Case{1, "RobotPen_P7", "RobotPen"}, Case{6, "T8A", "T8A"},
        Case{32, "T7B_QX", "T7B"}, Case{49, "J7B", "J7B"}, Case{77, "K8_QX", "K8"}, Case{78, "Unknow", "Unknow"}}) {
    EXPECT_EQ(PenModelName(c.model), c.name) << c.model;
    EXPECT_EQ(PenModelPrefix(PenModelName(c.model)), c.prefix) << c.model;
  }
}

TEST(PenFirmware, VersionFromFileName) {
  struct Case {
    const char* path;
    int major, minor;
    bool needed;
  };
  // A file version above the given one needs the update and an equal one does not; names without
  // the underscore-separated version, with dashes, or with no dot give false.
  for (const Case& c :
       {Case{"C:\\FW\\T7B_MCU_0.21.BIN", 0, 20, true}, Case{"C:\\FW\\T7B_MCU_0.21.BIN", 0, 21, false},
        Case{"C:\\FW\\T7B_MCU_1.5.BIN", 0, 21, false}, Case{"C:\\FW\\T7B_MCU_1.5.BIN", 0, 14, true},
        Case{"C:\\FW\\T7BMCU", 0, 0, false}, Case{"C:\\FW\\T7B-MCU-1.5.BIN", 0, 0, false}, Case{"...", 0, 0, false}}) {
    EXPECT_EQ(CPPenEngine::IsNeedUpdateByFileName(c.path, c.major, c.minor), c.needed) << c.path;
  }
}

TEST(PenLogPurge, OldAndShortFilesOfTheLogsFolderGo) {
  const std::wstring dir = zarn::test::MakeTempDir(L"dova-logs");
  // A fixed now in epoch milliseconds makes every age exact: one file is 31 days old, one is 1 day
  // old, one is stamped 1 day ahead.
  const int64_t now = 1700000000000LL;
  const int64_t day = 86400000LL;
  // Log names carry a millisecond stamp between "dova-" and a version suffix.
  auto stamped = [](int64_t stamp) { return L"dova-" + std::to_wstring(stamp) + L"-1.1.18-log"; };
  const std::wstring old_file = stamped(now - 31 * day), recent = stamped(now - day), future = stamped(now + day);
  // Besides the three stamped files: a short name with the prefix, a name without it, another
  // prefix with a valid stamp, and the prefix followed by text that is not a number.
  for (const std::wstring& name : {old_file, recent, future, std::wstring(L"dova-short"), std::wstring(L"x.dmp"),
                                   std::wstring(L"other-1000000000000-log"), std::wstring(L"dova-notanumber-but-long")})
    zarn::test::WriteFileBytes(dir + name, "log");
  // A sub-folder holding an old-stamped file shows whether the purge goes below the folder itself.
  CreateDirectoryW((dir + L"log").c_str(), nullptr);
  zarn::test::WriteFileBytes(dir + L"log\\" + old_file, "log");

  // dir ends with a separator, since file names are appended to it directly.
  PurgeOldLogFiles(zarn::test::Narrow(dir), now);
  auto exists = [&](const std::wstring& name) {
    return GetFileAttributesW((dir + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  EXPECT_FALSE(exists(old_file));
  EXPECT_TRUE(exists(recent));
  EXPECT_TRUE(exists(future));
  // The short name with the prefix is removed, while the long one whose stamp is not a number
  // stays.
  EXPECT_FALSE(exists(L"dova-short"));
  EXPECT_TRUE(exists(L"x.dmp")) << "a name without the prefix is not ours";
  EXPECT_TRUE(exists(L"other-1000000000000-log"));
  EXPECT_TRUE(exists(L"dova-notanumber-but-long"));
  EXPECT_TRUE(exists(L"log\\" + old_file)) << "sub-folders are not entered";
  zarn::test::RemoveTree(dir);
}

TEST(PenPositionPipe, OnlyTheCurrentUserAndOurOwnInstance) {
  zarn::dova::CurrentUserSecurity security;
  ASSERT_TRUE(security.valid());
  // Handles made with these attributes are not inherited by child processes.
  EXPECT_FALSE(security.attributes()->bInheritHandle);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  // The DACL must be present and non-null, with exactly one ACE, and that ACE must name this
  // process's user.
  ASSERT_TRUE(GetSecurityDescriptorDacl(security.attributes()->lpSecurityDescriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(acl, nullptr) << "a null DACL would admit everyone";
  ASSERT_EQ(acl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &ace));
  const std::vector<BYTE> own = CurrentUserSecurity::ProcessUserSid(GetCurrentProcess());
  PSID ace_sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
  EXPECT_TRUE(EqualSid(ace_sid, const_cast<BYTE*>(own.data())));
  // SameUser takes a process id; this process passes and id 0 fails.
  EXPECT_TRUE(CurrentUserSecurity::SameUser(GetCurrentProcessId()));
  EXPECT_FALSE(CurrentUserSecurity::SameUser(0));

  // A name someone else holds already is not served. (Wine ignores the
  // first-instance flag, so the squatter here admits one instance only.)
  const std::string name = "\\\\.\\pipe\\zarn-dova-test-" + std::to_string(GetCurrentProcessId());
  // This pipe allows one instance, so PenPosPipe cannot make another under the same name and must
  // report that it made none.
  zarn::UniqueHandle squatter(
      CreateNamedPipeA((name + "-taken").c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 1024, 1024, 0, nullptr));
  ASSERT_TRUE(squatter.valid());
  PenPosPipe taken;
  taken.Init(name + "-taken", 1024, 1024);
  taken.Start();
  EXPECT_FALSE(taken.created());
  taken.Stop();

  // A reader the check refuses gets nothing.
  PenPosPipe refusing;
  // The check refuses every client, so a reader connects at the pipe level, but the pipe never
  // counts it as connected.
  refusing.SetClientCheck([](DWORD) { return false; });
  refusing.Init(name + "-refused", 1024, 1024);
  refusing.Start();
  ASSERT_TRUE(refusing.created());
  zarn::test::PositionReader stranger;
  ASSERT_TRUE(stranger.Connect(name + "-refused"));
  // Gives the server time to accept and then refuse the client before connected() is checked.
  Sleep(300);
  EXPECT_FALSE(refusing.connected());
  // The posted text must not reach the refused reader.
  refusing.Post("secret\n");
  Sleep(100);
  EXPECT_TRUE(stranger.Lines().empty());
}

TEST(PenPositionPipe, ManyLinesArriveWholeAndInOrder) {
  const std::string name = "\\\\.\\pipe\\zarn-dova-lines-" + std::to_string(GetCurrentProcessId());
  PenPosPipe pipe;
  pipe.Init(name, 1024, 1024);
  pipe.Start();
  zarn::test::PositionReader reader;
  ASSERT_TRUE(reader.Connect(name));
  // Waits up to 5 s for the server side to see the reader.
  const ULONGLONG end = GetTickCount64() + 5000;
  while (!pipe.connected() && GetTickCount64() < end) Sleep(10);
  ASSERT_TRUE(pipe.connected());
  // Far more than the pipe's 1024-byte buffer holds: writes wait for the reader.
  std::vector<std::string> want;
  // 400 lines of about 90 bytes each, far more than one buffer of 1024 bytes.
  for (int i = 0; i < 400; ++i) {
    want.push_back("{\"penstatus\":{\"e\":2,\"x\":\"" + std::to_string(i) + ".00\",\"y\":\"" + std::string(60, '7') +
                   "\"}}");
    pipe.Post(want.back() + "\n");
  }
  // WaitLines returns lines without their newline, compared whole and in posting order.
  EXPECT_EQ(reader.WaitLines(want.size()), want);
  pipe.Stop();
}

TEST(PenEngine, CanvasNeedsAConnectedPenWithASize) {
  struct Case {
    json pen;
    json calls;
    bool applied;
  };
  // The pen is 2000 by 1500, so a canvas 1000 wide gets a height of 750, keeping the same ratio.
  const json pen = {{"model", 6}, {"width", 2000}, {"height", 1500}};
  json no_size = pen;
  no_size["width"] = 0;
  // A pen with a size applies the canvas; a zero width, or Open returning -1, leaves nothing
  // applied.
  for (const Case& c : {Case{pen, json::object(), true}, Case{no_size, json::object(), false},
                        Case{pen, {{"Open", {{"result", -1}}}}, false}}) {
    SCOPED_TRACE(c.pen.dump() + c.calls.dump());
    // A folder of its own: what the previous case's pen still writes cannot reach this case's journal.
    const std::wstring dir = zarn::test::MakeTempDir(L"dova-engine");
    zarn::test::StandInSession session(dir, {{"pen", {{"devices", json::array({c.pen})}}}, {"calls", c.calls}});
    session.SetInThisProcess();
    Sent sent;
    {
      CPPenToJSEngine events(sent.Notify(), sent.Position());
      CPPenEngine engine(events);
      // Tasks run in the order posted, so the pen is opened before either canvas request.
      engine.PostTask([&] { engine.OpenRobot(); });
      engine.PostTask([&] { engine.RecvInfoFromNodeJs({{"setcanvas", {{"w", 1000}, {"eventMode", 0}}}}); });
      // A width of 0 must never reach SetDrawArea; every recorded call is checked to be nonzero.
      engine.PostTask([&] { engine.RecvInfoFromNodeJs({{"setcanvas", {{"w", 0}, {"eventMode", 0}}}}); });
      // Requests post their work behind what is queued: the close goes after it.
      engine.PostTask([&] { engine.PostTask([&] { engine.CloseRobot(); }); });
    }
    bool applied = false;
    for (const json& a : session.CallArgs("SetDrawArea")) {
      EXPECT_NE(a["width"], 0);
      applied |= a == json({{"width", 1000}, {"height", 750}});
    }
    EXPECT_EQ(applied, c.applied);
    // Each case releases the SDK exactly once, including the case where Open failed.
    EXPECT_EQ(session.Find("call", "DestroyInstance").size(), 1u);
    zarn::test::RemoveTree(dir);
  }
  SetEnvironmentVariableW(L"ZARN_STANDIN_SCENARIO", nullptr);
  SetEnvironmentVariableW(L"ZARN_STANDIN_JOURNAL", nullptr);
}

TEST(PenEngine, PointsDuringTheReleaseBringNoSdkBack) {
  // Raw points call the SDK for the device's size; the pen sends them back to
  // back, so one is under way when the engine releases the SDK. Each round's
  // engine must get a pen of its own and release it once.
  json points = json::array();
  // 3000 raw points whose x runs 100 to 149 over and over.
  for (int i = 0; i < 3000; ++i) points.push_back({100 + i % 50, 200, 1, 17});
  // The flood starts right after the pen joins, with no gap between points.
  const json flood = {{"after", "join"}, {"at", 0}, {"event", "rawStroke"}, {"pointEveryMs", 0}, {"points", points}};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::wstring dir = zarn::test::MakeTempDir(L"dova-release");
    zarn::test::StandInSession session(
        dir, {{"pen", {{"devices", json::array({{{"model", 6}, {"width", 2000}, {"height", 1500}}})}}},
              {"timeline", json::array({flood})}});
    session.SetInThisProcess();
    Sent sent;
    {
      CPPenToJSEngine events(sent.Notify(), sent.Position());
      CPPenEngine engine(events);
      engine.PostTask([&] { engine.OpenRobot(); });
      // The engine is destroyed as soon as the first raw point arrives, so its release overlaps
      // points still under way.
      session.WaitFor("callback", "OnRawPoint");
    }
    EXPECT_EQ(session.Find("call", "Open").size(), 1u) << "this round's engine did not get this round's pen";
    EXPECT_EQ(session.Find("call", "DestroyInstance").size(), 1u);
    zarn::test::RemoveTree(dir);
  }
  SetEnvironmentVariableW(L"ZARN_STANDIN_SCENARIO", nullptr);
  SetEnvironmentVariableW(L"ZARN_STANDIN_JOURNAL", nullptr);
}

TEST(PenPositionPipe, ReaderThatStopsReadingKeepsTheNewestAndTheNextReaderNone) {
  const std::string name = "\\\\.\\pipe\\zarn-dova-stall-" + std::to_string(GetCurrentProcessId());
  PenPosPipe pipe;
  pipe.Init(name, 1024, 1024);
  pipe.Start();
  auto wait = [](const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!done() && GetTickCount64() < end) Sleep(10);
    return done();
  };
  auto line = [](int n) { return "{\"penstatus\":{\"x\":\"" + std::to_string(n) + ".00\"}}"; };
  // Far more than kMaxQueued, so the queue must drop lines.
  constexpr int kPosted = 100000;
  {
    // A plain client handle that reads nothing until the test starts reading below.
    zarn::UniqueHandle reader(CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    ASSERT_TRUE(wait([&] { return pipe.connected(); }));
    for (int i = 0; i < kPosted; ++i) pipe.Post(line(i) + "\n");
    // However many lines are posted, the queue stays bounded by kMaxQueued.
    EXPECT_LE(pipe.queued(), PenPosPipe::kMaxQueued);
    // taking() turning false marks a reader found stalled, while the connection itself stays open.
    EXPECT_TRUE(wait([&] { return !pipe.taking(); })) << "a reader that takes nothing is found stalled";
    EXPECT_TRUE(pipe.connected());

    // Reading again, it gets what the pipe held, then the newest positions in order.
    std::string bytes;
    const ULONGLONG end = GetTickCount64() + 20000;
    // Reads until the last posted line arrives, peeking first so ReadFile never blocks on an empty
    // pipe.
    while (bytes.find(line(kPosted - 1)) == std::string::npos && GetTickCount64() < end) {
      DWORD available = 0;
      if (!PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr)) break;
      if (available == 0) {
        Sleep(5);
        continue;
      }
      std::string piece(available, '\0');
      DWORD n = 0;
      if (!ReadFile(reader.get(), &piece[0], available, &n, nullptr)) break;
      bytes.append(piece, 0, n);
    }
    std::vector<int> numbers;
    // Takes the number after "x":" in each whole line.
    for (size_t at = 0, end_of_line; (end_of_line = bytes.find('\n', at)) != std::string::npos; at = end_of_line + 1)
      numbers.push_back(std::atoi(bytes.c_str() + bytes.find("\"x\":\"", at) + 5));
    ASSERT_GE(numbers.size(), PenPosPipe::kMaxQueued);
    EXPECT_LE(numbers.size(), PenPosPipe::kMaxQueued + 64) << "the pipe's buffer and one write besides the queue";
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(numbers.back(), kPosted - 1);
    // Counting back kMaxQueued lines from the end lands on line kPosted - kMaxQueued, so the kept
    // tail has no gap.
    EXPECT_EQ(numbers[numbers.size() - PenPosPipe::kMaxQueued], kPosted - static_cast<int>(PenPosPipe::kMaxQueued))
        << "the oldest were dropped, the newest kept whole";
    EXPECT_TRUE(wait([&] { return pipe.taking(); }));

    // It stops reading again with positions queued, and goes.
    for (int i = 0; i < 5000; ++i) pipe.Post(line(i) + "\n");
    // Posted while the reader does not read, these lines stay queued when its handle closes.
    EXPECT_GT(pipe.queued(), 0u);
  }
  // Nothing queued for it is left for the next reader.
  EXPECT_TRUE(wait([&] { return !pipe.connected(); }));
  // Closing the reader empties the queue.
  EXPECT_EQ(pipe.queued(), 0u);
  zarn::test::PositionReader next;
  ASSERT_TRUE(next.Connect(name));
  ASSERT_TRUE(wait([&] { return pipe.taking(); }));
  pipe.Post("after\n");
  EXPECT_EQ(next.WaitLines(1), std::vector<std::string>{"after"});
  pipe.Stop();
}

// The window as the program runs it, in this process: its host link talks to
// a test host over a real pipe, its engine to the stand-in pen.
TEST(PenBridgeWindow, ClosingWaitsForAUtilRequestInFlight) {
  const std::wstring dir = zarn::test::MakeTempDir(L"dova-window");
  zarn::test::StandInSession session(
      dir, {{"pen", {{"devices", json::array({{{"model", 6}, {"width", 2000}, {"height", 1500}}})}}}});
  session.SetInThisProcess();
  zarn::testhost::TestHost host;
  ASSERT_TRUE(host.Start(zarn::testhost::HostOptions{})) << host.LastError();
  // The window finds the host's pipe and its temp folder through these two environment variables.
  SetEnvironmentVariableW(L"zarn-pipe-name", host.pipe_name().c_str());
  SetEnvironmentVariableW(L"zarn-temp-dir", dir.c_str());
  ASSERT_TRUE(zarn::CMessageHandling::Configure(zarn::HostLinkPolicy::PenBridge()));

  zarn::UniqueHandle inside(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  zarn::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  zarn::OwnedThread ui;
  // The window runs on its own thread; the hook holds only the request whose uuid is "held",
  // keeping it inside the engine until release is set.
  ASSERT_TRUE(ui.Start(
      [&] {
        MainWindow window(GetModuleHandleW(nullptr));
        window.SetUtilRequestHook([&](const zarn::MessageContent& m) {
          if (m.uuid != "held") return;
          SetEvent(inside.get());
          WaitForSingleObject(release.get(), 30000);
        });
        window.Run();
      },
      L"dova window"));
  ASSERT_TRUE(host.WaitConnected(30000));
  // Builds a test for type 3 frames whose info text contains the given key.
  auto notified = [](const char* key) {
    return [key](const zarn::testhost::Received& r) {
      const json j = json::parse(r.frame.data, nullptr, false);
      return j.is_object() && j.value("type", 0) == 3 && j["info"].is_string() &&
             j["info"].get<std::string>().find(key) != std::string::npos;
    };
  };
  // The window is looked up only after it has announced processStart.
  ASSERT_GE(host.WaitFor(notified("processStart"), 30000), 0);
  HWND window = nullptr;
  // Looks for the window among the UI thread's windows by class name; returning FALSE stops the
  // search at the first match.
  EnumThreadWindows(
      ui.Id(),
      [](HWND hwnd, LPARAM found) {
        // A class name longer than 31 characters would be cut short here and never match.
        char name[32] = {};
        GetClassNameA(hwnd, name, sizeof(name));
        if (std::string(name) != MainWindow::kClassName) return TRUE;
        *reinterpret_cast<HWND*>(found) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&window));
  ASSERT_NE(window, nullptr);

  const json request = {{"version", "1.0.0"},     {"type", 1},
                        {"uuid", "held"},         {"module", "util"},
                        {"action", "operations"}, {"info", {{"boardModel", true}}}};
  ASSERT_TRUE(host.SendJson("zarn-webapp", "zarn-dova-addon", request.dump()));
  ASSERT_EQ(WaitForSingleObject(inside.get(), 30000), WAIT_OBJECT_0);
  // Asks the window to close while the held request is still running.
  PostMessageW(window, WM_CLOSE, 0, 0);
  // The window goes only after the request it is running is done with the engine.
  EXPECT_FALSE(ui.Join(1500)) << "the window went while a request was using its engine";
  SetEvent(release.get());
  ASSERT_TRUE(ui.Join(30000));
  // Once released, the held request still gets its type 2 reply.
  const int reply = host.WaitFor(
      [](const zarn::testhost::Received& r) {
        const json j = json::parse(r.frame.data, nullptr, false);
        return j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == "held";
      },
      10000);
  ASSERT_GE(reply, 0);
  EXPECT_EQ(json::parse(host.Frames()[reply].frame.data)["status"], 0);
  // The engine released the SDK once, after the request ended.
  EXPECT_EQ(session.Find("call", "DestroyInstance").size(), 1u) << "the engine ended normally";
  host.Stop();
}
