#pragma once
// The screen recorder's end of the host link, over its own pipe client. Unlike
// the shared host link there is no routing by "module" and no pending-reply
// map: every JSON frame from the host with a "uuid" and an integer "type" goes
// to the one command handler, and the reply {"version": the request frame's
// header byte 2, "type": 2, "uuid", "status": 0 or 1, "action", "info"} goes
// back to the frame's source. Only the host's two services are served.
//
// Threads: the pipe reader (OnPipeHello, QueueFrame), the worker (HandleFrame
// and the command handler, one frame at a time), the acknowledgement thread
// (SendNotify). The object is a process-wide singleton (Instance). At its end
// the program first stops the worker (StopCommands: no command runs after
// that), lets what it still has to say go out (Flush) and then closes the link
// (Shutdown, which also stops the worker when that was not done yet).
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ServiceUtil/ServiceSettings.h"
#include "Util/OwnedThread.h"
#include "record-screen/NewClient/NamePipeClient.h"

namespace zarn::recscreen {

constexpr char kOwnServiceName[] = "zarn-record-screen";

// The command handler: the command text, an answer text to fill, the context.
using CommandCallback = bool (*)(std::string& command, std::string* answer, void* context);

// What DecodeEnvelope takes out of a request.
struct Envelope {
  std::string uuid;
  std::string action;
  std::string command;  // "info"."data" as compact JSON, or empty
  std::string reason;   // why decoding failed
};

class ParseMessage : public NamePipeClient {
 public:
  static constexpr DWORD kOpenTimeoutMs = 30000;

  static ParseMessage& Instance();

  ParseMessage();
  ~ParseMessage() override;

  void SetWindow(HWND window) { window_ = window; }
  void SetCommandHandler(CommandCallback handler, void* context);
  // Reads the environment and connects; false without a pipe (the program then runs unlinked).
  bool Start();
  // A notification (type 3) carrying text to the web-app service.
  void SendNotify(const std::string& text);
  // The host link's folder rule over the temp folder (or the program's folder).
  std::string GetDir(const char* sub, bool own_name_last);
  // No command after the one being handled: the worker ends once it has
  // posted that command's reply, and commands still queued are dropped. From
  // any thread, the command handler included ("exit").
  void EndCommands();
  // EndCommands, then waits for the worker to end. Not from the worker itself.
  void StopCommands();
  // Stops the worker and the pipe client; once.
  void Shutdown();

  static bool DecodeEnvelope(const std::string& text, Envelope* out);
  static std::string BuildReply(unsigned version, const std::string& uuid, bool ok, const std::string& action,
                                const std::string& answer);
  // The hello answer: {"Features": features as a JSON string, "Name", "Pid"}.
  static std::string BuildHelloAnswer(const HelloRecord& own);

 private:
  static void OnPipeError(int code, const char* message, const char* data, void* context);
  static void OnPipeFrame(const ReceivedFrame* frame, void* context);
  static PipeFrame* OnPipeHello(PipeFrame* answer, const ReceivedFrame* frame, const HelloRecord* own,
                                HelloRecord* peer, void* context);

  void ReadEnvironment();
  bool ConnectPipe();
  void QueueFrame(const ReceivedFrame& frame);
  void WorkerLoop();
  void HandleFrame(const ReceivedFrame& frame);
  bool IsHostService(const std::string& name) const;

  ServiceSettings settings_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> stop_{false};
  CommandCallback handler_ = nullptr;
  void* handler_ctx_ = nullptr;

  std::mutex in_mutex_;
  std::list<ReceivedFrame> in_queue_;
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  int64_t wake_count_ = 0;  // under wake_mutex_
  OwnedThread worker_;
  std::once_flag stop_commands_once_;
  std::once_flag shutdown_once_;
};

}  // namespace zarn::recscreen
