#pragma once
// Keyed arguments: "<key><separator><value>", e.g. "w=640".
#include <string>

#include <nlohmann/json.hpp>

namespace zarn {

// True when text is at least two characters longer than key and begins with
// it; value is what follows the key and one separator character.
bool FindArgValue(const std::string& text, std::string& value, const std::string& key);
// When FindArgValue finds the key, parses the whole text as JSON into out.
// False when the key is missing or the text is not JSON (out unchanged).
bool ForArgValue(const std::string& text, nlohmann::json& out, const std::string& key);

}  // namespace zarn
