#include "dova-addon/engine/CPPenToJSEngine.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "ServiceUtil/MessageHandling.h"
#include "dova-addon/engine/PenPositionPipes.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::dova {

using nlohmann::json;

namespace {

constexpr const char* kSdkVersion = "1.1.7.0";
constexpr int kChangeLeft = 1;
// Stroke values of "e".
constexpr int kStrokeDown = 1;
constexpr int kStrokeMove = 2;
constexpr int kStrokeUp = 3;

std::string Version(int major, int minor) { return std::to_string(major) + "." + std::to_string(minor); }

}  // namespace

CPPenToJSEngine::CPPenToJSEngine(Sink notify, Sink position)
    : notify_(std::move(notify)), position_(std::move(position)), send_thread_(utils::TaskThread::kDrain) {
  send_thread_.Start();
}

CPPenToJSEngine::~CPPenToJSEngine() { send_thread_.Stop(); }

CPPenToJSEngine& CPPenToJSEngine::Instance() {
  static CPPenToJSEngine instance([](const std::string& text) { CMessageHandling::GetInstance().SendNotify(text); },
                                  [](const std::string& text) { PenPositionPipes::Instance().SendPenPosition(text); });
  return instance;
}

void CPPenToJSEngine::Post(const std::string& log_name, const std::string& text) {
  if (!log_name.empty()) ZLOG(Info) << "ppeninfo\t\t" << log_name << text;
  // The texts are ASCII, so the ANSI text is the UTF-8 text the host reads.
  send_thread_.Post([this, text] { notify_(utils::AnsiToUtf8(text)); });
}

void CPPenToJSEngine::SendDevError(int code) { Post("deverror", json{{"device", {{"result", code}}}}.dump()); }

void CPPenToJSEngine::SendDeviceState() { Post("devicestate", json{{"deviceStatus", {{"deviceCount", 0}}}}.dump()); }

void CPPenToJSEngine::SendDevChange(const void* record) {
  int32_t values[2] = {};
  std::memcpy(values, record, sizeof(values));
  if (values[1] != kChangeLeft) {
    ZLOG(Info) << "ppeninfo\t\tdevchangenull";
    return;
  }
  Post("devchange", json{{"deviceStatus", {{"devchange", "out"}, {"deviceCount", 0}}}}.dump());
}

void CPPenToJSEngine::SendDeviceInfo(const uint8_t* b, const std::string& model_name, bool connected) {
  const std::string version =
      std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
  const std::string text = json{{"device",
                                 {{"deviceCount", connected ? 1 : 0},
                                  {"deviceModeNo", model_name},
                                  {"deviceSdkVersion", kSdkVersion},
                                  {"deviceVersion", version}}}}
                               .dump();
  ZLOG(Info) << "ppeninfo    deviceinfo" << text;
  Post("", text);
}

void CPPenToJSEngine::SendFirmwareInfo(const uint8_t* b, uint32_t model) {
  Post("firmwareinfo",
       json{{"upgrade", {{"bleVer", Version(b[1], b[0])}, {"deviceType", model}, {"mcuVer", Version(b[3], b[2])}}}}
           .dump());
}

void CPPenToJSEngine::SendFeatures() {
  send_thread_.Post([this] { notify_(json{{"features", {"skPoint", "newPad"}}}.dump()); });
}

void CPPenToJSEngine::SendProcessStart() {
  send_thread_.Post([this] { notify_(json{{"processStart", 1}}.dump()); });
}

void CPPenToJSEngine::SendNodeStatus(const uint8_t* s) {
  Post("nodestatus",
       json{{"nodeStatus", {{"batteryLevel", s[1]}, {"deviceStatus", s[0]}, {"noteNum", s[2]}, {"notePercent", s[3]}}}}
           .dump());
}

void CPPenToJSEngine::SendDeviceModel(int mode) {
  json inner = nullptr;
  if (mode == 0) inner = {{"model", "mouseevent"}};
  if (mode == 1) inner = {{"model", "handevent"}};
  Post("devmodel", json{{"devicemodel", inner}}.dump());
}

void CPPenToJSEngine::SendKeyEvent(int key) {
  const char* name = nullptr;
  switch (key) {
    case 6: name = "ScrollUp"; break;
    case 7: name = "ScrollDown"; break;
    case 8:
    case 32: name = "PageUp"; break;
    case 9:
    case 35: name = "PageDown"; break;
    case 10: name = "SwitchPen"; break;
    default: break;
  }
  json inner = nullptr;
  if (name) inner = {{"key", name}};
  Post("keyevent", json{{"buttonEvent", inner}}.dump());
}

void CPPenToJSEngine::SendUpgradeProgress(int progress) {
  json inner = nullptr;
  if (progress >= 0) inner = {{"progress", progress}};
  Post("upgrade", json{{"upgrade", inner}}.dump());
}

void CPPenToJSEngine::SendIsNeedUpgrade(int action, int mcu, int ble) {
  Post("isneedupgrade", json{{"upgrade", {{"action", action}, {"ble", ble}, {"mcu", mcu}}}}.dump());
}

void CPPenToJSEngine::SendStartUpgrade(int started) {
  Post("startupgrade", json{{"upgrade", {{"isStarted", started}}}}.dump());
}

void CPPenToJSEngine::SendUpgradeResult(int result) {
  Post("upgraderes", json{{"upgrade", {{"result", result}}}}.dump());
}

void CPPenToJSEngine::SendRebootInfo(int mcu, int ble) {
  Post("rebootinfo", json{{"device", {{"ble", ble}, {"mcu", mcu}, {"reboot", true}}}}.dump());
}

std::string CPPenToJSEngine::CoordinateText(float value, bool filtered) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
  std::string text = buffer;
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  return filtered ? text.substr(0, point + 3) : text.substr(0, point);
}

void CPPenToJSEngine::SendPenStatus(const PenPoint& point, float x, float y, bool filtered) {
  json inner = {{"x", CoordinateText(x, filtered)}, {"y", CoordinateText(y, filtered)}};
  if ((point.status == 0 || point.pressure == 0.0f) && point_count_ != 0) {
    inner["e"] = kStrokeUp;
    ZLOG(Info) << "ppeninfo    pen counts " << point_count_;
    point_count_ = 0;
  } else if (point.status == kPenDown || point.status == kPenDownAlt) {
    inner["e"] = point_count_ != 0 ? kStrokeMove : kStrokeDown;
    ++point_count_;
  }
  position_(json{{"penstatus", inner}}.dump());
}

}  // namespace zarn::dova
