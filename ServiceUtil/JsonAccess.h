#pragma once
// Tolerant reading of the host's JSON: a member that is missing or of the wrong
// kind gives the caller's default, never an error. The one set of JSON getters
// of the programs; other readers are thin layers over it.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zarn {

// True when value is an object with a member named key.
bool JsonHasKey(const nlohmann::json& value, const std::string& key);

// Numbers accept booleans, integers and floating-point numbers (truncated
// toward zero). Integers are converted as C++ converts them (a negative value
// read as unsigned wraps); a floating-point number outside the result's range
// gives the default.
int JsonGetInt(const nlohmann::json& value, const std::string& key, int def);
uint32_t JsonGetUInt(const nlohmann::json& value, const std::string& key, uint32_t def);
uint64_t JsonGetUInt64(const nlohmann::json& value, const std::string& key, uint64_t def);
// The decimal text of a number member: an integer exactly as given (signed or
// unsigned 64-bit), a floating-point number truncated toward zero when that
// fits a signed 64-bit integer; def for anything else.
std::string JsonGetIntegerText(const nlohmann::json& value, const std::string& key, const std::string& def);
// Only a JSON text is taken.
std::string JsonGetString(const nlohmann::json& value, const std::string& key, const std::string& def);
// A copy of the member, of any kind.
nlohmann::json JsonGetValue(const nlohmann::json& value, const std::string& key, const nlohmann::json& def);

// Parses text into out. No text: false. Not JSON: logs "json parse failed:"
// and the text at ERROR (through the host link's log seam), false, out unchanged.
bool ParseJsonText(const char* text, nlohmann::json& out);
bool ParseJsonText(const std::string& text, nlohmann::json& out);

}  // namespace zarn
