/*
 * Rejects an audio device name when it contains any word from the microphone or speaker list, so
 * "Line in (USB)" is not a usable microphone.
 */
#include "Util/DeviceNameFilter.h"

namespace zarn {
namespace {

// Takes the array by reference so that N is the list's length and the loop covers every word;
// matching is case-sensitive, so "CD" matches only in capitals, anywhere in the name.
template <size_t N>
bool ContainsAny(const std::string& name, const char* const (&words)[N]) {
  for (const char* word : words) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool IsUsableMicName(const std::string& utf8_name) {
  static const char* const kWords[] = {u8"立体声混音", "Stereo Mix", "Digital Input", u8"线路输入", "Line in",
                                       "Virtual",      "SPDIF",      "HDMI",          "CD"};
  return !ContainsAny(utf8_name, kWords);
}

bool IsUsableSpeakerName(const std::string& utf8_name) {
  static const char* const kWords[] = {"Digital Output", "MobileU WDM Audio", "MBU Out 1/2", "HDMI",
                                       u8"显示器",       "Display Audio",     "S/PDIF",      "SPDIF",
                                       u8"AUX插座",      u8"数字音频",        u8"数字"};
  return !ContainsAny(utf8_name, kWords);
}

}  // namespace zarn
