/*
 * Builds the one-line JSON log record from a kind, a code and a text or JSON message; all three
 * entry points meet in Record.
 */
#include "Util/JsonLog.h"

#include "Util/AnsiJson.h"

namespace zarn {
namespace {

const char* KindLetter(int kind) {
  static const char* const kLetters[] = {"D", "I", "T", "W", "E", "F"};
  // Kinds outside 0..5, for example 6 or -1, give an empty letter rather than reading past the
  // table.
  return kind >= 0 && kind < 6 ? kLetters[kind] : "";
}

std::string Record(int kind, int code, nlohmann::json message) {
  nlohmann::json record;
  record["T"] = KindLetter(kind);
  record["E"] = code;
  record["M"] = std::move(message);
  return DumpAnsiJson(record);
}

}  // namespace

std::string FormatJsonLog(int kind, int code, const std::string& message) {
  return Record(kind, code, AnsiJsonString(message));
}

std::string FormatJsonLogText(int kind, int code, const char* message) {
  return Record(kind, code, AnsiJsonString(message ? message : ""));
}

std::string FormatJsonLogObject(int kind, int code, const nlohmann::json& message) {
  return Record(kind, code, message);
}

}  // namespace zarn
