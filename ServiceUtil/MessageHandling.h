#pragma once
// The host link of a worker program: reads the host's settings from the
// environment, connects to the host's pipe, turns the host's JSON frames into
// messages and routes them by "module" to the main window (a synchronous
// WM_USER+1 with the message in wParam) or to the program's handlers; the
// handler's result decides the automatic reply. Sends replies and notifications,
// makes the program's folders, and turns a lost pipe into "stop"/"exit" messages
// for the window.
//
// One process-wide instance per program (GetInstance), shaped by the program's
// HostLinkPolicy (Configure). Tests and benchmarks make their own instances.
//
// Threads: the pipe reader (OnFrame: parsing, queueing), the worker (routing,
// handlers, automatic replies), the GUI thread (the window message, SetWindow,
// SetHandler) and any thread that replies or notifies. No lock of the link is
// held while a handler or the window runs.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceUtil/HostLinkPolicy.h"
#include "ServiceUtil/MessageContent.h"
#include "ServiceUtil/PipeClient.h"
#include "ServiceUtil/ServiceSettings.h"
#include "ServiceUtil/Threads.h"
#include "ServiceUtil/WindowCommandInfo.h"

namespace zarn {

class CMessageHandling {
 public:
  static constexpr UINT kHostMessage = WM_USER + 1;
  static constexpr DWORD kOpenTimeoutMs = 30000;
  static constexpr int kSlotCount = 3;
  // GetEnvironmentVariableA's shape, so tests can hand in an environment.
  using EnvReader = std::function<DWORD(const char* name, char* buffer, DWORD size)>;

  // Picks the program's policy. Call before the first GetInstance; false when
  // the link already exists. Without a call the video call program's policy holds.
  static bool Configure(HostLinkPolicy policy);
  // The program's link, created on first use: reads the environment, waits up
  // to 30 s for the pipe, connects and starts its threads.
  static CMessageHandling& GetInstance();

  // A link with the settings from this process's environment.
  explicit CMessageHandling(HostLinkPolicy policy);
  // A link with given settings; connects at once when they name a pipe.
  CMessageHandling(HostLinkPolicy policy, ServiceSettings settings);
  ~CMessageHandling();
  CMessageHandling(const CMessageHandling&) = delete;
  CMessageHandling& operator=(const CMessageHandling&) = delete;

  // Reads "zarn-pipe-name", "zarn-device-id", "zarn-temp-dir", "zarn-current-dir";
  // a missing or empty one is logged at WARN and left empty.
  static ServiceSettings ReadEnvironment(const HostLinkPolicy& policy, const EnvReader& reader = {});

  // Registers the main window and wakes the worker, so held "window" messages run.
  void SetWindow(HWND window);
  // Fills handler slot 1, 2 or 3 (others are ignored) and wakes the worker.
  void SetHandler(int slot, MessageHandler handler);

  // Answers a pending request; info is ANSI text and goes out as UTF-8. An
  // unknown or empty uuid sends nothing.
  void Reply(const std::string& uuid, const std::string& info, int status);
  // Sends a notification (ANSI info text) to the web-app service.
  void SendNotify(const std::string& info);
  // Posts a JSON frame; always true. Without a pipe name the frame is dropped
  // (logged once): no link will ever carry it.
  bool Send(const nlohmann::json& value, const std::string& destination);
  // Waits up to timeout_ms until what is queued for the host is written; true
  // at once when the link cannot write any more. False on a time-out.
  bool Flush(DWORD timeout_ms) { return pipe_.Flush(timeout_ms); }
  // Tests: once an "exit" arrives the pipe's sender writes nothing until the
  // link is flushed or stopped, as on a loaded machine.
  void HoldSenderAtExitForTest() { hold_sender_at_exit_ = true; }

  // Base folder (the host's temp folder, else the program's folder) + sub, created.
  std::string GetPath(const std::string& sub);
  // Null sub: the base alone. Otherwise base\sub\own-name\ (own_name_last) or
  // base\own-name\sub, each level created.
  std::string GetDir(const char* sub, bool own_name_last);
  // A new GUID as "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X"; empty on failure.
  static std::string NewGuidString();
  // True while m is the message this link is handing to its window. The window
  // message is open to every program on the desktop: any other wParam is not ours.
  bool IsOwnSend(const MessageContent* m) const { return m && in_flight_.load() == m; }
  // Reads a command info's "type" and "data" the way the program's policy says.
  bool ParseCommandInfo(WindowCommandInfo& target, const nlohmann::json& info) const;

  // Drops queued messages and pending replies, forgets the window and empties
  // the handler slots. Runs after any message whose action is "exit" once it
  // has reached its window or handler (or found none to reach).
  void ClearOnExit();

  const ServiceSettings& settings() const { return settings_; }
  const HostLinkPolicy& policy() const { return policy_; }

 private:
  using MessagePtr = std::unique_ptr<MessageContent>;

  void Start();
  void OnPipeError(int code, const std::string& reason, const std::string& detail);
  void OnFrame(ProtoFrame& frame, bool closed);
  bool ParseWebAppMessage(const nlohmann::json& json, MessageContent& message);
  bool ParseMasterMessage(const nlohmann::json& json, MessageContent& message);
  bool ReadUuidAndType(const nlohmann::json& json, MessageContent& message);
  void Enqueue(MessagePtr message);
  void DrainInQueue();
  int Handle(MessageContent* message);
  int DispatchByModule(MessageContent* message);
  int SendToWindow(MessageContent* message, bool* held);
  int CallHandler(const MessageHandler& handler, MessageContent* message);
  void AddPending(const MessageContent& request);
  void QueueStopOnPipeLoss();
  std::string BaseDir();

  HostLinkPolicy policy_;
  ServiceSettings settings_;

  std::atomic<HWND> window_{nullptr};
  std::atomic<const MessageContent*> in_flight_{nullptr};  // set by the worker around its SendMessageA
  std::atomic<bool> unsent_logged_{false};
  std::atomic<bool> hold_sender_at_exit_{false};
  std::mutex slots_mutex_;
  MessageHandler slots_[kSlotCount];

  std::mutex queue_mutex_;
  std::deque<MessagePtr> in_queue_;
  uint64_t clear_count_ = 0;  // ClearOnExit calls, so the worker can tell its message was dropped

  std::mutex pending_mutex_;
  std::map<std::string, MessagePtr> pending_;

  CPipeClient pipe_;
  std::unique_ptr<CThreads> worker_;
};

}  // namespace zarn
