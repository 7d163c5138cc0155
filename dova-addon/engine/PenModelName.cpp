/*
 * Maps an SDK model number to a name through a table indexed by that number, with one number
 * beyond the table handled on its own. It also cuts a name at its first underscore.
 */
#include "dova-addon/engine/PenModelName.h"

namespace zarn::dova {

std::string PenModelName(uint32_t model) {
  // The index is the model number, covering 0-49. Null entries, at 0 and 7, are unlisted numbers.
  static const char* const kNames[] = {
      nullptr,  "RobotPen_P7", "Elite",    "Elite_Plus", "RobotPen_P1", "Elite_Plus_New",
      "T8A",    nullptr,       "J0_A5",    "Gateway",    "Dongle",      "J0_A4",
      "T9A",    "X8",          "T7PL",     "T7E_TS",     "T7_TS",       "T7_XGL",
      "T9_J0",  "J0_A4_P",     "T9E",      "J0_T9",      "T7_CY",       "D1_CY",
      "C7",     "W7",          "S7_JD",    "DM6",        "T7A",         "T7_HI",
      "T8B",    "T9B_YD",      "T7B_QX",   "X8E_A5",     "T9W",         "T8C",
      "S7_SD",  "T7E",         "T7E_QXHH", "S7_JD_M3",   "P1_CX_M3",    "T9A_EN",
      "T9W_TY", "T9B_YD2",     "S1_DE",    "J7E",        "J7B_QX",      "J7B_ZY",
      "T8S",    "J7B"};
  // The bounds check comes first. Numbers past the table, such as kModelAltMode, only match by
  // equality.
  if (model < sizeof(kNames) / sizeof(kNames[0]) && kNames[model]) return kNames[model];
  if (model == kModelAltMode) return "K8_QX";
  return "Unknow";
}

// find returns npos when there is no '_', and substr then keeps the whole name. "T7_TS" gives
// "T7".
std::string PenModelPrefix(const std::string& name) { return name.substr(0, name.find('_')); }

}  // namespace zarn::dova
