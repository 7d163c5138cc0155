#pragma once
// A report to the host: each message class serialises one notification's "info"
// as compact JSON with its "messageType".
#include <string>

class IMessage {
 public:
  virtual std::string toJson() = 0;

 protected:
  ~IMessage() = default;  // objects are destroyed through QMessage or their own class
};

class QMessage : public IMessage {
 public:
  explicit QMessage(std::string type) : messageType(std::move(type)) {}
  std::string toJson() override { return std::string(); }
  virtual ~QMessage() = default;

  std::string messageType;
};
