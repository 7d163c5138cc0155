// The pen bridge end to end: the real program through the test host, over the
// stand-in RobotUsbWrapper.dll, with readers on its position pipes.
#include <windows.h>

#include <psapi.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/WinHandle.h"
#include "tests/dova-addon/PenBridgeRun.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::PenBridgeRun;
using zarn::test::PositionReader;

namespace {

json Pen(int model, const json& state = {0, 80, 3, 50}) {
  return {{"model", model}, {"width", 2000}, {"height", 1500}, {"firmware", {2, 1, 20, 0}}, {"state", state}};
}

json Scenario(const std::vector<json>& devices, const json& timeline = json::array()) {
  return {{"pen", {{"devices", devices}, {"upgrade", {{"everyMs", 5}, {"step", 25}, {"rebootMs", 30}}}}},
          {"timeline", timeline}};
}

// Numbered pen-down positions (x = first, first + 1, ...) after each board-mode request of that mode.
json Sequence(int mode, int64_t first, int64_t count) {
  return {{"after", "SetDeviceMode"}, {"when", {{"mode", mode}}}, {"at", 0},
          {"event", "sequence"},      {"first", first},           {"count", count}};
}

// The number a position line carries in its x; -1 for anything else.
int64_t NumberOf(const std::string& line) {
  const json j = json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("penstatus") || !j["penstatus"]["x"].is_string()) return -1;
  return std::llround(std::stod(j["penstatus"]["x"].get<std::string>()));
}

std::vector<int64_t> NumbersOf(const std::vector<std::string>& lines) {
  std::vector<int64_t> numbers;
  for (const std::string& line : lines) numbers.push_back(NumberOf(line));
  return numbers;
}

// A reader that holds the pipe and never reads.
zarn::UniqueHandle ConnectSilently(const std::string& pipe) {
  zarn::UniqueHandle h;
  const ULONGLONG end = GetTickCount64() + 5000;
  while (!h && GetTickCount64() < end) {
    h.reset(CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h) Sleep(20);
  }
  return h;
}

// Bytes of memory the process has committed (0 when it cannot be read).
SIZE_T CommittedBytes(DWORD pid) {
  zarn::UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  PROCESS_MEMORY_COUNTERS counters = {};
  if (!process || !GetProcessMemoryInfo(process.get(), &counters, sizeof(counters))) return 0;
  return counters.PagefileUsage;
}

// The first number the log writes after text (-1 when the text is not there).
int64_t LoggedNumber(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  return std::atoll(log.c_str() + at + text.size());
}

// Writes MCU 0.21 and BLE 1.3 files for a "T7B" pen into the run's folder;
// the check request that names them.
json NewerFirmwareCheck(const PenBridgeRun& run) {
  const std::string dir = zarn::test::Narrow(run.temp);
  zarn::test::WriteFileBytes(run.temp + L"T7B_MCU_0.21.bin", "mcu firmware 0.21\n");
  zarn::test::WriteFileBytes(run.temp + L"T7B_BLE_1.3.bin", "ble firmware 1.3\n");
  return {{"upgrade",
           {{"mcuPath", dir + "T7B_MCU_0.21.bin"},
            {"mcuMd5", "7fa1427aaf68e87aaaf7ce5f406ed6e8"},
            {"blePath", dir + "T7B_BLE_1.3.bin"},
            {"bleMd5", "b6e26c6af250aeba28a9a32c02da30b1"}}}};
}

bool HasCall(const PenBridgeRun& run, const std::string& name, const json& args) {
  for (const json& a : run.session.CallArgs(name))
    if (a == args) return true;
  return false;
}

}  // namespace

TEST(PenBridgeEndToEnd, StartUpEventsForEachModel) {
  struct Case {
    std::vector<json> devices;
    json device_event;  // null: no pen
    std::string model_name;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, ""},
      {{Pen(32)}, json(32), "T7B_QX"},
      {{Pen(77)}, json(77), "K8_QX"},
      {{Pen(10)}, json(10), "Dongle"},
      {{Pen(99)}, json(99), "Unknow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_name);
    PenBridgeRun run(Scenario(c.devices));
    ASSERT_TRUE(run.Start());
    if (c.device_event.is_null()) {
      ASSERT_TRUE(run.WaitEvent({{"deviceStatus", {{"deviceCount", 0}}}}));
    } else {
      const int model = c.device_event.get<int>();
      ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", model}, {"mcuVer", "0.20"}}}}));
      EXPECT_TRUE(run.WaitEvent({{"device",
                                  {{"deviceCount", 1},
                                   {"deviceModeNo", c.model_name},
                                   {"deviceSdkVersion", "1.1.7.0"},
                                   {"deviceVersion", "2.1.20.0"}}}}));
      EXPECT_TRUE(run.WaitEvent(
          {{"nodeStatus", {{"batteryLevel", 80}, {"deviceStatus", 0}, {"noteNum", 3}, {"notePercent", 50}}}}));
    }
    std::vector<json> events = run.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], json({{"processStart", 1}}));
    EXPECT_EQ(events[1], json({{"features", {"skPoint", "newPad"}}}));
    EXPECT_EQ(run.EventsOf("device").size(), c.device_event.is_null() ? 0u : 1u) << "device information once";

    DWORD code = 99;
    ASSERT_TRUE(run.Exit(&code));
    EXPECT_EQ(code, 0u);
    if (c.model_name == "K8_QX") {
      // The set-up of this model follows the device just opened.
      EXPECT_TRUE(HasCall(run, "EnableAltMode", {{"enable", 1}}));
      EXPECT_TRUE(HasCall(run, "SetReportFlag", {{"flag", 0}}));
    } else if (!c.device_event.is_null()) {
      EXPECT_TRUE(run.session.CallArgs("EnableAltMode").empty());
      EXPECT_TRUE(HasCall(run, "SetReportFlag", {{"flag", 1}}));
    }
    if (c.model_name == "Dongle") {
      EXPECT_TRUE(HasCall(run, "SendCommand", {{"code", 13}}));
    }
    if (!c.device_event.is_null()) {
      EXPECT_EQ(run.session.Find("call", "Close").size(), 1u) << "the pen is released at exit";
      EXPECT_EQ(run.session.Find("call", "DestroyInstance").size(), 1u);
    }
  }
}

TEST(PenBridgeEndToEnd, StrokesReachThePositionPipes) {
  // Each board-mode request cues one stroke of filtered points, then raw points.
  const json stroke = {
      {"after", "SetDeviceMode"},
      {"at", 0},
      {"event", "stroke"},
      {"points",
       {{100.5, 200.25, 1, 17}, {110, 210, 1, 17}, {110, 210, 1, 17}, {120, 220, 0.4, 33}, {121, 221, 0, 16}}}};
  const json raw = {{"after", "SetDeviceMode"},
                    {"at", 150},
                    {"event", "rawStroke"},
                    {"points", {{400, 600, 1, 17}, {400, 700, 1, 17}}}};
  PenBridgeRun run(Scenario({Pen(32)}, {stroke, raw}));
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", 32}, {"mcuVer", "0.20"}}}}));

  PositionReader sk, zy;
  ASSERT_TRUE(sk.Connect(run.PipeName() + "-dova-pos-sk"));
  ASSERT_TRUE(zy.Connect(run.PipeName() + "-dova-pos-zy"));
  ASSERT_TRUE(run.WaitLog("-dova-pos-sk reader connected"));
  ASSERT_TRUE(run.WaitLog("-dova-pos-zy reader connected"));

  EXPECT_EQ(run.Call("c-1", "util", "setcanvas", {{"type", 0}, {"data", {{"w", 1000}}}}), 0);
  ASSERT_GE(run.session.WaitFor([](const json& l) {
    return l.value("name", "") == "SetDrawArea" && l["args"] == json({{"width", 1000}, {"height", 750}});
  }),
            0);
  EXPECT_EQ(run.Call("b-1", "util", "operations", {{"boardModel", true}}), 0);
  EXPECT_TRUE(run.WaitEvent({{"devicemodel", {{"model", "handevent"}}}}));

  const std::vector<std::string> expected = {
      R"({"penstatus":{"e":1,"x":"100.50","y":"200.25"}})", R"({"penstatus":{"e":2,"x":"110.00","y":"210.00"}})",
      R"({"penstatus":{"e":2,"x":"120.00","y":"220.00"}})", R"({"penstatus":{"e":3,"x":"121.00","y":"221.00"}})",
      // Raw points scaled to the 1000 x 750 canvas below the 600-unit top; the one at 600 is not a position.
      R"({"penstatus":{"e":1,"x":"200","y":"50"}})"};
  EXPECT_EQ(sk.WaitLines(expected.size()), expected);
  Sleep(100);
  EXPECT_EQ(sk.Lines().size(), expected.size()) << "a repeated point and a rejected one are not sent";
  EXPECT_TRUE(zy.Lines().empty()) << "the -sk reader takes precedence";

  // Without the -sk reader the next stroke goes to -zy.
  sk.Close();
  ASSERT_TRUE(run.WaitLog("-dova-pos-sk reader left"));
  EXPECT_EQ(run.Call("b-2", "util", "operations", {{"boardModel", true}}), 0);
  std::vector<std::string> zy_lines = zy.WaitLines(5);
  ASSERT_GE(zy_lines.size(), 1u);
  EXPECT_EQ(zy_lines[0], R"({"penstatus":{"e":2,"x":"100.50","y":"200.25"}})");

  // Losing the host pipe releases the pen and ends the program with 0.
  run.host.ClosePipe();
  DWORD code = 99;
  ASSERT_TRUE(run.host.WaitExit(30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(run.session.Find("call", "Close").size(), 1u);
  EXPECT_EQ(run.session.Find("call", "DestroyInstance").size(), 1u);
}

TEST(PenBridgeEndToEnd, KeysBoardModesRemovalAndRequests) {
  const json timeline = {{{"at", 100}, {"event", "key"}, {"key", 8}},
                         {{"at", 110}, {"event", "key"}, {"key", 32}},
                         {{"at", 120}, {"event", "key"}, {"key", 11}},
                         {{"at", 130}, {"event", "key"}, {"key", 10}},
                         {{"at", 140}, {"event", "deviceMode"}, {"mode", 0}},
                         {{"at", 150}, {"event", "deviceMode"}, {"mode", 2}},
                         {{"at", 300}, {"event", "removed"}}};
  PenBridgeRun run(Scenario({Pen(30)}, timeline));
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitEvent({{"deviceStatus", {{"devchange", "out"}, {"deviceCount", 0}}}}));
  std::vector<json> keys = run.EventsOf("buttonEvent");
  EXPECT_EQ(keys, (std::vector<json>{{{"buttonEvent", {{"key", "PageUp"}}}},
                                     {{"buttonEvent", {{"key", "PageUp"}}}},
                                     {{"buttonEvent", nullptr}},
                                     {{"buttonEvent", {{"key", "SwitchPen"}}}}}));
  EXPECT_EQ(run.EventsOf("devicemodel"),
            (std::vector<json>{{{"devicemodel", {{"model", "mouseevent"}}}}, {{"devicemodel", nullptr}}}));

  // Host requests: answers without touching the pen where there is nothing to do.
  EXPECT_EQ(run.Call("u-1", "util", "operations"), 1) << "no info";
  EXPECT_EQ(run.Call("u-2", "util", "setcanvas"), 1) << "no info";
  EXPECT_EQ(run.Call("u-3", "util", "stop"), 0);
  EXPECT_EQ(run.Call("u-4", "util", "setcanvas", {{"type", "x"}, {"data", {{"w", 10}}}}), 1) << "no event mode";
  EXPECT_EQ(run.Call("u-5", "camera", "open"), 1);
  EXPECT_EQ(run.Call("w-1", "window", "show"), 0);
  EXPECT_EQ(run.Call("n-1", "util", "operations", {{"nodeStatus", false}}), 0);

  DWORD code = 99;
  ASSERT_TRUE(run.Exit(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_NE(run.LogText().find("Json Key Abnormal--module is undefined"), std::string::npos);
  EXPECT_TRUE(run.session.Find("call", "Close").empty()) << "the pen had left";
}

TEST(PenBridgeEndToEnd, FirmwareUpgradeChecksThenFlashesMcuThenBle) {
  PenBridgeRun run(Scenario({Pen(32, {4, 90, 0, 0})}));  // "T7B_QX" at MCU 0.20, BLE 1.2, ready for upgrades
  const std::string dir = zarn::test::Narrow(run.temp);
  const std::string mcu_md5 = "7fa1427aaf68e87aaaf7ce5f406ed6e8";  // of "mcu firmware 0.21\n"
  const std::string ble_md5 = "B6E26C6AF250AEBA28A9A32C02DA30B1";  // of "ble firmware 1.3\n"
  for (const char* name : {"T7B_MCU_0.21.bin", "X8_MCU_0.21.bin", "T7B_MCU_0.19.bin"})
    zarn::test::WriteFileBytes(run.temp + zarn::test::Widen(name), "mcu firmware 0.21\n");
  for (const char* name : {"T7B_BLE_1.3.bin", "T7B_BLE_1.1.bin"})
    zarn::test::WriteFileBytes(run.temp + zarn::test::Widen(name), "ble firmware 1.3\n");
  auto check = [&](const std::string& mcu, const std::string& mcu_digest, const std::string& ble,
                   const std::string& ble_digest) {
    return json{
        {"upgrade", {{"mcuPath", dir + mcu}, {"mcuMd5", mcu_digest}, {"blePath", dir + ble}, {"bleMd5", ble_digest}}}};
  };
  auto need = [](int action, int mcu, int ble) {
    return json{{"upgrade", {{"action", action}, {"ble", ble}, {"mcu", mcu}}}};
  };
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", 32}, {"mcuVer", "0.20"}}}}));

  // Refusals: a wrong digest (stored, so a confirmation does nothing), a file of another model, older files.
  EXPECT_EQ(run.Call("f-1", "util", "operations", check("T7B_MCU_0.21.bin", ble_md5, "T7B_BLE_1.3.bin", ble_md5)), 0);
  EXPECT_TRUE(run.WaitEvent(need(4, 0, 1)));
  EXPECT_EQ(run.Call("f-2", "util", "operations", {{"upgrade", {{"isUpgrade", true}}}}), 0);
  EXPECT_EQ(run.Call("f-3", "util", "operations", check("X8_MCU_0.21.bin", mcu_md5, "T7B_BLE_1.3.bin", ble_md5)), 0);
  EXPECT_TRUE(run.WaitEvent(need(3, 0, 1)));
  EXPECT_EQ(run.Call("f-4", "util", "operations", check("T7B_MCU_0.19.bin", mcu_md5, "T7B_BLE_1.1.bin", ble_md5)), 0);
  EXPECT_TRUE(run.WaitEvent(need(0, 0, 0)));
  EXPECT_TRUE(run.session.CallArgs("Upgrade").empty());
  EXPECT_TRUE(run.EventsOf("upgrade").size() == 4u) << "firmware information and three answers, nothing started";

  // A good pair (digests in either case): both parts, MCU first, one per restart.
  EXPECT_EQ(run.Call("f-5", "util", "operations", check("T7B_MCU_0.21.bin", mcu_md5, "T7B_BLE_1.3.bin", ble_md5)), 0);
  EXPECT_TRUE(run.WaitEvent(need(1, 1, 1)));
  EXPECT_EQ(run.Call("f-6", "util", "operations", {{"upgrade", {{"isUpgrade", true}}}}), 0);
  ASSERT_TRUE(run.WaitEvent({{"device", {{"ble", 1}, {"mcu", 1}, {"reboot", true}}}}, 1, 15000));
  std::vector<json> flow;
  for (const json& e : run.Events())
    if (e.contains("upgrade") && !e["upgrade"].is_null() &&
        (e["upgrade"].contains("isStarted") || e["upgrade"].contains("progress") || e["upgrade"].contains("result")))
      flow.push_back(e["upgrade"]);
    else if (e.contains("device") && e["device"].contains("reboot"))
      flow.push_back(e["device"]);
  const json part = json::array({{{"isStarted", 1}},
                                 {{"progress", 0}},
                                 {{"progress", 25}},
                                 {{"progress", 50}},
                                 {{"progress", 75}},
                                 {{"progress", 100}},
                                 {{"result", 0}}});
  json expected = part;
  expected.push_back({{"ble", 0}, {"mcu", 1}, {"reboot", true}});
  for (const json& e : part) expected.push_back(e);
  expected.push_back({{"ble", 1}, {"mcu", 1}, {"reboot", true}});
  EXPECT_EQ(json(flow), expected);

  const std::vector<json> flashes = run.session.CallArgs("Upgrade");
  ASSERT_EQ(flashes.size(), 2u);
  EXPECT_NE(flashes[0]["mcu"].get<std::string>().find("T7B_MCU_0.21.BIN"), std::string::npos);
  EXPECT_EQ(flashes[0]["ble"], "");
  EXPECT_EQ(flashes[1]["mcu"], "");
  EXPECT_NE(flashes[1]["ble"].get<std::string>().find("T7B_BLE_1.3.BIN"), std::string::npos);
  EXPECT_EQ(flashes[1]["model"], 32);

  DWORD code = 99;
  ASSERT_TRUE(run.Exit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(PenBridgeEndToEnd, ReaderThatStopsReadingCostsBoundedMemoryAndHoldsNoOneBack) {
  constexpr int64_t kPosted = 100000;
  constexpr int64_t kLater = 1000000;
  PenBridgeRun run(Scenario({Pen(6)}, {Sequence(1, 1, kPosted), Sequence(0, kLater, 20)}));
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", 6}, {"mcuVer", "0.20"}}}}));
  // The only reader takes nothing while 100,000 positions are posted.
  zarn::UniqueHandle sk = ConnectSilently(run.PipeName() + "-dova-pos-sk");
  ASSERT_TRUE(sk.valid());
  ASSERT_TRUE(run.WaitLog("-dova-pos-sk reader connected"));
  const SIZE_T before = CommittedBytes(run.host.worker_pid());
  ASSERT_GT(before, 0u);
  EXPECT_EQ(run.Call("b-1", "util", "operations", {{"boardModel", true}}), 0);
  ASSERT_GE(run.session.WaitFor("note", "sequence", 150000), 0);
  // Each queued position costs about a hundred bytes: 100,000 of them would be ten megabytes.
  const SIZE_T after = CommittedBytes(run.host.worker_pid());
  EXPECT_LT(after, before + 4 * 1024 * 1024) << before << " -> " << after;
  EXPECT_TRUE(run.WaitLog("-dova-pos-sk reader stopped reading", 1, 30000));

  // A -zy reader that reads gets what comes next, although the -sk reader is still there.
  PositionReader zy;
  ASSERT_TRUE(zy.Connect(run.PipeName() + "-dova-pos-zy"));
  ASSERT_TRUE(run.WaitLog("-dova-pos-zy reader connected"));
  EXPECT_EQ(run.Call("b-2", "util", "operations", {{"boardModel", false}}), 0);
  std::vector<int64_t> expected;
  for (int64_t n = kLater; n < kLater + 20; ++n) expected.push_back(n);
  EXPECT_EQ(NumbersOf(zy.WaitLines(expected.size(), 20000)), expected);

  // What the -sk reader did not take is counted once it goes: the oldest
  // dropped, the newest discarded from the bounded queue, a few in the pipe.
  sk.reset();
  ASSERT_TRUE(run.WaitLog("-dova-pos-sk reader left"));
  ASSERT_TRUE(run.WaitLog("-dova-pos-sk dropped "));
  const std::string log = run.LogText();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("-dova-pos-sk reader left \\([a-z ]+\\), (\\d+) queued")));
  const int64_t discarded = std::atoll(m[1].str().c_str());
  const int64_t dropped = LoggedNumber(log, "-dova-pos-sk dropped ");
  EXPECT_LE(discarded, 2048) << "the queue is bounded";
  EXPECT_GE(dropped + discarded, kPosted - 100) << "dropped " << dropped << ", discarded " << discarded;

  DWORD code = 99;
  ASSERT_TRUE(run.Exit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(PenBridgeEndToEnd, NextReaderGetsNothingQueuedForTheOneBefore) {
  constexpr int64_t kLater = 1000000;
  PenBridgeRun run(Scenario({Pen(6)}, {Sequence(1, 1, 5000), Sequence(0, kLater, 10)}));
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", 6}, {"mcuVer", "0.20"}}}}));
  {
    // The first reader takes nothing, so positions queue up for it; then it goes.
    zarn::UniqueHandle first = ConnectSilently(run.PipeName() + "-dova-pos-zy");
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(run.WaitLog("-dova-pos-zy reader connected"));
    EXPECT_EQ(run.Call("b-1", "util", "operations", {{"boardModel", true}}), 0);
    ASSERT_GE(run.session.WaitFor("note", "sequence", 60000), 0);
  }
  ASSERT_TRUE(run.WaitLog("-dova-pos-zy reader left"));

  PositionReader second;
  ASSERT_TRUE(second.Connect(run.PipeName() + "-dova-pos-zy"));
  ASSERT_TRUE(run.WaitLog("-dova-pos-zy reader connected", 2));
  EXPECT_EQ(run.Call("b-2", "util", "operations", {{"boardModel", false}}), 0);
  const std::vector<std::string> lines = second.WaitLines(10);
  std::vector<int64_t> expected;
  for (int64_t n = kLater; n < kLater + 10; ++n) expected.push_back(n);
  EXPECT_EQ(NumbersOf(lines), expected) << "only what was posted after it connected, in order";

  DWORD code = 99;
  ASSERT_TRUE(run.Exit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(PenBridgeEndToEnd, FirmwareConfirmationAndStateReportNeverFlashBothParts) {
  // The pen reports state 4 on a board-mode request, and once more 100 ms
  // into every flash; a flash takes a second and the restart 1.5 s more.
  const json ready = {4, 90, 0, 0};
  const json timeline = {{{"after", "SetDeviceMode"}, {"at", 0}, {"event", "state"}, {"state", ready}},
                         {{"after", "Upgrade"}, {"at", 100}, {"event", "state"}, {"state", ready}}};
  json scenario = Scenario({Pen(32, {0, 90, 0, 0})}, timeline);
  scenario["pen"]["upgrade"] = {{"everyMs", 200}, {"step", 25}, {"rebootMs", 1500}};
  PenBridgeRun run(scenario);
  const json check = NewerFirmwareCheck(run);
  const json confirm = {{"upgrade", {{"isUpgrade", true}}}};
  auto started = [](int value) { return json{{"upgrade", {{"isStarted", value}}}}; };
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"bleVer", "1.2"}, {"deviceType", 32}, {"mcuVer", "0.20"}}}}));
  EXPECT_EQ(run.Call("f-1", "util", "operations", check), 0);
  ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"action", 1}, {"ble", 1}, {"mcu", 1}}}}));
  // Confirmed while the pen is not ready: nothing starts, the confirmation stays.
  EXPECT_EQ(run.Call("f-2", "util", "operations", confirm), 0);
  ASSERT_TRUE(run.WaitEvent(started(0)));
  // The pen becomes ready: its state report starts the MCU part; the host
  // confirms once more meanwhile, and the pen reports again while flashing.
  EXPECT_EQ(run.Call("b-1", "util", "operations", {{"boardModel", true}}), 0);
  ASSERT_TRUE(run.WaitEvent(started(1)));
  EXPECT_EQ(run.Call("f-3", "util", "operations", confirm), 0);
  // The BLE part follows the restart.
  ASSERT_TRUE(run.WaitEvent({{"device", {{"ble", 1}, {"mcu", 1}, {"reboot", true}}}}, 1, 30000));

  std::vector<std::string> order;
  for (const json& line : run.session.Lines()) {
    const std::string name = line.value("name", "");
    if (name == "Upgrade") order.push_back(line["args"]["mcu"] != "" ? "flash mcu" : "flash ble");
    if (name == "OnDeviceReboot") order.push_back("restart");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"flash mcu", "restart", "flash ble", "restart"}));
  std::vector<json> starts;
  for (const json& e : run.EventsOf("upgrade"))
    if (e["upgrade"].is_object() && e["upgrade"].contains("isStarted")) starts.push_back(e);
  EXPECT_EQ(starts, (std::vector<json>{started(0), started(1), started(1)}));

  DWORD code = 99;
  ASSERT_TRUE(run.Exit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(PenBridgeEndToEnd, FirmwarePartTheSdkRefusesIsOfferedAgainFirst) {
  // The pen reports state 4 on every board-mode request.
  enum Step { kConfirm, kReport, kAwaitNotStarted };
  struct Case {
    const char* name;
    int state;  // the pen's device state at start
    const char* refused;
    std::vector<Step> steps;
    std::vector<std::string> order;
    std::vector<int> starts;
  };
  const Case cases[] = {
      {"MCU refused at the confirmation, the state report retries",
       4,
       "mcu",
       {kConfirm, kAwaitNotStarted, kReport},
       {"refused mcu", "flash mcu", "restart", "flash ble", "restart"},
       {1, 0, 1, 1}},
      {"MCU refused at the state report, the confirmation retries",
       0,
       "mcu",
       {kConfirm, kAwaitNotStarted, kReport, kAwaitNotStarted, kConfirm},
       {"refused mcu", "flash mcu", "restart", "flash ble", "restart"},
       {0, 1, 0, 1, 1}},
      {"BLE refused after the MCU restart, the confirmation retries",
       4,
       "ble",
       {kConfirm, kAwaitNotStarted, kConfirm},
       {"flash mcu", "restart", "refused ble", "flash ble", "restart"},
       {1, 1, 0, 1}},
  };
  auto started = [](int value) { return json{{"upgrade", {{"isStarted", value}}}}; };
  auto reboot = [](int mcu, int ble) { return json{{"device", {{"ble", ble}, {"mcu", mcu}, {"reboot", true}}}}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json timeline = {{{"after", "SetDeviceMode"}, {"at", 0}, {"event", "state"}, {"state", {4, 90, 0, 0}}}};
    json scenario = Scenario({Pen(32, {c.state, 90, 0, 0})}, timeline);
    scenario["pen"]["upgrade"]["refuse"] = {{c.refused, 1}};
    PenBridgeRun run(scenario);
    const json check = NewerFirmwareCheck(run);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitEvent(
        {{"nodeStatus", {{"batteryLevel", 90}, {"deviceStatus", c.state}, {"noteNum", 0}, {"notePercent", 0}}}}));
    EXPECT_EQ(run.Call("f-0", "util", "operations", check), 0);
    ASSERT_TRUE(run.WaitEvent({{"upgrade", {{"action", 1}, {"ble", 1}, {"mcu", 1}}}}));
    int requests = 0;
    size_t not_started = 0;
    for (Step step : c.steps) {
      const std::string uuid = "r-" + std::to_string(++requests);
      switch (step) {
        case kConfirm: EXPECT_EQ(run.Call(uuid, "util", "operations", {{"upgrade", {{"isUpgrade", true}}}}), 0); break;
        case kReport: EXPECT_EQ(run.Call(uuid, "util", "operations", {{"boardModel", true}}), 0); break;
        case kAwaitNotStarted:
          EXPECT_TRUE(run.WaitEvent(started(0), ++not_started)) << "\"isStarted\" 0 number " << not_started;
          break;
      }
    }
    EXPECT_TRUE(run.WaitEvent(reboot(1, 1), 1, 15000));

    std::vector<std::string> order;
    for (const json& line : run.session.Lines()) {
      const std::string name = line.value("name", "");
      if (name == "Upgrade")
        order.push_back(std::string(line["result"] == true ? "flash " : "refused ") +
                        (line["args"]["mcu"] != "" ? "mcu" : "ble"));
      if (name == "OnDeviceReboot") order.push_back("restart");
    }
    EXPECT_EQ(order, c.order);
    std::vector<json> starts, expected_starts;
    for (const json& e : run.EventsOf("upgrade"))
      if (e["upgrade"].is_object() && e["upgrade"].contains("isStarted")) starts.push_back(e);
    for (int s : c.starts) expected_starts.push_back(started(s));
    EXPECT_EQ(starts, expected_starts);
    std::vector<json> reboots;
    for (const json& e : run.EventsOf("device"))
      if (e["device"].is_object() && e["device"].contains("reboot")) reboots.push_back(e);
    EXPECT_EQ(reboots, (std::vector<json>{reboot(1, 0), reboot(1, 1)})) << "the MCU restart, then the BLE one";

    DWORD code = 99;
    ASSERT_TRUE(run.Exit(&code));
    EXPECT_EQ(code, 0u);
  }
}
