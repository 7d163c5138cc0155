#pragma once
// Reading request values: integers from JSON numbers (fractions cut off),
// texts from JSON strings; a value of another type throws, which refuses the
// request. A null request reads as an empty object.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zarn::detect {

// Present and not null.
bool Has(const nlohmann::json& request, const char* key);
int64_t IntOf(const nlohmann::json& value);
std::string TextOf(const nlohmann::json& value);
// The key's value, or fallback when it is absent or null.
int64_t IntOr(const nlohmann::json& request, const char* key, int64_t fallback);
std::string TextOr(const nlohmann::json& request, const char* key, const std::string& fallback);
// True unless "role" is 1.
bool StudentFlag(const nlohmann::json& request);

}  // namespace zarn::detect
