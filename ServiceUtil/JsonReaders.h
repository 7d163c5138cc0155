#pragma once
// The host link's readers of host JSON, thin layers over the getters of
// ServiceUtil/JsonAccess.h with the link's fixed defaults: a missing member, or
// one of the wrong kind, gives the default. None of them throws, also for a
// value that is not an object.
#include <string>

#include <nlohmann/json.hpp>

namespace zarn {

// The member when it is a string, else empty.
std::string ReadJsonString(const nlohmann::json& object, const char* key);
// The member as a 32-bit integer when it is a signed or unsigned integer, else -1
// (a stored -1 cannot be told from absence; floats and booleans count as absent).
int ReadJsonInt(const nlohmann::json& object, const char* key);
// Copies the member into target when it is an object; otherwise target is untouched.
void ReadJsonObject(nlohmann::json& target, const nlohmann::json& object, const char* key);
// The member's compact text into target when it is an object; otherwise target is untouched.
void ReadJsonObjectText(std::string& target, const nlohmann::json& object, const char* key);
// True when text starts with '{' and its braces, counted from the second
// character on (inside strings too), balance before the end.
bool LooksLikeJsonObject(const std::string& text);

// Compact text with keys in order; invalid UTF-8 is replaced instead of throwing.
std::string CompactJson(const nlohmann::json& value);

}  // namespace zarn
