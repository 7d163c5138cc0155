#include "Util/AnsiJson.h"

#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/TextConvert.h"

namespace zarn {
namespace {

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

nlohmann::json AnsiJsonString(const std::string& ansi) {
  if (IsAscii(ansi)) return ansi;
  std::string utf8 = AnsiToUtf8String(ansi);
  return utf8.empty() ? nlohmann::json(ansi) : nlohmann::json(utf8);
}

std::string DumpAnsiJson(const nlohmann::json& value) {
  // Replaces what still isn't UTF-8: a log or message call must not throw.
  std::string utf8 = CompactJson(value);
  if (IsAscii(utf8)) return utf8;
  std::string ansi = Utf8ToAnsiString(utf8);
  return ansi.empty() ? utf8 : ansi;
}

}  // namespace zarn
