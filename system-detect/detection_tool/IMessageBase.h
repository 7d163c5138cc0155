#pragma once
// One detection command: read from its request, run once on the command
// engine's worker, answered with {"code", "type", "data"}.
//
// Threads: Parse runs on the thread that queues the command (the host link's
// worker, or the thread that posted it); Execute and GetResult on the engine's worker.
#include <string>

#include <nlohmann/json.hpp>

namespace zarn::detect {

class IMessageBase {
 public:
  explicit IMessageBase(std::string word) : word_(std::move(word)) {}
  virtual ~IMessageBase() = default;
  IMessageBase(const IMessageBase&) = delete;
  IMessageBase& operator=(const IMessageBase&) = delete;

  // False when a required key is missing; a value of the wrong JSON type throws.
  virtual bool Parse(const nlohmann::json& request) = 0;
  // True answers "code" 200, false 500.
  virtual bool Execute() = 0;
  // The answer's "data".
  virtual nlohmann::json GetResult() = 0;
  // The command word followed by "Ack".
  virtual std::string GetAckType() const { return word_ + "Ack"; }

  // Who asked: set before Parse (both empty for commands posted inside the program).
  void SetOrigin(std::string uuid, std::string peer) {
    uuid_ = std::move(uuid);
    peer_ = std::move(peer);
  }
  const std::string& uuid() const { return uuid_; }
  const std::string& peer() const { return peer_; }

 protected:
  std::string word_;
  std::string uuid_;
  std::string peer_;
};

}  // namespace zarn::detect
