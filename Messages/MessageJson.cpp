/*
 * Supplies the "unique" stamps and the text helpers used by every message; Text and Finish hand
 * their work to the ANSI JSON helpers.
 */
#include "Messages/MessageJson.h"

#include <windows.h>

#include <ctime>

#include "Util/AnsiJson.h"

namespace zarn::messages {

int64_t UniqueSeconds() { return static_cast<int64_t>(time(nullptr)) * 1000; }

int64_t UniqueMilliseconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100-ns ticks since 1601; subtracting the well-known 1601-to-1970 offset and
  // dividing by 10000 gives Unix milliseconds.
  return static_cast<int64_t>((ticks - 116444736000000000ULL) / 10000);
}

nlohmann::json Text(const std::string& ansi) { return AnsiJsonString(ansi); }

std::string Finish(const nlohmann::json& object) { return DumpAnsiJson(object); }

}  // namespace zarn::messages
