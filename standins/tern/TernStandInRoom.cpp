#include "standins/tern/TernStandInRoom.h"

#include "standins/tern/TernStandInService.h"

namespace zarn::standin {

using nlohmann::json;
namespace sdk = TernMediaSdk;

namespace {

constexpr int64_t kDefaultJoinDelayMs = 30;
constexpr int64_t kDefaultLeaveDelayMs = 10;
constexpr int32_t kErrNotJoined = -1;

}  // namespace

TernStandInRoom::TernStandInRoom(TernStandInService& service) : service_(service) {}

void TernStandInRoom::Journaled(const char* name, const json& args) { service_.journal().Callback(name, args); }

int32_t TernStandInRoom::SetRoomCallback(sdk::IRoomCallBack* callback, void* context) {
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    callback_ = callback;
    context_ = context;
  }
  return service_.Answer("room.SetRoomCallback", {{"set", callback != nullptr}}, 0);
}

void TernStandInRoom::Uninit() {
  service_.Forget(this);
  { std::lock_guard<std::mutex> lock(callback_lock_); }
  service_.Answer("room.Uninit", json::object(), 0);
  delete this;
}

int32_t TernStandInRoom::Join() {
  const std::string conf = service_.GetText("conf");
  const std::string user = service_.GetText("user");
  Reaction join = service_.scenario().ReactionFor("join", kDefaultJoinDelayMs);
  // Set before the answer is posted, so "joinAnswer" finds it set; a Leave in between clears it
  // and the answer is dropped.
  service_.JoinCalled();
  int32_t result =
      service_.Answer("room.Join", {{"conf", conf}, {"user", user}, {"name", service_.GetText("name")}}, 0);
  // With a "never" reaction no joinAnswer is posted, so OnJoinRoom never fires and the after-join
  // timeline never starts.
  if (join.never) return result;
  service_.Log("join room " + conf + " as " + user);
  service_.Post(join.delay_ms, {{"event", "joinAnswer"}, {"code", join.result}});
  return result;
}

int32_t TernStandInRoom::Leave() {
  const bool was_joined = service_.LeaveCalled();
  int32_t result = service_.Answer("room.Leave", json::object(), was_joined ? 0 : kErrNotJoined);
  if (!was_joined) return result;
  service_.Post(service_.scenario().ReactionFor("leave", kDefaultLeaveDelayMs).delay_ms,
                {{"event", "leaveAnswer"}, {"code", sdk::kLeaveDone}});
  return result;
}

}  // namespace zarn::standin
