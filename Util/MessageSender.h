#pragma once
// Sends message objects to the host as notifications through the host link.
// Any thread may call it; each call serialises its own message.
//
// windows.h comes first on purpose: it maps SendMessage to SendMessageA, and the
// member below must get the same name in every file that sees it.
#include <windows.h>

#include <string>

#include "Util/IMessage.h"

namespace zarn {

class CMessageSender {
 public:
  static CMessageSender& GetInstance();

  // Serialises the message (IMessage::toJson) and sends it with CMessageHandling::SendNotify.
  void SendMessage(IMessage& message);

 private:
  CMessageSender() = default;
};

// Sends a JSON text the caller already made, as a notification.
void SendNotifyText(const std::string& text);

}  // namespace zarn
