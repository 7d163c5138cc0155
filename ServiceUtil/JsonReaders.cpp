#include "ServiceUtil/JsonReaders.h"

#include "ServiceUtil/JsonAccess.h"

namespace zarn {
namespace {

// The member's kind, or null when it is absent.
nlohmann::json::value_t Kind(const nlohmann::json& object, const char* key) {
  return JsonHasKey(object, key) ? object[key].type() : nlohmann::json::value_t::null;
}

bool IsInteger(nlohmann::json::value_t kind) {
  return kind == nlohmann::json::value_t::number_integer || kind == nlohmann::json::value_t::number_unsigned;
}

}  // namespace

std::string ReadJsonString(const nlohmann::json& object, const char* key) {
  return JsonGetString(object, key, std::string());
}

int ReadJsonInt(const nlohmann::json& object, const char* key) {
  // The host link takes only integers; the getter would also take booleans and floats.
  return IsInteger(Kind(object, key)) ? JsonGetInt(object, key, -1) : -1;
}

void ReadJsonObject(nlohmann::json& target, const nlohmann::json& object, const char* key) {
  if (Kind(object, key) == nlohmann::json::value_t::object) target = object[key];
}

void ReadJsonObjectText(std::string& target, const nlohmann::json& object, const char* key) {
  if (Kind(object, key) == nlohmann::json::value_t::object) target = CompactJson(object[key]);
}

bool LooksLikeJsonObject(const std::string& text) {
  if (text.empty() || text[0] != '{') return false;
  int depth = 1;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '{')
      ++depth;
    else if (text[i] == '}' && --depth == 0)
      return true;
  }
  return false;
}

std::string CompactJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zarn
