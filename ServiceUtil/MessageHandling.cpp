#include "ServiceUtil/MessageHandling.h"

#include <objbase.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/LinkLog.h"
#include "ServiceUtil/TextConvert.h"

namespace zarn {
namespace {

std::mutex g_config_mutex;
std::unique_ptr<HostLinkPolicy> g_configured;
bool g_instance_made = false;

HostLinkPolicy TakeConfiguredPolicy() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_instance_made = true;
  return g_configured ? *g_configured : HostLinkPolicy::VideoCall();
}

DWORD ReadProcessEnvironment(const char* name, char* buffer, DWORD size) {
  return GetEnvironmentVariableA(name, buffer, size);
}

}  // namespace

bool CMessageHandling::Configure(HostLinkPolicy policy) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  if (g_instance_made) return false;
  g_configured = std::make_unique<HostLinkPolicy>(std::move(policy));
  return true;
}

CMessageHandling& CMessageHandling::GetInstance() {
  static CMessageHandling instance(TakeConfiguredPolicy());
  return instance;
}

CMessageHandling::CMessageHandling(HostLinkPolicy policy) : CMessageHandling(policy, ReadEnvironment(policy)) {}

CMessageHandling::CMessageHandling(HostLinkPolicy policy, ServiceSettings settings)
    : policy_(std::move(policy)), settings_(std::move(settings)) {
  settings_.own_name = policy_.own_name;
  Start();
}

CMessageHandling::~CMessageHandling() {
  ClearOnExit();
  if (worker_) worker_->Stop();
  pipe_.Stop();
}

ServiceSettings CMessageHandling::ReadEnvironment(const HostLinkPolicy& policy, const EnvReader& reader) {
  struct Variable {
    const char* name;
    std::string ServiceSettings::*field;
    std::string missing_text;
  };
  const Variable variables[] = {
      {"zarn-pipe-name", &ServiceSettings::pipe_name, "pipe name is nil"},
      {"zarn-device-id", &ServiceSettings::device_id, "device id is nil"},
      {"zarn-temp-dir", &ServiceSettings::temp_dir, policy.missing_temp_dir_text},
      {"zarn-current-dir", &ServiceSettings::current_dir, "current dir is nil"},
  };
  const EnvReader& read = reader ? reader : EnvReader(ReadProcessEnvironment);
  ServiceSettings s;
  s.own_name = policy.own_name;
  std::vector<char> buffer(4096);
  for (const Variable& v : variables) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    DWORD n = read(v.name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      ZARN_LINK_LOG(LogLevel::Warn, v.missing_text);
    } else if (n < buffer.size()) {
      s.*v.field = std::string(buffer.data(), n);
    }
    // A value too long for the buffer leaves the setting empty.
  }
  return s;
}

void CMessageHandling::Start() {
  worker_ = std::make_unique<CThreads>([this] { DrainInQueue(); }, policy_.com_on_worker);
  pipe_.SetHelloInfo(policy_.own_name, "[]");
  pipe_.SetErrorCallback(
      [this](int code, const std::string& reason, const std::string& detail) { OnPipeError(code, reason, detail); });
  pipe_.SetFrameCallback([this](ProtoFrame& frame, bool closed) { OnFrame(frame, closed); });
  if (settings_.pipe_name.empty()) return;
  if (pipe_.Open(Utf8ToWide(settings_.pipe_name), kOpenTimeoutMs)) pipe_.Start();
  if (policy_.after_start) policy_.after_start(settings_);
}

void CMessageHandling::OnPipeError(int code, const std::string& reason, const std::string& detail) {
  ZARN_LINK_LOG(LogLevel::Error, "err[" << code << "] reason [" << reason << "] data [" << detail << "]");
}

// ---- incoming -----------------------------------------------------------

void CMessageHandling::OnFrame(ProtoFrame& frame, bool closed) {
  if (closed) {
    QueueStopOnPipeLoss();
    return;
  }
  if (frame.type != kFrameJson) return;
  ZARN_LINK_LOG(LogLevel::Debug, "Receive:" << frame.src << " " << CompactJson(frame.json));
  auto message = std::make_unique<MessageContent>();
  bool ok;
  if (frame.src == settings_.webapp_name)
    ok = ParseWebAppMessage(frame.json, *message);
  else if (frame.src == settings_.master_name)
    ok = ParseMasterMessage(frame.json, *message);
  else
    return;  // other senders are not ours to serve
  if (ok) Enqueue(std::move(message));
}

bool CMessageHandling::ReadUuidAndType(const nlohmann::json& json, MessageContent& m) {
  m.uuid = ReadJsonString(json, "uuid");
  if (m.uuid.empty()) {
    ZARN_LINK_LOG(LogLevel::Warn, "Json Key Abnormal--uuid is nil" << CompactJson(json));
    return false;
  }
  m.type = ReadJsonInt(json, "type");
  if (m.type == -1) {
    ZARN_LINK_LOG(LogLevel::Warn, "Json Key Abnormal--type" << CompactJson(json));
    return false;
  }
  return true;
}

bool CMessageHandling::ParseWebAppMessage(const nlohmann::json& json, MessageContent& m) {
  if (!ReadUuidAndType(json, m)) return false;
  ReadJsonObjectText(m.info, json, "info");
  m.module = ReadJsonString(json, "module");
  m.action = ReadJsonString(json, "action");
  m.raw = CompactJson(json);
  return true;
}

bool CMessageHandling::ParseMasterMessage(const nlohmann::json& json, MessageContent& m) {
  m.module = ReadJsonString(json, "module");
  m.sender = settings_.master_name;
  if (!ReadUuidAndType(json, m)) return false;
  m.action = ReadJsonString(json, "action");
  m.raw = CompactJson(json);
  return true;
}

void CMessageHandling::Enqueue(MessagePtr message) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    in_queue_.push_back(std::move(message));
  }
  worker_->Notify();
}

void CMessageHandling::QueueStopOnPipeLoss() {
  auto make = [this](const char* action, const char* raw) {
    auto m = std::make_unique<MessageContent>();
    m->type = kMessageNotification;
    m->module = "window";
    m->action = action;
    m->raw = raw;
    m->sender = settings_.webapp_name;
    return m;
  };
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (policy_.stop_before_exit_on_pipe_loss) in_queue_.push_back(make("stop", "pipe disconnect,stop capture"));
    in_queue_.push_back(make("exit", "pipe disconnect,exit app"));
  }
  worker_->Notify();
}

// ---- the worker ---------------------------------------------------------

// Takes the first message out while it is handled; a message that is not
// ready (-1) goes back to the front and waits for the next wake-up, unless an
// "exit" cleared the queue meanwhile.
void CMessageHandling::DrainInQueue() {
  for (;;) {
    MessagePtr message;
    uint64_t clears;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (in_queue_.empty()) return;
      message = std::move(in_queue_.front());
      in_queue_.pop_front();
      clears = clear_count_;
    }
    int result = Handle(message.get());
    if (result == kHandlerNotReady) {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (clears == clear_count_) in_queue_.push_front(std::move(message));
      return;
    }
  }
}

int CMessageHandling::Handle(MessageContent* m) {
  switch (m->type) {
    case kMessageRequest: {
      AddPending(*m);
      int result = DispatchByModule(m);
      if (result >= 0) Reply(m->uuid, std::string(), result);
      return result;
    }
    case kMessageResponse: ZARN_LINK_LOG(LogLevel::Info, m->sender << " " << m->raw); return 0;
    case kMessageNotification: return DispatchByModule(m);
    default: return 0;
  }
}

int CMessageHandling::DispatchByModule(MessageContent* m) {
  if (m->action == "exit" && hold_sender_at_exit_) pipe_.HoldSenderForTest();
  int result;
  bool held = false;  // its window or handler is not there yet
  if (m->module == "window") {
    result = SendToWindow(m, &held);
  } else if (m->module == "process") {
    if (m->action == "exit" || policy_.process_any_action_to_window) {
      result = SendToWindow(m, &held);
    } else {
      // Nothing serves it: answer at once rather than hold the queue.
      ZARN_LINK_LOG(LogLevel::Info, "Json Key Abnormal--action is undefined");
      result = kStatusFailed;
    }
  } else if (const ModuleRoute* route = policy_.FindRoute(m->module)) {
    if (route->slot >= 1 && route->slot <= kSlotCount) {
      MessageHandler handler;
      {
        std::lock_guard<std::mutex> lock(slots_mutex_);
        handler = slots_[route->slot - 1];
      }
      held = !handler;
      result = handler ? CallHandler(handler, m) : kHandlerNotReady;
    } else {
      result = route->direct ? CallHandler(route->direct, m) : kStatusFailed;
    }
  } else {
    ZARN_LINK_LOG(LogLevel::Info, "Json Key Abnormal--module is undefined");
    result = kStatusFailed;
  }
  // An "exit" still waiting for its window stays queued; clearing now would lose it.
  if (m->action == "exit" && !held) ClearOnExit();
  return result;
}

int CMessageHandling::SendToWindow(MessageContent* m, bool* held) {
  HWND window = window_.load();
  *held = window == nullptr;
  if (!window) return kHandlerNotReady;
  in_flight_ = m;
  int result = static_cast<int>(SendMessageA(window, kHostMessage, reinterpret_cast<WPARAM>(m), 0));
  in_flight_ = nullptr;
  return result;
}

int CMessageHandling::CallHandler(const MessageHandler& handler, MessageContent* m) {
  try {
    return handler(m);
  } catch (const std::exception& e) {
    ZARN_LINK_LOG(LogLevel::Error, "handler failed:" << m->module << " " << m->action << " " << e.what());
  } catch (...) {
    ZARN_LINK_LOG(LogLevel::Error, "handler failed:" << m->module << " " << m->action);
  }
  return kStatusFailed;
}

void CMessageHandling::AddPending(const MessageContent& request) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  if (pending_.count(request.uuid)) return;
  auto record = std::make_unique<MessageContent>();
  record->sender = request.sender;
  record->version = request.version;
  record->uuid = request.uuid;
  record->action = request.action;
  record->type = kMessageResponse;
  pending_.emplace(request.uuid, std::move(record));
}

void CMessageHandling::ClearOnExit() {
  std::deque<MessagePtr> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    dropped.swap(in_queue_);
    ++clear_count_;
  }
  std::map<std::string, MessagePtr> dropped_pending;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    dropped_pending.swap(pending_);
  }
  window_ = nullptr;
  std::lock_guard<std::mutex> lock(slots_mutex_);
  for (MessageHandler& slot : slots_) slot = nullptr;
}

void CMessageHandling::SetWindow(HWND window) {
  window_ = window;
  worker_->Notify();
}

void CMessageHandling::SetHandler(int slot, MessageHandler handler) {
  if (slot < 1 || slot > kSlotCount) return;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    slots_[slot - 1] = std::move(handler);
  }
  worker_->Notify();
}

// ---- outgoing -----------------------------------------------------------

void CMessageHandling::Reply(const std::string& uuid, const std::string& info, int status) {
  if (uuid.empty()) return;
  MessagePtr record;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    auto it = pending_.find(uuid);
    if (it == pending_.end()) return;
    record = std::move(it->second);
    pending_.erase(it);
  }
  nlohmann::json reply = {{"version", record->version}, {"type", record->type},     {"uuid", uuid},
                          {"status", status},           {"action", record->action}, {"info", AnsiToUtf8String(info)}};
  Send(reply, record->sender);
}

void CMessageHandling::SendNotify(const std::string& info) {
  nlohmann::json notify = {{"version", "1.0.0"},
                           {"type", kMessageNotification},
                           {"uuid", NewGuidString()},
                           {"info", AnsiToUtf8String(info)}};
  Send(notify, settings_.webapp_name);
}

bool CMessageHandling::Send(const nlohmann::json& value, const std::string& destination) {
  if (settings_.pipe_name.empty()) {
    if (!unsent_logged_.exchange(true)) ZARN_LINK_LOG(LogLevel::Warn, "no pipe: frames to the host are dropped");
    return true;
  }
  std::string text = CompactJson(value);
  if (policy_.log_send_data) ZARN_LINK_LOG(LogLevel::Debug, "SendData:" << destination << " " << text);
  pipe_.PostFrame(OutgoingFrame::Make(destination, kFrameJson, std::move(text)));
  return true;
}

// ---- folders, GUIDs, command info ---------------------------------------

std::string CMessageHandling::BaseDir() {
  if (!settings_.temp_dir.empty()) return settings_.temp_dir;
  return Utf8ToAnsiString(GetExeDirUtf8());
}

std::string CMessageHandling::GetPath(const std::string& sub) {
  std::string path = BaseDir() + sub;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

std::string CMessageHandling::GetDir(const char* sub, bool own_name_last) {
  return MakeServiceDir(BaseDir(), settings_.own_name, sub, own_name_last);
}

std::string CMessageHandling::NewGuidString() {
  GUID g;
  if (FAILED(CoCreateGuid(&g))) return std::string();
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

bool CMessageHandling::ParseCommandInfo(WindowCommandInfo& target, const nlohmann::json& info) const {
  if (info.is_null()) return true;
  try {
    if (!info.is_object()) throw std::invalid_argument("info is not an object");
    if (policy_.command_info == CommandInfoReading::kVideoCall) {
      target.type = ReadJsonString(info, "type");
      target.data_int = ReadJsonInt(info, "data");
      if (target.data_int != -1) return true;
      target.data_text = ReadJsonString(info, "data");
      if (target.data_text.empty() || LooksLikeJsonObject(target.data_text)) ReadJsonObject(target.data, info, "data");
      return true;
    }
    const nlohmann::json& type = info.contains("type") ? info.at("type") : nlohmann::json();
    if (type.is_number())
      target.type_int = type.get<int>();
    else
      target.type = ReadJsonString(info, "type");
    const nlohmann::json& data = info.contains("data") ? info.at("data") : nlohmann::json();
    if (data.is_number()) {
      target.data_int = data.get<int>();
      return true;
    }
    target.data_text = ReadJsonString(info, "data");
    if ((target.data_text.empty() || LooksLikeJsonObject(target.data_text)) && (data.is_object() || data.is_array()))
      target.data = data;
    return true;
  } catch (const std::exception& e) {
    ZARN_LINK_LOG(LogLevel::Info, "info json err:" << e.what());
    return policy_.command_info == CommandInfoReading::kLenient;
  }
}

}  // namespace zarn
