/*
 * Turns host requests and texts posted inside the program into commands and runs them one at a
 * time. OnUtilMessage and PostRawCommand parse the JSON, create a command by its word, let it
 * parse its request and hand it to Enqueue. RunQueued takes commands in arrival order, executes
 * each outside the lock and passes the answer text to the sink with the command's uuid. The queue,
 * the worker pointer and stopped_ share queue_mutex_. A command enqueued before Start waits until
 * Start wakes the worker, and after Stop nothing more is queued or run.
 */
#include "system-detect/detection_tool/ParseEngine.h"

#include <exception>

#include "ServiceUtil/MessageHandling.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

constexpr int kRefused = 1;
constexpr int kCode200 = 200;
constexpr int kCode500 = 500;
constexpr int kStatusOk = 0;

}  // namespace

ParseEngine& ParseEngine::GetInstance() {
  static ParseEngine engine(
      [](const std::string& text, const std::string& uuid) {
        CMessageHandling& link = CMessageHandling::GetInstance();
        // Replies when the command carries a uuid and sends a notification otherwise.
        if (!uuid.empty())
          link.Reply(uuid, text, kStatusOk);
        else
          link.SendNotify(text);
      },
      [](const nlohmann::json& info, nlohmann::json& data) {
        WindowCommandInfo parsed;
        if (!CMessageHandling::GetInstance().ParseCommandInfo(parsed, info)) return false;
        data = parsed.data;
        return true;
      });
  return engine;
}

ParseEngine::ParseEngine(AnswerSink sink, InfoReader reader) : sink_(std::move(sink)), reader_(std::move(reader)) {}

ParseEngine::~ParseEngine() { Stop(); }

void ParseEngine::Start(DWORD sampling_period_ms) {
  if (started_) return;
  started_ = true;
  auto worker = std::make_unique<IThread>(true);
  // Sampling starts before the worker exists, so the measuring side is already running when the
  // first command executes.
  DetectServices::Measures().StartSampling(sampling_period_ms);
  worker->Start(&ParseEngine::WorkerLoop, reinterpret_cast<UINT_PTR>(this));
  // The host link may already be queueing: the worker is handed over under the
  // queue lock and woken for what waits.
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (stopped_) return;  // the worker is joined outside the lock
    worker_ = std::move(worker);
    worker_->Wake();
  }
}

void ParseEngine::Stop() {
  std::unique_ptr<IThread> worker;
  std::deque<std::unique_ptr<IMessageBase>> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopped_ = true;
    worker = std::move(worker_);
    dropped.swap(queue_);
  }
  for (const auto& command : dropped)
    ZLOG(Info) << "engine stopped, " << command->GetAckType() << " " << command->uuid() << " dropped unanswered";
  worker.reset();  // joins after the command it runs
}

int ParseEngine::Refuse(const std::string& log_text) {
  if (!log_text.empty()) ZLOG(Info) << log_text;
  return kRefused;
}

int ParseEngine::OnUtilMessage(MessageContent* message) {
  ZLOG(Info) << "msg:" << message->sender << " " << message->raw;
  try {
    std::unique_ptr<IMessageBase> command = registry_.Create(message->action);
    nlohmann::json info;
    // No info object at all reads as a null request.
    if (!message->info.empty() && !ParseJson(message->info, info)) return kRefused;
    nlohmann::json request;
    if (info.is_object() && info.contains("data")) {
      // An info object with a "data" key is read through the host link's reader; any other info is
      // taken as the request itself.
      if (!reader_(info, request)) return Refuse("Json Key Abnormal--info:" + message->info);
    } else {
      request = info;
    }
    // Only the checkfeature command accepts a null request; every other command is refused here,
    // before Parse.
    if (request.is_null() && command->GetAckType() != "checkfeatureAck") return kRefused;
    // Who asks is known before Parse: the web-app's requests are checked by it.
    command->SetOrigin(message->uuid, message->sender);
    if (!command->Parse(request)) return kRefused;
    // After the engine stopped the request is refused at once rather than never answered.
    if (!Enqueue(std::move(command))) return kRefused;
    // Tells the host link that the answer comes later, from the worker through the sink.
    return kHandlerRepliesLater;
  } catch (...) {
    // An exception from creating the command, reading the JSON or Parse refuses the request with a
    // log line.
    return Refuse("Parse Task Exception!");
  }
}

void ParseEngine::PostRawCommand(const std::string& text) {
  try {
    nlohmann::json posted;
    if (!ParseJson(text, posted) || !posted.is_object()) return;
    std::string type = posted.value("type", std::string());
    // Every posted text except a "callback" is logged, converted to the ANSI code page for the
    // log.
    if (type != "callback") ZLOG(Info) << utils::Utf8ToAnsi(text);
    std::unique_ptr<IMessageBase> command = registry_.Create(type);
    nlohmann::json data = posted.contains("data") ? posted["data"] : nlohmann::json();
    // A missing "data" gives a null request, which only checkfeature accepts. A failed Parse drops
    // the command without an answer.
    if (data.is_null() && command->GetAckType() != "checkfeatureAck") return;
    if (command->Parse(data)) Enqueue(std::move(command));
  } catch (...) {
    ZLOG(Info) << "Parse Task Exception!";
  }
}

bool ParseEngine::Enqueue(std::unique_ptr<IMessageBase> command) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (stopped_) {
    ZLOG(Info) << "engine stopped, " << command->GetAckType() << " " << command->uuid() << " refused";
    return false;
  }
  queue_.push_back(std::move(command));
  // Woken under the lock, so Stop cannot take the worker away meanwhile.
  if (worker_) worker_->Wake();
  return true;
}

bool ParseEngine::ParseJson(const std::string& text, nlohmann::json& out) {
  // Parses without exceptions: a syntax error gives a discarded value, which is logged and
  // reported as false, with out left as it was.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    ZLOG(Error) << "json parse failed:" << text;
    return false;
  }
  out = std::move(parsed);
  return true;
}

std::string ParseEngine::AnswerText(IMessageBase& command, bool ok) {
  nlohmann::json answer;
  answer["code"] = ok ? kCode200 : kCode500;
  answer["type"] = command.GetAckType();
  answer["data"] = command.GetResult();
  // Non-ASCII characters are escaped, and invalid UTF-8 in a result is replaced rather than
  // throwing.
  return answer.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void CALLBACK ParseEngine::WorkerLoop(UINT_PTR self) { reinterpret_cast<ParseEngine*>(self)->RunQueued(); }

void ParseEngine::RunQueued() {
  for (;;) {
    std::unique_ptr<IMessageBase> command;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      // The loop returns once the queue is empty and runs again when Enqueue or Start wakes the
      // worker; a stopped engine runs nothing more.
      if (stopped_ || queue_.empty()) return;
      command = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string text;
    try {
      bool ok = command->Execute();
      text = AnswerText(*command, ok);
    } catch (const std::exception& e) {
      // A command must not take the worker down; the host still gets its answer.
      ZLOG(Error) << "command failed:" << command->GetAckType() << " " << e.what();
      text = nlohmann::json{{"code", kCode500}, {"type", command->GetAckType()}, {"data", nullptr}}.dump();
    }
    // Sent outside the lock, so a slow sink does not hold up Enqueue.
    sink_(text, command->uuid());
  }
}

}  // namespace zarn::detect
