#include "ServiceUtil/JsonReaders.h"

#include <cstdint>

namespace zarn {
namespace {

const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string ReadJsonString(const nlohmann::json& object, const char* key) {
  const nlohmann::json* m = Member(object, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

int ReadJsonInt(const nlohmann::json& object, const char* key) {
  const nlohmann::json* m = Member(object, key);
  if (!m || !m->is_number_integer()) return -1;
  return m->is_number_unsigned() ? static_cast<int>(m->get<uint64_t>()) : static_cast<int>(m->get<int64_t>());
}

void ReadJsonObject(nlohmann::json& target, const nlohmann::json& object, const char* key) {
  const nlohmann::json* m = Member(object, key);
  if (m && m->is_object()) target = *m;
}

void ReadJsonObjectText(std::string& target, const nlohmann::json& object, const char* key) {
  const nlohmann::json* m = Member(object, key);
  if (m && m->is_object()) target = CompactJson(*m);
}

bool LooksLikeJsonObject(const std::string& text) {
  if (text.empty() || text[0] != '{') return false;
  int depth = 1;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    else if (text[i] == '}' && --depth == 0) return true;
  }
  return false;
}

std::string CompactJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zarn
