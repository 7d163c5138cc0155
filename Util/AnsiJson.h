#pragma once
// JSON texts of the programs are held in the ANSI code page, like every other
// text inside them; the host link converts them to UTF-8 at the edge. The JSON
// library wants valid UTF-8 in its values, so texts go in converted and the
// compact serialisation comes back out in ANSI, byte for byte what a
// serialiser working on the ANSI bytes would have written.
#include <string>

#include <nlohmann/json.hpp>

namespace zarn {

// An ANSI text as a JSON string value (UTF-8 inside).
nlohmann::json AnsiJsonString(const std::string& ansi);
// Compact serialisation (no whitespace, keys in byte order) in the ANSI code page.
std::string DumpAnsiJson(const nlohmann::json& value);

}  // namespace zarn
