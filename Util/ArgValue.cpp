/*
 * Matches a key at the start of an argument text and returns what follows one separator character,
 * or parses the text as JSON.
 */
#include "Util/ArgValue.h"

namespace zarn {

bool FindArgValue(const std::string& text, std::string& value, const std::string& key) {
  if (text.size() < key.size() + 2 || text.compare(0, key.size(), key) != 0) return false;
  value = text.substr(key.size() + 1);
  return true;
}

bool ForArgValue(const std::string& text, nlohmann::json& out, const std::string& key) {
  std::string value;
  if (!FindArgValue(text, value, key)) return false;
  // Parses without exceptions: a malformed text comes back as a discarded value, and out stays
  // untouched.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return false;
  out = std::move(parsed);
  return true;
}

}  // namespace zarn
