/*
 * Reads typed values out of request objects and throws on a wrong type; the "Or" readers use a
 * fallback when a key is absent or null.
 */
#include "system-detect/detection_tool/RequestReading.h"

#include <stdexcept>

namespace zarn::detect {

bool Has(const nlohmann::json& request, const char* key) {
  if (!request.is_object()) return false;
  auto it = request.find(key);
  return it != request.end() && !it->is_null();
}

int64_t IntOf(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  throw std::invalid_argument("not a number");
}

std::string TextOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  throw std::invalid_argument("not a text");
}

int64_t IntOr(const nlohmann::json& request, const char* key, int64_t fallback) {
  return Has(request, key) ? IntOf(request.at(key)) : fallback;
}

std::string TextOr(const nlohmann::json& request, const char* key, const std::string& fallback) {
  return Has(request, key) ? TextOf(request.at(key)) : fallback;
}

// An absent or null role counts as a student; a role that is not a number throws.
bool StudentFlag(const nlohmann::json& request) { return IntOr(request, "role", 0) != 1; }

}  // namespace zarn::detect
