#pragma once
// Names of the pen models by the number the SDK reports, and the prefix that
// firmware file names carry.
#include <cstdint>
#include <string>

namespace zarn::dova {

// Model numbers with their own handling in the engine.
constexpr uint32_t kModelDongle = 10;
constexpr uint32_t kModelTopOffset = 32;
constexpr uint32_t kModelAltMode = 77;

// "Unknow" for a number the table does not list.
std::string PenModelName(uint32_t model);
// The name up to its first '_' (the whole name without one).
std::string PenModelPrefix(const std::string& name);

}  // namespace zarn::dova
