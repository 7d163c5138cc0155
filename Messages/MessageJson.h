#pragma once
// Shared by the message classes: the "unique" stamps and the final text.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zarn::messages {

// Whole seconds since 1970 times 1000 (the last three digits are 000).
int64_t UniqueSeconds();
// Milliseconds since 1970.
int64_t UniqueMilliseconds();
// An ANSI text as a JSON value.
nlohmann::json Text(const std::string& ansi);
// Compact JSON in the ANSI code page; the notification sender converts it to UTF-8.
std::string Finish(const nlohmann::json& object);

}  // namespace zarn::messages
