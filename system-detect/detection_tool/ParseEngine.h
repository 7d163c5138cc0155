#pragma once
// The detection program's command engine: turns host "util" requests and
// texts posted inside the program into commands, runs them one at a time in
// arrival order on its worker and sends each answer {"code", "type", "data"}:
// as the reply to the request's uuid, or as a notification for posted commands.
//
// Answers are written with non-ASCII characters escaped (\uXXXX), so the host
// link's ANSI-to-UTF-8 step leaves them as they are and every text reaches the
// host as the UTF-8 it was.
//
// Threads: OnUtilMessage runs on the host link's worker, PostRawCommand on any
// thread; the engine's worker (an IThread with COM) runs Execute, GetResult and
// the sending. The queue lock guards the queue, the worker handle and the
// stopped flag; it is never held while a command runs.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceUtil/MessageContent.h"
#include "Util/IThread.h"
#include "system-detect/detection_tool/CommandRegistry.h"

namespace zarn {
class CMessageHandling;
}

namespace zarn::detect {

class ParseEngine {
 public:
  // Where answers go: (answer text, uuid or empty).
  using AnswerSink = std::function<void(const std::string& text, const std::string& uuid)>;
  // Reads an info object's "data" (the host link's reading); false when it cannot.
  using InfoReader = std::function<bool(const nlohmann::json& info, nlohmann::json& data)>;

  // The program's engine, answering through the host link.
  static ParseEngine& GetInstance();
  ParseEngine(AnswerSink sink, InfoReader reader);
  ~ParseEngine();
  ParseEngine(const ParseEngine&) = delete;
  ParseEngine& operator=(const ParseEngine&) = delete;

  // Starts the measuring side's sampling and the worker; once.
  void Start(DWORD sampling_period_ms);
  // Ends the worker after its current command; waiting commands are dropped
  // unanswered (each logged), and later ones are refused.
  void Stop();

  // The host link's handler of module "util": -2 when queued (answered later), 1 when refused.
  int OnUtilMessage(MessageContent* message);
  // Queues {"type": word, "data": request} (UTF-8); nothing when it is not a command.
  void PostRawCommand(const std::string& text);
  // False (the command dropped, with a log line) once the engine has stopped.
  bool Enqueue(std::unique_ptr<IMessageBase> command);

  static bool ParseJson(const std::string& text, nlohmann::json& out);
  // The answer text of a command that has run.
  static std::string AnswerText(IMessageBase& command, bool ok);

 private:
  static void CALLBACK WorkerLoop(UINT_PTR self);
  void RunQueued();
  int Refuse(const std::string& log_text);

  AnswerSink sink_;
  InfoReader reader_;
  CommandRegistry registry_;
  std::mutex queue_mutex_;
  std::unique_ptr<IThread> worker_;  // handed over and taken away under queue_mutex_
  std::deque<std::unique_ptr<IMessageBase>> queue_;
  bool stopped_ = false;
  bool started_ = false;
};

}  // namespace zarn::detect
