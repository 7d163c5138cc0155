#include "standins/robot/RobotStandInPen.h"

#include <cstring>

namespace zarn::standin {

using nlohmann::json;

namespace {
constexpr int kCommandQueryState = 9;
constexpr int kChangeArrived = 0;
constexpr int kChangeLeft = 1;
constexpr int kLastProgress = 100;
constexpr int kPenDownStatus = 17;

void PutLe16(uint8_t* p, int64_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

template <size_t N>
void ReadBytes(const json& entry, const char* key, std::array<uint8_t, N>* out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_array()) return;
  for (size_t i = 0; i < N && i < it->size(); ++i)
    if ((*it)[i].is_number_integer()) (*out)[i] = static_cast<uint8_t>((*it)[i].get<int>());
}
}  // namespace

RobotStandInPen::Device RobotStandInPen::ReadDevice(const json& entry) {
  Device d;
  d.model = static_cast<uint32_t>(EntryInt(entry, "model", 0));
  d.width = static_cast<int>(EntryInt(entry, "width", 0));
  d.height = static_cast<int>(EntryInt(entry, "height", 0));
  ReadBytes(entry, "firmware", &d.firmware);
  ReadBytes(entry, "state", &d.state);
  return d;
}

RobotStandInPen::RobotStandInPen() : scenario_(Scenario::FromEnvironment()) {
  const json& pen = scenario_.doc().contains("pen") ? scenario_.doc()["pen"] : json::object();
  if (pen.is_object() && pen.contains("devices") && pen["devices"].is_array())
    for (const json& d : pen["devices"])
      if (d.is_object()) devices_.push_back(ReadDevice(d));
  if (!scenario_.error().empty()) journal_.Note("scenarioError", {{"error", scenario_.error()}});
  events_.Start();
}

RobotStandInPen::~RobotStandInPen() {
  events_.Stop();
  journal_.Call("DestroyInstance", json::object(), nullptr);
}

int RobotStandInPen::Call(const std::string& name, const json& args, const json& result) {
  const int scripted = scenario_.ReactionFor(name).result;
  journal_.Call(name, args, result.is_null() ? json(scripted) : result);
  return scripted;
}

void RobotStandInPen::Schedule(const std::string& anchor, const json& call_args) {
  for (const TimelineEntry& entry : scenario_.timeline()) {
    if (entry.after != anchor) continue;
    auto when = entry.args.find("when");
    if (when != entry.args.end() && when->is_object()) {
      bool matches = true;
      for (auto it = when->begin(); it != when->end(); ++it) {
        auto arg = call_args.find(it.key());
        matches = matches && arg != call_args.end() && *arg == it.value();
      }
      if (!matches) continue;
    }
    for (int i = 0; i < entry.repeat; ++i) {
      json args = entry.args;
      events_.Post(entry.at_ms + i * entry.every_ms, [this, args] { OnEvent(args); });
    }
  }
}

template <typename F>
void RobotStandInPen::Fire(const char* name, const json& args, F call) {
  robot::IRobotEventHandler* handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handler = handler_;
  }
  journal_.Callback(name, args);
  if (handler) call(handler);
}

bool RobotStandInPen::CurrentDevice(Device* device) {
  std::lock_guard<std::mutex> hold(lock_);
  if (devices_.empty()) return false;
  *device = devices_.back();
  return true;
}

void RobotStandInPen::SetEventHandler(int model, robot::IRobotEventHandler* handler) {
  bool first;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handler_ = handler;
    first = !started_;
    started_ = true;
  }
  Call("SetEventHandler", {{"model", model}, {"handler", handler != nullptr}});
  if (first) Schedule("start");
}

int RobotStandInPen::Open() {
  int result = scenario_.ReactionFor("Open").result;
  Device device;
  if (!CurrentDevice(&device)) result = -1;
  bool first = false;
  if (result == 0) {
    std::lock_guard<std::mutex> hold(lock_);
    connected_ = true;
    first = !opened_once_;
    opened_once_ = true;
  }
  journal_.Call("Open", json::object(), result);
  if (result != 0) return result;
  events_.Post(0, [this, device] {
    Fire("OnDeviceInfo", {{"firmware", device.firmware}},
         [&](robot::IRobotEventHandler* h) { h->OnDeviceInfo(device.firmware.data()); });
  });
  if (first) Schedule("join");
  Schedule("Open");
  return 0;
}

void RobotStandInPen::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    connected_ = false;
  }
  Call("Close", json::object());
}

bool RobotStandInPen::IsConnected() {
  std::lock_guard<std::mutex> hold(lock_);
  return connected_;
}

void RobotStandInPen::FireState() {
  Device device;
  if (!CurrentDevice(&device)) return;
  Fire("OnDeviceState", {{"state", device.state}},
       [&](robot::IRobotEventHandler* h) { h->OnDeviceState(device.state.data()); });
}

void RobotStandInPen::SendCommand(int code) {
  Call("SendCommand", {{"code", code}});
  if (code == kCommandQueryState && IsConnected()) events_.Post(0, [this] { FireState(); });
  Schedule("SendCommand", {{"code", code}});
}

bool RobotStandInPen::Upgrade(const char* mcu_file, const char* ble_file, int model) {
  const std::string mcu = mcu_file ? mcu_file : "";
  const json& pen = scenario_.doc().contains("pen") ? scenario_.doc()["pen"] : json::object();
  const json upgrade = pen.is_object() && pen.contains("upgrade") ? pen["upgrade"] : json::object();
  const json refuse = upgrade.contains("refuse") ? upgrade["refuse"] : json::object();
  bool refused = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    int& done = mcu.empty() ? ble_refusals_ : mcu_refusals_;
    if (done < EntryInt(refuse, mcu.empty() ? "ble" : "mcu", 0)) {
      ++done;
      refused = true;
    }
  }
  const json args = {{"mcu", mcu}, {"ble", ble_file ? ble_file : ""}, {"model", model}};
  const bool accepted = !refused && scenario_.ReactionFor("Upgrade").result == 0;
  journal_.Call("Upgrade", args, accepted);
  Schedule("Upgrade", args);
  if (!accepted) return false;
  const int64_t every = EntryInt(upgrade, "everyMs", 10);
  const int step = static_cast<int>(EntryInt(upgrade, "step", 25));
  const int result = static_cast<int>(EntryInt(upgrade, "result", 0));
  const int64_t reboot = EntryInt(upgrade, "rebootMs", 50);
  int64_t at = 0;
  for (int p = 0; p <= kLastProgress; p += step > 0 ? step : kLastProgress) {
    events_.Post(at, [this, p] {
      Fire("OnUpgradeProgress", {{"progress", p}}, [&](robot::IRobotEventHandler* h) { h->OnUpgradeProgress(p); });
    });
    at += every;
  }
  events_.Post(at, [this, result] {
    Fire("OnUpgradeResult", {{"result", result}}, [&](robot::IRobotEventHandler* h) { h->OnUpgradeResult(result); });
  });
  // The pen restarts with the new firmware and comes back.
  events_.Post(at + reboot, [this] {
    {
      std::lock_guard<std::mutex> hold(lock_);
      connected_ = false;
    }
    Fire("OnDeviceReboot", json::object(), [](robot::IRobotEventHandler* h) { h->OnDeviceReboot(); });
  });
  events_.Post(at + 2 * reboot, [this] {
    Fire("OnDeviceChanged", {{"change", kChangeArrived}},
         [](robot::IRobotEventHandler* h) { h->OnDeviceChanged(kChangeArrived, 0); });
  });
  return true;
}

int RobotStandInPen::GetDeviceCount() {
  int n;
  {
    std::lock_guard<std::mutex> hold(lock_);
    n = static_cast<int>(devices_.size());
  }
  journal_.Call("GetDeviceCount", json::object(), n);
  return n;
}

bool RobotStandInPen::GetDeviceExtra(int index, uint8_t* extra) {
  std::memset(extra, 0, robot::kDeviceExtraSize);
  Device device;
  bool ok = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= 0 && index < static_cast<int>(devices_.size())) {
      device = devices_[index];
      ok = true;
    }
  }
  if (ok && scenario_.ReactionFor("GetDeviceExtra").result != 0) ok = false;
  if (ok) std::memcpy(extra + robot::kModelOffsetInExtra, &device.model, sizeof(device.model));
  journal_.Call("GetDeviceExtra", {{"index", index}}, ok);
  return ok;
}

bool RobotStandInPen::GetDeviceDescription(int index, uint8_t* description) {
  std::memset(description, 0, robot::kDeviceDescriptionSize);
  bool ok;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ok = index >= 0 && index < static_cast<int>(devices_.size());
  }
  if (ok) {
    const std::string name = "stand-in pen " + std::to_string(index);
    std::memcpy(description, name.c_str(), name.size());
  }
  journal_.Call("GetDeviceDescription", {{"index", index}}, ok);
  return ok;
}

void RobotStandInPen::SetReportFlag(int flag) { Call("SetReportFlag", {{"flag", flag}}); }

int RobotStandInPen::GetDeviceWidth() {
  Device device;
  return CurrentDevice(&device) ? device.width : 0;
}

int RobotStandInPen::GetDeviceHeight() {
  Device device;
  return CurrentDevice(&device) ? device.height : 0;
}

void RobotStandInPen::SetScale(float scale) { Call("SetScale", {{"scale", scale}}); }

void RobotStandInPen::SetDrawArea(int width, int height) {
  Call("SetDrawArea", {{"width", width}, {"height", height}});
  Schedule("SetDrawArea", {{"width", width}, {"height", height}});
}

void RobotStandInPen::SetOption26(int value) { Call("SetOption26", {{"value", value}}); }
void RobotStandInPen::SetOption27(int value) { Call("SetOption27", {{"value", value}}); }

void RobotStandInPen::SetDeviceMode(int mode) {
  Call("SetDeviceMode", {{"mode", mode}});
  events_.Post(0, [this, mode] {
    Fire("OnDeviceMode", {{"mode", mode}}, [&](robot::IRobotEventHandler* h) { h->OnDeviceMode(mode); });
  });
  Schedule("SetDeviceMode", {{"mode", mode}});
}

void RobotStandInPen::EnableAltMode(int enable) { Call("EnableAltMode", {{"enable", enable}}); }

void RobotStandInPen::Stroke(const json& points, int64_t every_ms, bool raw) {
  if (!points.is_array()) return;
  int64_t at = 0;
  for (const json& p : points) {
    if (!p.is_array() || p.size() < 4) continue;
    const float x = p[0].get<float>(), y = p[1].get<float>(), pressure = p[2].get<float>();
    const int status = p[3].get<int>();
    events_.Post(at, [this, x, y, pressure, status, raw] {
      const json args = {{"x", x}, {"y", y}, {"pressure", pressure}, {"status", status}};
      if (raw) {
        uint8_t record[robot::kRawPointSize] = {static_cast<uint8_t>(status)};
        PutLe16(record + 1, static_cast<int64_t>(x));
        PutLe16(record + 3, static_cast<int64_t>(y));
        PutLe16(record + 5, static_cast<int64_t>(pressure));
        Fire("OnRawPoint", args, [&](robot::IRobotEventHandler* h) { h->OnRawPoint(record); });
      } else {
        Fire("OnPenPoint", args, [&](robot::IRobotEventHandler* h) { h->OnPenPoint(x, y, pressure, 0, status); });
      }
    });
    at += every_ms;
  }
}

void RobotStandInPen::OnEvent(const json& e) {
  const std::string event = EntryText(e, "event", "");
  if (event == "stroke" || event == "rawStroke") {
    Stroke(e.contains("points") ? e["points"] : json(), EntryInt(e, "pointEveryMs", 5), event == "rawStroke");
  } else if (event == "sequence") {
    // Numbered positions in one go: a test can tell which arrived, and many
    // of them cost neither timeline entries nor journal lines.
    const int64_t first = EntryInt(e, "first", 1);
    const int64_t count = EntryInt(e, "count", 0);
    const float y = static_cast<float>(EntryInt(e, "y", 10));
    robot::IRobotEventHandler* handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      handler = handler_;
    }
    for (int64_t i = 0; handler && i < count; ++i)
      handler->OnPenPoint(static_cast<float>(first + i), y, 1.0f, 0, kPenDownStatus);
    journal_.Note("sequence", {{"first", first}, {"count", count}});
  } else if (event == "key") {
    const int key = static_cast<int>(EntryInt(e, "key", 0));
    Fire("OnKeyEvent", {{"key", key}}, [&](robot::IRobotEventHandler* h) { h->OnKeyEvent(key); });
  } else if (event == "deviceMode") {
    const int mode = static_cast<int>(EntryInt(e, "mode", 0));
    Fire("OnDeviceMode", {{"mode", mode}}, [&](robot::IRobotEventHandler* h) { h->OnDeviceMode(mode); });
  } else if (event == "removed") {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!devices_.empty()) devices_.pop_back();
      connected_ = false;
    }
    Fire("OnDeviceChanged", {{"change", kChangeLeft}},
         [](robot::IRobotEventHandler* h) { h->OnDeviceChanged(kChangeLeft, 0); });
  } else if (event == "arrived") {
    {
      std::lock_guard<std::mutex> hold(lock_);
      devices_.push_back(ReadDevice(e.contains("device") ? e["device"] : json::object()));
    }
    Fire("OnDeviceChanged", {{"change", kChangeArrived}},
         [](robot::IRobotEventHandler* h) { h->OnDeviceChanged(kChangeArrived, 0); });
  } else if (event == "state") {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!devices_.empty()) ReadBytes(e, "state", &devices_.back().state);
    }
    FireState();
  } else if (event == "error") {
    const int code = static_cast<int>(EntryInt(e, "code", 0));
    Fire("OnDeviceError", {{"code", code}}, [&](robot::IRobotEventHandler* h) { h->OnDeviceError(code); });
  }
}

}  // namespace zarn::standin
