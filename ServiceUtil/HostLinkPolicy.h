#pragma once
// What differs between the programs that share the host link: their service
// name, routing words and handler slots, how they treat "process" messages and a
// lost pipe, COM on the worker, logging, and how they read a command's info.
// A program picks its policy with CMessageHandling::Configure before the link
// is first used, then registers its window and handlers on the link.
#include <functional>
#include <string>
#include <vector>

#include "ServiceUtil/MessageContent.h"
#include "ServiceUtil/ServiceSettings.h"

namespace zarn {

using MessageHandler = std::function<int(MessageContent*)>;

// How ParseCommandInfo reads "type" and "data".
enum class CommandInfoReading {
  kVideoCall,    // "type" text only; "data" integer, text or object; false when reading fails
  kTypedOrText,  // "type" and "data" as numbers or text, "data" objects and arrays; false on failure
  kLenient,      // as kTypedOrText, but true whatever the input
};

struct ModuleRoute {
  std::string module;
  int slot = 0;           // 1 to 3: a slot the program fills with SetHandler, emptied on "exit"
  MessageHandler direct;  // slot 0: called straight away, never emptied
};

struct HostLinkPolicy {
  std::string own_name;
  std::string missing_temp_dir_text = "logs dir is nil";
  bool com_on_worker = true;
  bool log_send_data = false;  // DEBUG "SendData:" line before each frame
  bool stop_before_exit_on_pipe_loss = true;
  std::vector<ModuleRoute> routes;
  // Every "process" message goes to the window (otherwise actions other than "exit" get status 1).
  bool process_any_action_to_window = false;
  CommandInfoReading command_info = CommandInfoReading::kVideoCall;
  // Runs after the link has started, when the host gave a pipe name.
  std::function<void(const ServiceSettings&)> after_start;

  // zarn-video-render: "rtc", "util", "debug" in slots 1 to 3.
  static HostLinkPolicy VideoCall();
  // zarn-system-detect: "util" goes straight to its command engine (which answers later, -2).
  static HostLinkPolicy SystemDetect(MessageHandler command_engine);
  // zarn-audio-recorder: "capture" in slot 1.
  static HostLinkPolicy AudioRecorder();
  // zarn-dova-addon: "util" in slot 1; after_start opens its position pipes.
  static HostLinkPolicy PenBridge(std::function<void(const ServiceSettings&)> after_start = {});

  const ModuleRoute* FindRoute(const std::string& module) const;
};

}  // namespace zarn
