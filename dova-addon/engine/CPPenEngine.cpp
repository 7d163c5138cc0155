#include "dova-addon/engine/CPPenEngine.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "dova-addon/engine/PenModelName.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::dova {

using nlohmann::json;

namespace {

constexpr int kChangeArrived = 0;
constexpr int kChangeLeft = 1;
constexpr DWORD kDongleCloseWaitMs = 300;

bool Present(const json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && !it->is_null();
}

int32_t ValueOf(const void* payload) {
  int32_t v = 0;
  std::memcpy(&v, payload, sizeof(v));
  return v;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

CPPenEngine::CPPenEngine(CPPenToJSEngine& events) : events_(events), tasks_(utils::TaskThread::kDrain) {
  tasks_.Start();
  handler_ = std::make_unique<DOvaInterface>();
  // The callback exists before the SDK can call the receiver.
  handler_->SetEventCallback([this](int code, const void* payload, int size) { OnRobotCmd(code, payload, size); });
  sdk_ = std::make_unique<RobotSdk>(handler_.get());
}

CPPenEngine::~CPPenEngine() {
  tasks_.Stop();
  // A callback during the release would call the SDK again, and a lazily
  // made SDK would come back to life: the engine stops taking them first.
  handler_->Stop();
  // Releasing the SDK ends its callbacks; only then does the receiver go.
  sdk_.reset();
  handler_.reset();
}

void CPPenEngine::PostTask(std::function<void()> task) {
  tasks_.Post([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      ZLOG(Warn) << "pen task failed: " << e.what();
    }
  });
}

void CPPenEngine::HoldRecord(const DeviceRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  record_ = record;
  top_offset_ = record.model == kModelTopOffset ? kTopOffsetModel32 : 0;
}

void CPPenEngine::OpenRobot() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    open_requested_ = true;
  }
  bool connected = false;
  const int count = sdk_->GetDeviceCount();
  if (count > 0) {
    const DeviceRecord record = sdk_->GetDeviceInfo(count - 1);
    DeviceRecord held;
    {
      std::lock_guard<std::mutex> hold(lock_);
      opened_ = true;
      held = record_;
    }
    const uint32_t previous = held.model;
    // The pen's information event can come as soon as it is open: it names the
    // model of this record, not the one held before.
    HoldRecord(record);
    connected = sdk_->IsConnected() || sdk_->Connect(record);
    if (!connected) HoldRecord(held);
    if (connected) {
      if (record.model == kModelAltMode) {
        sdk_->SetReportFlag(0);
        sdk_->EnableAltMode();
        SetCanvas(record);
      } else {
        SetCanvas(record);
        sdk_->SetReportFlag(1);
      }
      if (record.model != previous) {
        ZLOG(Info) << "ppeninfo    clear upgrade info.";
        {
          std::lock_guard<std::mutex> hold(lock_);
          upgrade_.state = 0;
          upgrade_.confirmed = 0;
        }
        HoldRecord(sdk_->GetDeviceInfo(count - 1));
      }
    }
  }
  if (!connected) {
    events_.SendDeviceState();
    std::lock_guard<std::mutex> hold(lock_);
    info_sent_ = false;
  }
  ZLOG(Info) << "ppeninfo    deviceCount: deviceCount =" << (connected ? 1 : 0);
}

void CPPenEngine::SetCanvas(const DeviceRecord& record) {
  sdk_->SendCommand(kCommandQueryState);
  int width, height;
  {
    std::lock_guard<std::mutex> hold(lock_);
    width = canvas_width_;
    height = canvas_height_;
  }
  sdk_->SetDrawArea(width, height);
  HoldRecord(record);
  ZLOG(Info) << "ppeninfo    ppendev"
             << json{{"Height", sdk_->GetDeviceHeight()}, {"Width", sdk_->GetDeviceWidth()}}.dump();
}

void CPPenEngine::CloseRobot() {
  uint32_t model;
  {
    std::lock_guard<std::mutex> hold(lock_);
    open_requested_ = false;
    model = record_.model;
  }
  if (model == kModelDongle) {
    sdk_->SendCommand(kCommandDongleClose);
    {
      std::lock_guard<std::mutex> hold(lock_);
      opened_ = false;
    }
    Sleep(kDongleCloseWaitMs);
  }
  if (sdk_->IsConnected()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      opened_ = false;
    }
    sdk_->Disconnect();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    record_.model = 0;
    event_mode_ = 0;
  }
  ZLOG(Info) << "ppeninfo    stop dova";
}

void CPPenEngine::RecvInfoFromNodeJs(const json& request) {
  try {
    if (!request.is_object()) return;
    if (Present(request, "setcanvas")) {
      PostTask([this, request] { SetEventMode(request); });
    } else if (Present(request, "upgrade")) {
      PostTask([this, request] { OnUpgradeCommand(request); });
    } else if (Present(request, "boardModel")) {
      const eDeviceMode mode = request["boardModel"] == true ? kHandMode : kMouseMode;
      PostTask([this, mode] { SetBoardMode(mode); });
    } else if (Present(request, "nodeStatus")) {
      if (request["nodeStatus"] == true) PostTask([this, request] { QueryNodeStatus(request); });
    }
  } catch (const std::exception& e) {
    ZLOG(Warn) << "RecvInfoFromNodeJs exception. " << e.what();
  } catch (...) {
    ZLOG(Warn) << "RecvInfoFromNodeJs exception. ";
  }
}

void CPPenEngine::SetEventMode(const json& request) {
  const json& c = request.at("setcanvas");
  if (c.contains("w")) {
    const int mode = c.at("eventMode").get<int>();
    const int width = c.at("w").get<int>();
    {
      std::lock_guard<std::mutex> hold(lock_);
      event_mode_ = mode;
      canvas_x_ = 0;
      canvas_y_ = 0;
    }
    // Only a connected pen has a size to scale by; a zero size would divide by zero.
    const int device_width = sdk_->GetDeviceWidth();
    if (width <= 0 || device_width <= 0 || !sdk_->IsConnected()) return;
    const int height = static_cast<int>(static_cast<int64_t>(width) * sdk_->GetDeviceHeight() / device_width);
    {
      std::lock_guard<std::mutex> hold(lock_);
      canvas_width_ = width;
      canvas_height_ = height;
    }
    sdk_->SetDrawArea(width, height);
  } else if (c.contains("eventMode") && c["eventMode"] == 0) {
    std::lock_guard<std::mutex> hold(lock_);
    canvas_height_ = 0;
  }
}

void CPPenEngine::QueryNodeStatus(const json& request) {
  if (Present(request, "nodeStatus") && request["nodeStatus"] == true) sdk_->SendCommand(kCommandQueryState);
}

void CPPenEngine::SetBoardMode(eDeviceMode mode) { sdk_->SetBoardMode(mode); }

void CPPenEngine::OnRobotCmd(int code, const void* payload, int size) {
  if (code == kCmdDeviceReboot) {
    ZLOG(Info) << "ppeninfo     device is reboot.";
    OnDeviceReboot();
    return;
  }
  if (!payload) return;
  const auto* bytes = static_cast<const uint8_t*>(payload);
  const bool has_value = size >= 4;
  switch (code) {
    case kCmdDeviceState:
      if (size >= robot::kDeviceStateSize) OnDeviceState(bytes);
      break;
    case kCmdDeviceError:
      if (has_value) events_.SendDevError(ValueOf(payload));
      break;
    case kCmdUpgradeProgress:
      if (has_value) events_.SendUpgradeProgress(ValueOf(payload));
      break;
    case kCmdUpgradeResult:
      if (has_value) events_.SendUpgradeResult(ValueOf(payload));
      break;
    case kCmdDeviceInfo:
      if (size >= robot::kDeviceInfoSize) OnDeviceInfo(bytes);
      break;
    case kCmdDeviceChanged:
      if (size >= 8) OnDeviceChanged(bytes);
      break;
    case kCmdRawPoint: OnPoints(payload, size, false); break;
    case kCmdKey:
      if (has_value) events_.SendKeyEvent(ValueOf(payload));
      break;
    case kCmdPenPoint: OnPoints(payload, size, true); break;
    case kCmdDeviceMode:
      if (has_value) events_.SendDeviceModel(ValueOf(payload));
      break;
    default: break;
  }
}

void CPPenEngine::OnDeviceState(const uint8_t* payload) {
  uint8_t state[robot::kDeviceStateSize];
  std::memcpy(state, payload, sizeof(state));
  FlashPlan plan;
  {
    // Checked and claimed in one step: a confirmation on the task thread
    // cannot claim the other part in between.
    std::lock_guard<std::mutex> hold(lock_);
    device_state_ = state[0];
    if (device_state_ == kStateUpgradable && upgrade_.running == 0 && opened_) plan = ClaimNextPartLocked();
  }
  if (plan.pending) UpgradeFirmware(plan);
  events_.SendNodeStatus(state);
}

void CPPenEngine::OnDeviceInfo(const uint8_t* payload) {
  std::array<uint8_t, robot::kDeviceInfoSize> block;
  std::memcpy(block.data(), payload, block.size());
  bool send, requested;
  uint32_t model;
  {
    std::lock_guard<std::mutex> hold(lock_);
    info_ = block;
    send = !info_sent_;
    info_sent_ = true;
    requested = open_requested_;
    model = record_.model;
  }
  if (send) {
    events_.SendDeviceInfo(block.data(), PenModelName(model), sdk_->IsConnected());
    events_.SendFirmwareInfo(block.data(), model);
  }
  if (requested) PostTask([this] { OpenRobot(); });
}

void CPPenEngine::OnDeviceChanged(const uint8_t* payload) {
  int32_t record[2];
  std::memcpy(record, payload, sizeof(record));
  const int change = record[1];
  if (change == kChangeArrived) {
    PostTask([this] { OpenRobot(); });
  } else if (change == kChangeLeft) {
    bool requested;
    {
      std::lock_guard<std::mutex> hold(lock_);
      requested = open_requested_;
    }
    if (requested && !sdk_->IsConnected()) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (upgrade_.confirmed == 0 && upgrade_.ble_done == 0 && upgrade_.mcu_done == 0) ClearUpgradeInfo();
      }
      if (sdk_->GetDeviceCount() > 0) PostTask([this] { OpenRobot(); });
    }
    std::lock_guard<std::mutex> hold(lock_);
    info_sent_ = false;
  }
  events_.SendDevChange(record);
}

bool CPPenEngine::ConvertPoint(float x, float y, int mode, int device_width, int device_height, float* out_x,
                               float* out_y) {
  if (device_width <= 0 || device_height <= 0) return false;
  const float cx = static_cast<float>(canvas_x_);
  const float cy = static_cast<float>(canvas_y_);
  const float top = static_cast<float>(top_offset_);
  if (mode == 0) {
    if (y <= top) return false;
    *out_x = static_cast<float>(canvas_width_) / device_width * x + cx;
    *out_y = static_cast<float>(canvas_height_) / device_height * (y - top) + cy;
    return true;
  }
  if (mode == 1) {
    const float s = static_cast<float>(canvas_width_) / device_width;
    const float yy = y * s + cy;
    if (yy > cy + canvas_height_ || y <= top) return false;
    *out_x = x * s + cx;
    *out_y = yy;
    return true;
  }
  return false;
}

void CPPenEngine::OnPoints(const void* payload, int size, bool filtered) {
  PenPoint point;
  int device_width = 0, device_height = 0;
  if (filtered) {
    if (size < static_cast<int>(sizeof(PenPoint))) return;
    std::memcpy(&point, payload, sizeof(point));
  } else {
    if (size < robot::kRawPointSize) return;
    const auto* b = static_cast<const uint8_t*>(payload);
    point.status = b[0];
    point.x = Le16(b + 1);
    point.y = Le16(b + 3);
    point.pressure = Le16(b + 5);
    device_width = sdk_->GetDeviceWidth();
    device_height = sdk_->GetDeviceHeight();
  }
  float x, y;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (canvas_height_ <= 0) return;
    if (filtered) {
      x = canvas_x_ + point.x;
      y = canvas_y_ + point.y;
    } else if (!ConvertPoint(point.x, point.y, event_mode_ == 1 ? 1 : 0, device_width, device_height, &x, &y)) {
      return;  // outside the writing area: not a position
    }
    const float dx = x - canvas_x_;
    const float dy = y - canvas_y_;
    const bool moved = !have_last_ || dx != last_x_ || dy != last_y_ || std::isnan(dx) || std::isnan(dy);
    if (!moved && point.status != 0) return;
    have_last_ = true;
    last_x_ = dx;
    last_y_ = dy;
    x = dx;
    y = dy;
  }
  events_.SendPenStatus(point, x, y, filtered);
}

}  // namespace zarn::dova
