/*
 * Builds the fixed link settings for each of the four programs that share the host link, and looks
 * up a module's route. The factories differ only in the values they assign. FindRoute returns the
 * first route whose module word matches, or null.
 */
#include "ServiceUtil/HostLinkPolicy.h"

namespace zarn {

HostLinkPolicy HostLinkPolicy::VideoCall() {
  HostLinkPolicy p;
  p.own_name = "zarn-video-render";
  p.missing_temp_dir_text = "logs dir is nil";
  p.com_on_worker = true;
  p.log_send_data = false;
  p.stop_before_exit_on_pipe_loss = true;
  // All three modules use slots that stay empty until the program registers handlers; none has a
  // direct handler.
  p.routes = {{"rtc", 1, {}}, {"util", 2, {}}, {"debug", 3, {}}};
  p.command_info = CommandInfoReading::kVideoCall;
  return p;
}

HostLinkPolicy HostLinkPolicy::SystemDetect(MessageHandler command_engine) {
  HostLinkPolicy p;
  p.own_name = "zarn-system-detect";
  p.missing_temp_dir_text = "temp dir is nil";
  p.com_on_worker = false;
  p.log_send_data = true;
  p.stop_before_exit_on_pipe_loss = false;
  // Slot 0 with a direct handler: "util" messages go straight to command_engine.
  p.routes = {{"util", 0, std::move(command_engine)}};
  p.command_info = CommandInfoReading::kTypedOrText;
  return p;
}

HostLinkPolicy HostLinkPolicy::AudioRecorder() {
  HostLinkPolicy p;
  p.own_name = "zarn-audio-recorder";
  p.missing_temp_dir_text = "logs dir is nil";
  p.com_on_worker = true;
  p.log_send_data = true;
  p.stop_before_exit_on_pipe_loss = true;
  // The recorder accepts only the "capture" module.
  p.routes = {{"capture", 1, {}}};
  p.command_info = CommandInfoReading::kTypedOrText;
  return p;
}

HostLinkPolicy HostLinkPolicy::PenBridge(std::function<void(const ServiceSettings&)> after_start) {
  HostLinkPolicy p;
  p.own_name = "zarn-dova-addon";
  p.missing_temp_dir_text = "temp dir is nil";
  p.com_on_worker = true;
  p.log_send_data = true;
  p.stop_before_exit_on_pipe_loss = true;
  p.routes = {{"util", 1, {}}};
  // Only this policy sends every "process" action to the window.
  p.process_any_action_to_window = true;
  p.command_info = CommandInfoReading::kLenient;
  // Runs only when the host gave a pipe name; an empty function is allowed.
  p.after_start = std::move(after_start);
  return p;
}

const ModuleRoute* HostLinkPolicy::FindRoute(const std::string& module) const {
  // Linear search; the returned pointer refers into routes and stays valid only while routes is
  // unchanged.
  for (const ModuleRoute& r : routes)
    if (r.module == module) return &r;
  return nullptr;
}

}  // namespace zarn
