#pragma once
// Keeps virtual and digital audio devices out of the device lists. Names are
// UTF-8; the test is a case-sensitive substring search.
#include <string>

namespace zarn {

bool IsUsableMicName(const std::string& utf8_name);
bool IsUsableSpeakerName(const std::string& utf8_name);

}  // namespace zarn
