#pragma once
// The compact record with which engines log SDK events:
// {"E":code,"M":message,"T":kind letter}, kinds 0..5 = D I T W E F.
#include <string>

#include <nlohmann/json.hpp>

namespace zarn {

// Kind letters of the record.
enum JsonLogKind : int {
  kJsonLogDebug = 0,
  kJsonLogInfo = 1,
  kJsonLogTrace = 2,
  kJsonLogWarn = 3,
  kJsonLogError = 4,
  kJsonLogFatal = 5,
};

std::string FormatJsonLog(int kind, int code, const std::string& message);
std::string FormatJsonLogText(int kind, int code, const char* message);
std::string FormatJsonLogObject(int kind, int code, const nlohmann::json& message);

}  // namespace zarn
