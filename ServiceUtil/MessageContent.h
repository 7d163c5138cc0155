#pragma once
// One message from or for the host. Texts of a received message are UTF-8 as
// the host sent them; nothing converts them on the way in.
#include <string>

namespace zarn {

// The "type" of a host message.
enum MessageType : int { kMessageRequest = 1, kMessageResponse = 2, kMessageNotification = 3 };

// Reply statuses every handler shares; handlers name their own failures above these.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;

struct MessageContent {
  std::string version = "1.0.0";  // never read from incoming JSON
  int type = kMessageRequest;     // MessageType
  std::string uuid;
  std::string action;
  std::string module;
  std::string info;  // compact JSON of "info" when it is an object, else empty
  std::string sender = "zarn-webapp";
  std::string raw;  // compact JSON of the whole message
};

// Handler results: 0 and up is the reply's status; -1 not ready (the message
// stays first in the queue until the next wake-up); -2 no automatic reply (the
// handler answers later through CMessageHandling::Reply, or not at all).
constexpr int kHandlerNotReady = -1;
constexpr int kHandlerRepliesLater = -2;

}  // namespace zarn
