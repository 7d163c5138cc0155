// The pen SDK boundary as the pen vendor's SDK, built by the Windows compiler,
// sees it. pen_handler_probe.dll (clang in MSVC mode, with its own table of
// positions and their arguments, not our SDK header) calls the receiver's
// callbacks by position and destroys it through position 0: each call must
// land on the operation of that position. A RobotUsbWrapper.dll built the same
// way, with its own object table, sits beside the real program, which must
// call the SDK object's positions with the right arguments and take its
// callbacks.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/WinHandle.h"
#include "dova-addon/engine/DOvaInterface.h"
#include "tests/dova-addon/PenBridgeRun.h"
#include "tests/support/FreeWatch.h"
#include "tests/support/TestPaths.h"

using zarn::dova::DOvaInterface;
using zarn::test::FreeWatch;

namespace {

struct Emitted {
  int code;
  std::vector<uint8_t> payload;
};

// The probe's exports: a callback object in, by the address of its table.
struct Probe {
  using Fire = int(__cdecl*)(void*, int);
  using End = void*(__cdecl*)(void*);

  Probe() : module(LoadLibraryA(PEN_HANDLER_PROBE)) {
    if (!module) return;
    fire = reinterpret_cast<Fire>(reinterpret_cast<void*>(GetProcAddress(module.get(), "ProbeFire")));
    remove = reinterpret_cast<End>(reinterpret_cast<void*>(GetProcAddress(module.get(), "ProbeDelete")));
    destroy = reinterpret_cast<End>(reinterpret_cast<void*>(GetProcAddress(module.get(), "ProbeDestroy")));
  }
  bool ok() const { return fire && remove && destroy; }

  zarn::UniqueModule module;
  Fire fire = nullptr;
  End remove = nullptr;
  End destroy = nullptr;
};

// What the probe passes: A = 1000 + position, B = 2000 + position, pointers at
// 32 bytes (position + i) & 0xFF.
int32_t A(int position) { return 1000 + position; }
int32_t B(int position) { return 2000 + position; }
std::vector<uint8_t> Bytes(int position, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((position + i) & 0xFF);
  return b;
}
std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> b(words.size() * 4);
  std::memcpy(b.data(), words.begin(), b.size());
  return b;
}

enum class Kind { kSilent, kNone, kPair, kSwapped, kValue, kBytes, kSpecial };
struct Row {
  int position;
  int code;
  Kind kind;
  size_t size;
};

// Every position of the receiver's table and what it emits.
const Row kTable[] = {
    {1, 21, Kind::kPair, 8},     {2, 20, Kind::kSwapped, 8},   {3, 0, Kind::kValue, 4},    {4, 1, Kind::kBytes, 6},
    {5, 18, Kind::kBytes, 15},   {6, 19, Kind::kBytes, 4},     {7, 3, Kind::kBytes, 4},    {8, 4, Kind::kBytes, 7},
    {9, 6, Kind::kBytes, 7},     {10, 8, Kind::kValue, 4},     {11, 10, Kind::kValue, 4},  {12, 13, Kind::kValue, 4},
    {13, 15, Kind::kValue, 4},   {14, 16, Kind::kNone, 0},     {15, 0, Kind::kSilent, 0},  {16, 24, Kind::kBytes, 7},
    {17, 9, Kind::kValue, 4},    {18, 25, Kind::kValue, 4},    {19, 26, Kind::kValue, 4},  {20, 0, Kind::kSilent, 0},
    {21, 32, Kind::kBytes, 7},   {22, 0, Kind::kSilent, 0},    {23, 0, Kind::kSilent, 0},  {24, 0, Kind::kSilent, 0},
    {25, 0, Kind::kSilent, 0},   {26, 34, Kind::kPair, 8},     {27, 0, Kind::kSilent, 0},  {28, 0, Kind::kSilent, 0},
    {29, 55, Kind::kSwapped, 8}, {30, 56, Kind::kBytes, 4},    {31, 57, Kind::kBytes, 28}, {32, 61, Kind::kSpecial, 8},
    {33, 60, Kind::kBytes, 6},   {34, 58, Kind::kValue, 4},    {35, 59, Kind::kValue, 4},  {36, 0, Kind::kSilent, 0},
    {37, 0, Kind::kSilent, 0},   {38, 64, Kind::kValue, 4},    {39, 70, Kind::kValue, 4},  {40, 0, Kind::kSilent, 0},
    {41, 0, Kind::kSilent, 0},   {42, 0, Kind::kSilent, 0},    {43, 0, Kind::kSilent, 0},  {44, 0, Kind::kSilent, 0},
    {45, 70, Kind::kValue, 4},   {46, 35, Kind::kSpecial, 16}, {47, 0, Kind::kSilent, 0},  {48, 0, Kind::kSilent, 0},
    {49, 27, Kind::kSpecial, 3}, {50, 31, Kind::kSpecial, 12}, {51, 33, Kind::kValue, 4},  {52, 27, Kind::kNone, 0},
    {53, 63, Kind::kNone, 0},
};

// The bytes a position must emit; for position 50 the last three do not matter.
std::vector<uint8_t> Expected(const Row& row) {
  const int p = row.position;
  switch (row.kind) {
    case Kind::kPair: return Words({A(p), B(p)});
    case Kind::kSwapped: return Words({B(p), A(p)});
    case Kind::kValue: return Words({A(p)});
    case Kind::kBytes: return Bytes(p, row.size);
    case Kind::kSpecial: break;
    default: return {};
  }
  if (p == 32) {
    int32_t first;
    std::memcpy(&first, Bytes(p, 4).data(), 4);
    return Words({A(p), first});
  }
  if (p == 46) {
    // Pressed (pressure above 0): status 17 with full pressure.
    zarn::dova::PenPoint point;
    point.status = 17;
    point.x = 100.5f;
    point.y = 200.25f;
    point.pressure = 1.0f;
    std::vector<uint8_t> b(sizeof(point));
    std::memcpy(b.data(), &point, sizeof(point));
    return b;
  }
  if (p == 49) {
    const uint16_t low = static_cast<uint16_t>(A(p) & 0xFFF);
    return {static_cast<uint8_t>(B(p) & 0xFF), static_cast<uint8_t>(low & 0xFF), static_cast<uint8_t>(low >> 8)};
  }
  // 50: A, the first four bytes at B, the fifth byte at B.
  std::vector<uint8_t> b = Words({A(p)});
  std::vector<uint8_t> at_b = Bytes(p, 5);
  b.insert(b.end(), at_b.begin(), at_b.end());
  return b;
}

class PenSdkMsvc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe_.ok()) << "no probe at " << PEN_HANDLER_PROBE; }

  // A heap receiver that records what it emits; token is held by its callback.
  DOvaInterface* NewReceiver(std::vector<Emitted>* emitted, std::shared_ptr<int> token = nullptr) {
    auto* receiver = new DOvaInterface([] { return 5000u; });
    receiver->SetEventCallback([emitted, token](int code, const void* p, int size) {
      const auto* b = static_cast<const uint8_t*>(p);
      emitted->push_back({code, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    });
    return receiver;
  }

  Probe probe_;
};

}  // namespace

TEST_F(PenSdkMsvc, EveryPositionReachesItsCallback) {
  std::vector<Emitted> emitted;
  std::unique_ptr<DOvaInterface> receiver(NewReceiver(&emitted));
  // From the last position down: each alone, so a wrong one names itself.
  for (auto it = std::rbegin(kTable); it != std::rend(kTable); ++it) {
    const Row& row = *it;
    SCOPED_TRACE("position " + std::to_string(row.position));
    emitted.clear();
    ASSERT_EQ(probe_.fire(static_cast<robot::IRobotEventHandler*>(receiver.get()), row.position), 1);
    if (row.kind == Kind::kSilent) {
      ASSERT_TRUE(emitted.empty()) << "code " << emitted[0].code;
      continue;
    }
    ASSERT_EQ(emitted.size(), 1u);
    ASSERT_EQ(emitted[0].code, row.code);
    ASSERT_EQ(emitted[0].payload.size(), row.size);
    std::vector<uint8_t> want = Expected(row);
    std::vector<uint8_t> got = emitted[0].payload;
    got.resize(want.size());
    ASSERT_EQ(got, want);
  }
}

TEST_F(PenSdkMsvc, PositionZeroDestroysAndFreesOnlyWithTheFlag) {
  // `delete` in the SDK: destroyed (the callback released) and freed.
  std::vector<Emitted> emitted;
  auto token = std::make_shared<int>(0);
  DOvaInterface* receiver = NewReceiver(&emitted, token);
  void* handler = static_cast<robot::IRobotEventHandler*>(receiver);
  {
    FreeWatch watch(receiver);
    EXPECT_EQ(probe_.remove(handler), handler) << "the slot answers the object's address";
    EXPECT_TRUE(watch.Freed());
  }
  EXPECT_EQ(token.use_count(), 1) << "the destructor ran";

  // The destructor alone: destroyed, the memory left to its owner.
  token = std::make_shared<int>(0);
  receiver = NewReceiver(&emitted, token);
  handler = static_cast<robot::IRobotEventHandler*>(receiver);
  {
    FreeWatch watch(receiver);
    EXPECT_EQ(probe_.destroy(handler), handler) << "the slot answers the object's address";
    EXPECT_FALSE(watch.Freed());
  }
  EXPECT_EQ(token.use_count(), 1) << "the destructor ran";
  ::operator delete(receiver);
}

TEST(PenSdkMsvcEndToEnd, TheProgramDrivesAnSdkBuiltByTheWindowsCompiler) {
  using nlohmann::json;
  // A deployment: the program with the probe SDK beside it.
  zarn::test::PenBridgeRun run(json::object());
  const std::wstring dir = run.temp + L"deploy\\";
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((zarn::test::BinDir() + L"zarn-dova-addon.exe").c_str(), (dir + L"zarn-dova-addon.exe").c_str(),
                        FALSE));
  ASSERT_TRUE(CopyFileW(zarn::test::Widen(PEN_SDK_PROBE).c_str(), (dir + L"RobotUsbWrapper.dll").c_str(), FALSE));
  run.worker = dir + L"zarn-dova-addon.exe";
  ASSERT_TRUE(run.Start());

  // The SDK's reports, each by its position.
  EXPECT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", 77}, {"mcuVer", "0.20"}}}}));
  EXPECT_TRUE(run.WaitEvent({{"device",
                              {{"deviceCount", 1},
                               {"deviceModeNo", "K8_QX"},
                               {"deviceSdkVersion", "1.1.7.0"},
                               {"deviceVersion", "2.1.20.0"}}}}));
  EXPECT_TRUE(run.WaitEvent(
      {{"nodeStatus", {{"batteryLevel", 80}, {"deviceStatus", 0}, {"noteNum", 3}, {"notePercent", 50}}}}));
  EXPECT_TRUE(run.WaitEvent({{"buttonEvent", {{"key", "SwitchPen"}}}}));
  EXPECT_TRUE(run.WaitEvent({{"devicemodel", {{"model", "mouseevent"}}}}));
  EXPECT_TRUE(run.WaitEvent({{"devicemodel", {{"model", "handevent"}}}}));
  EXPECT_TRUE(run.WaitEvent({{"device", {{"result", 7}}}}));
  EXPECT_TRUE(run.WaitEvent({{"upgrade", {{"progress", 40}}}}));
  EXPECT_TRUE(run.WaitLog("devchangenull")) << "a device arrival";

  // Requests that reach the SDK object.
  EXPECT_EQ(run.Call("c-1", "util", "setcanvas", {{"type", 0}, {"data", {{"w", 1000}}}}), 0);
  EXPECT_EQ(run.Call("b-1", "util", "operations", {{"boardModel", true}}), 0);
  DWORD code = 99;
  ASSERT_TRUE(run.Exit(&code));
  EXPECT_EQ(code, 0u);

  std::vector<std::string> calls;
  {
    std::string text = zarn::test::ReadFileBytes(dir + L"RobotUsbWrapper.log");
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      calls.push_back(text.substr(start, end - start));
  }
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  std::string all;
  for (const std::string& c : calls) all += c + "; ";
  SCOPED_TRACE(all);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "0 0 1") << "the receiver registered for device 0";
  for (const char* call : {"8", "11 0", "10 0", "4", "18 0", "45 1", "5 9", "20", "19", "24 1000 750", "44 1", "3"})
    EXPECT_TRUE(has(call)) << call;
  // Connecting: the receiver for the pen's model, scale 2.0, options 26 and 27, then open.
  const std::vector<std::string> connect = {"0 77 1", "23 2000", "26 1", "27 1", "2"};
  EXPECT_NE(std::search(calls.begin(), calls.end(), connect.begin(), connect.end()), calls.end());
  EXPECT_EQ(calls.back(), "DestroyInstance");
  for (const std::string& c : calls) EXPECT_NE(c.rfind("unused", 0), 0u) << c;
}
