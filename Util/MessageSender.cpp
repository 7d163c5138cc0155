/*
 * Forwards notifications to the host: SendMessage serialises the message with toJson,
 * SendNotifyText passes ready text, and both go through CMessageHandling::SendNotify.
 */
#include "Util/MessageSender.h"

#include "ServiceUtil/MessageHandling.h"

namespace zarn {

CMessageSender& CMessageSender::GetInstance() {
  static CMessageSender sender;
  return sender;
}

void CMessageSender::SendMessage(IMessage& message) { CMessageHandling::GetInstance().SendNotify(message.toJson()); }

void SendNotifyText(const std::string& text) { CMessageHandling::GetInstance().SendNotify(text); }

}  // namespace zarn
