#pragma once
// The "type" and "data" of a command's info, as CMessageHandling::ParseCommandInfo reads them.
#include <string>

#include <nlohmann/json.hpp>

namespace zarn {

struct WindowCommandInfo {
  std::string type;       // "type" as text; empty when absent or not text
  int type_int = -1;      // "type" as a number (detection, audio and pen readings only)
  int data_int = -1;      // "data" as an integer; -1 when it is not one
  std::string data_text;  // "data" as text
  nlohmann::json data;    // "data" when it is an object (or, except in the video call reading, an array)
};

}  // namespace zarn
