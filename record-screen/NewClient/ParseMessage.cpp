/*
 * Connects the screen recorder to its host over a named pipe and turns the host's JSON requests
 * into calls to one command handler. Start reads four environment variables into settings_ and
 * only then opens the pipe. The pipe reader hands each frame to QueueFrame, which appends it to
 * in_queue_ and bumps wake_count_. The worker thread, started by the constructor, drains that
 * queue through HandleFrame: it decodes the envelope, checks the sender, runs the handler and
 * posts the reply to the sender. Hello exchanges are answered on the reader thread in OnPipeHello.
 */
#include "record-screen/NewClient/ParseMessage.h"

#include <nlohmann/json.hpp>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/MessageHandling.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"

namespace zarn::recscreen {
namespace {

// Message types written into outgoing JSON: 2 marks a reply from BuildReply, 3 a notification from
// SendNotify.
constexpr int kTypeResponse = 2;
constexpr int kTypeNotify = 3;
constexpr int kStatusDone = 0;
constexpr int kStatusFailed = 1;
constexpr DWORD kEnvBuffer = 4096;

}  // namespace

ParseMessage& ParseMessage::Instance() {
  static ParseMessage instance;
  return instance;
}

ParseMessage::ParseMessage() {
  settings_.own_name = kOwnServiceName;
  // The worker starts here, before Start. It blocks on wake_cv_ until a frame or EndCommands bumps
  // wake_count_.
  worker_.Start([this] { WorkerLoop(); }, L"recscreen-link");
}

ParseMessage::~ParseMessage() { Shutdown(); }

void ParseMessage::SetCommandHandler(CommandCallback handler, void* context) {
  handler_ctx_ = context;
  handler_ = handler;
}

void ParseMessage::EndCommands() {
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    stop_ = true;
    // Bumping the counter makes the worker's wait predicate true, so an idle worker wakes and then
    // sees stop_.
    ++wake_count_;
  }
  wake_cv_.notify_all();
}

void ParseMessage::StopCommands() {
  std::call_once(stop_commands_once_, [this] {
    EndCommands();
    // call_once makes a concurrent second caller wait until the first has joined, then return
    // without joining again.
    worker_.Join();
  });
}

void ParseMessage::Shutdown() {
  std::call_once(shutdown_once_, [this] {
    // The worker is joined before Close, so no reply from HandleFrame can be posted after the pipe
    // closes.
    StopCommands();
    Close();
  });
}

void ParseMessage::ReadEnvironment() {
  struct Var {
    const char* name;
    std::string* target;
    const char* missing;
  } vars[] = {{"zarn-pipe-name", &settings_.pipe_name, "pipe name is nil"},
              {"zarn-device-id", &settings_.device_id, "device id is nil"},
              {"zarn-temp-dir", &settings_.temp_dir, "logs dir is nil"},
              {"zarn-current-dir", &settings_.current_dir, "current dir is nil"}};
  for (const Var& v : vars) {
    char buffer[kEnvBuffer] = {};
    DWORD n = GetEnvironmentVariableA(v.name, buffer, kEnvBuffer);
    // GetEnvironmentVariableA returns 0 for a missing variable. When the buffer is too small it
    // returns the needed size with the null, so a 5000-character value gives 5001. In either case
    // the setting keeps its earlier value.
    if (n == 0 || n >= kEnvBuffer) {
      ZARN_LOG(LogLevel::Warn) << v.missing;
      continue;
    }
    *v.target = buffer;
  }
}

bool ParseMessage::Start() {
  ReadEnvironment();
  return ConnectPipe();
}

bool ParseMessage::ConnectPipe() {
  // The callbacks are registered before the pipe-name check, so they are in place even when this
  // returns false.
  Init(settings_.own_name, "[]");
  SetErrorCallback(&ParseMessage::OnPipeError, this);
  SetFrameCallback(&ParseMessage::OnPipeFrame, this);
  SetHelloCallback(&ParseMessage::OnPipeHello, this);
  if (settings_.pipe_name.empty()) return false;
  if (!Open(Utf8ToAnsiString(settings_.pipe_name), kOpenTimeoutMs)) return false;
  NamePipeClient::Start();
  return true;
}

std::string ParseMessage::GetDir(const char* sub, bool own_name_last) {
  // Without a temp folder, the program's own folder is used, converted from UTF-8 to the ANSI code
  // page.
  std::string base = settings_.temp_dir.empty() ? Utf8ToAnsiString(GetExeDirUtf8()) : settings_.temp_dir;
  return MakeServiceDir(base, settings_.own_name, sub, own_name_last);
}

void ParseMessage::OnPipeError(int code, const char* message, const char* data, void*) {
  ZARN_LOG(LogLevel::Info) << "pipe: " << message << " (" << code << ") " << data;
}

void ParseMessage::OnPipeFrame(const ReceivedFrame* frame, void* context) {
  static_cast<ParseMessage*>(context)->QueueFrame(*frame);
}

std::string ParseMessage::BuildHelloAnswer(const HelloRecord& own) {
  nlohmann::json answer = {{"Features", own.features}, {"Name", own.name}, {"Pid", static_cast<uint32_t>(own.pid)}};
  return CompactJson(answer);
}

PipeFrame* ParseMessage::OnPipeHello(PipeFrame* answer, const ReceivedFrame* frame, const HelloRecord* own,
                                     HelloRecord* peer, void*) {
  // Parsing without exceptions yields a discarded value on bad text, which fails is_object, so the
  // answer goes back unfilled.
  nlohmann::json hello = nlohmann::json::parse(frame->PayloadText(), nullptr, false);
  if (!hello.is_object()) return answer;
  auto pid = hello.find("Pid");
  if (pid == hello.end() || !pid->is_number_integer()) return answer;
  // Pid is stored before Name is checked, so an integer Pid with no string Name leaves peer->pid
  // set while the answer stays unfilled.
  peer->pid = pid->get<int32_t>();
  auto name = hello.find("Name");
  if (name == hello.end() || !name->is_string()) return answer;
  peer->name = name->get<std::string>();
  if (hello.contains("Features")) peer->features = CompactJson(hello["Features"]);
  answer->dst = peer->name;
  answer->type = kKindHello;
  answer->data = BuildHelloAnswer(*own);
  return answer;
}

void ParseMessage::QueueFrame(const ReceivedFrame& frame) {
  {
    std::lock_guard<std::mutex> lock(in_mutex_);
    in_queue_.push_back(frame);
  }
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    ++wake_count_;
  }
  wake_cv_.notify_all();
}

// wake_count_ counts wakes, not frames. One wake drains the whole queue, so later wakes may find
// it empty and go straight back to waiting.
void ParseMessage::WorkerLoop() {
  while (!stop_) {
    {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      wake_cv_.wait(lock, [this] { return wake_count_ > 0; });
      --wake_count_;
    }
    for (;;) {
      if (stop_) return;
      ReceivedFrame frame;
      {
        std::lock_guard<std::mutex> lock(in_mutex_);
        if (in_queue_.empty()) break;
        // The frame leaves the queue under in_mutex_ and is handled outside it, so QueueFrame
        // never waits on a running command.
        frame = std::move(in_queue_.front());
        in_queue_.pop_front();
      }
      HandleFrame(frame);
    }
  }
}

bool ParseMessage::IsHostService(const std::string& name) const {
  return name == settings_.webapp_name || name == settings_.master_name;
}

void ParseMessage::HandleFrame(const ReceivedFrame& frame) {
  if (frame.kind() == kKindLinkLost) {
    EndCommands();
    PostMessageA(window_, WM_QUIT, 0, 0);
    return;
  }
  if (frame.kind() != kKindJson) return;
  try {
    std::string text = frame.PayloadText();
    Envelope envelope;
    if (!DecodeEnvelope(text, &envelope)) return;
    // The sender check comes after decoding, so requests from other services are still logged in
    // full by DecodeEnvelope.
    if (!IsHostService(frame.src)) {
      ZARN_LOG(LogLevel::Info) << "ignored a request from an unknown service: " << frame.src;
      return;
    }
    std::string answer;
    // Without a handler the request is still answered, with status 1 and an empty info.
    bool ok = handler_ ? handler_(envelope.command, &answer, handler_ctx_) : false;
    PostFrame(
        PipeFrame::Make(frame.src, kKindJson, BuildReply(frame.version(), envelope.uuid, ok, envelope.action, answer)));
  } catch (const std::exception&) {
    ZARN_LOG(LogLevel::Warn) << "json Key Abnormal--uuid is nil";
  }
}

bool ParseMessage::DecodeEnvelope(const std::string& text, Envelope* out) {
  ZARN_LOG(LogLevel::Info) << text;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    ZARN_LOG(LogLevel::Info) << "NMessageDecodePayload failed!";
    return false;
  }
  out->uuid = ReadJsonString(j, "uuid");
  if (out->uuid.empty()) {
    out->reason = "json Key Abnormal--uuid is nil";
    return false;
  }
  // Only a "type" that ReadJsonInt reads as -1 is rejected; its value is not checked otherwise.
  if (ReadJsonInt(j, "type") == -1) {
    out->reason = "json Key Abnormal--type";
    return false;
  }
  out->action = ReadJsonString(j, "action");
  out->command.clear();
  if (j.is_object()) {
    auto info = j.find("info");
    // Only info.data is passed on, as compact text: {"info":{"data":{"a":1}}} gives the command
    // {"a":1}. A missing info or data leaves it empty.
    if (info != j.end() && info->is_object() && info->contains("data")) out->command = CompactJson((*info)["data"]);
  }
  return true;
}

std::string ParseMessage::BuildReply(unsigned version, const std::string& uuid, bool ok, const std::string& action,
                                     const std::string& answer) {
  // info goes in as a JSON string, so a handler answer {"x":1} is sent as the string "{\"x\":1}",
  // not as an object.
  nlohmann::json reply = {{"version", version}, {"type", kTypeResponse},
                          {"uuid", uuid},       {"status", ok ? kStatusDone : kStatusFailed},
                          {"action", action},   {"info", answer}};
  return CompactJson(reply);
}

void ParseMessage::SendNotify(const std::string& text) {
  // Unlike replies, the version here is the text "1.0.0", the uuid is a fresh GUID, and there is
  // no action or status.
  nlohmann::json notify = {
      {"version", "1.0.0"}, {"type", kTypeNotify}, {"uuid", CMessageHandling::NewGuidString()}, {"info", text}};
  PostFrame(PipeFrame::Make(settings_.webapp_name, kKindJson, CompactJson(notify)));
}

}  // namespace zarn::recscreen
