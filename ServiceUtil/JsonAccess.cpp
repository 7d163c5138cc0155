/*
 * Reads typed members of host JSON without throwing. Each getter returns the caller's default when
 * the value is not an object, the key is missing, the member is of the wrong kind, or a float does
 * not fit. Numbers are accepted from booleans, integers and floats, with floats truncated toward
 * zero. ParseJsonText parses without exceptions, logs failing text and leaves out untouched.
 */
#include "ServiceUtil/JsonAccess.h"

#include <cmath>
#include <limits>

#include "ServiceUtil/LinkLog.h"

namespace zarn {
namespace {

template <typename T>
T GetNumber(const nlohmann::json& value, const std::string& key, T def) {
  // operator[] on a const json is undefined for a missing key, so presence is checked first.
  if (!JsonHasKey(value, key)) return def;
  const nlohmann::json& member = value[key];
  switch (member.type()) {
    // true reads as 1 and false as 0.
    case nlohmann::json::value_t::boolean: return member.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer: return static_cast<T>(member.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return static_cast<T>(member.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
      double d = std::trunc(member.get<double>());
      // Outside the range the conversion is undefined: treat it like a wrong kind.
      if (!(d >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
            d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
        return def;
      return static_cast<T>(d);
    }
    default: return def;
  }
}

}  // namespace

bool JsonHasKey(const nlohmann::json& value, const std::string& key) {
  return value.is_object() && value.find(key) != value.end();
}

int JsonGetInt(const nlohmann::json& value, const std::string& key, int def) { return GetNumber<int>(value, key, def); }

uint32_t JsonGetUInt(const nlohmann::json& value, const std::string& key, uint32_t def) {
  return GetNumber<uint32_t>(value, key, def);
}

uint64_t JsonGetUInt64(const nlohmann::json& value, const std::string& key, uint64_t def) {
  return GetNumber<uint64_t>(value, key, def);
}

// Gives an integral number as decimal text: 12345678901 gives "12345678901" and 1.5e10 gives
// "15000000000". Strings and other kinds give def.
std::string JsonGetIntegerText(const nlohmann::json& value, const std::string& key, const std::string& def) {
  if (!JsonHasKey(value, key)) return def;
  const nlohmann::json& member = value[key];
  // The unsigned test comes first because is_number_integer is also true for unsigned values; this
  // keeps values above the int64 range intact.
  if (member.is_number_unsigned()) return std::to_string(member.get<uint64_t>());
  if (member.is_number_integer()) return std::to_string(member.get<int64_t>());
  if (!member.is_number_float()) return def;
  const double d = std::trunc(member.get<double>());
  // 2^63 and above (and NaN) have no 64-bit value: converting them is undefined.
  if (!(d >= static_cast<double>(std::numeric_limits<int64_t>::lowest()) &&
        d < static_cast<double>(std::numeric_limits<int64_t>::max()) + 1.0))
    return def;
  return std::to_string(static_cast<int64_t>(d));
}

std::string JsonGetString(const nlohmann::json& value, const std::string& key, const std::string& def) {
  if (!JsonHasKey(value, key)) return def;
  const nlohmann::json& member = value[key];
  // A number under the key yields def, not its text.
  return member.is_string() ? member.get<std::string>() : def;
}

nlohmann::json JsonGetValue(const nlohmann::json& value, const std::string& key, const nlohmann::json& def) {
  // The member is returned as a copy.
  return JsonHasKey(value, key) ? value[key] : def;
}

bool ParseJsonText(const char* text, nlohmann::json& out) {
  // A null pointer returns false without logging, and out is left unchanged.
  if (!text) return false;
  return ParseJsonText(std::string(text), out);
}

bool ParseJsonText(const std::string& text, nlohmann::json& out) {
  // With no callback and exceptions off, a parse error yields a discarded value instead of
  // throwing.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    ZARN_LINK_LOG(LogLevel::Error, "json parse failed:" << text);
    return false;
  }
  // out is replaced only on success.
  out = std::move(parsed);
  return true;
}

}  // namespace zarn
