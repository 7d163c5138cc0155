#pragma once
// The stand-in of the Tern SDK's room: Join answers with the join result
// after the scenario's delay and starts the join's timeline; Leave answers
// with the own leave (code 0). Room callbacks run on the event thread under
// the callback lock, which Uninit takes.
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "VideoEngine/Tern/TernMediaSdk.h"

namespace zarn::standin {

class TernStandInService;

class TernStandInRoom final : public TernMediaSdk::IRoom {
 public:
  explicit TernStandInRoom(TernStandInService& service);

  int32_t SetRoomCallback(TernMediaSdk::IRoomCallBack* callback, void* context) override;
  void Uninit() override;
  int32_t Join() override;
  int32_t Leave() override;

  // Journals the callback and runs it when one is set (event thread).
  template <typename F>
  void Fire(const char* name, const nlohmann::json& args, F call) {
    std::lock_guard<std::mutex> lock(callback_lock_);
    Journaled(name, args);
    if (callback_) call(callback_, context_);
  }

 private:
  ~TernStandInRoom() = default;
  void Journaled(const char* name, const nlohmann::json& args);

  TernStandInService& service_;
  std::mutex callback_lock_;
  TernMediaSdk::IRoomCallBack* callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace zarn::standin
