/*
 * Copies one device's name and id into caller buffers after checking the index and both pointers;
 * each text is cut to kMaxDeviceIdLength - 1 characters plus a terminator.
 */
#include "standins/agora/AgoraStandInDeviceCollection.h"

#include <algorithm>
#include <cstring>

namespace zarn::standin {
namespace {

void CopyText(const std::string& text, char* out) {
  size_t n = std::min(text.size(), static_cast<size_t>(agora::rtc::kMaxDeviceIdLength - 1));
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

int AgoraStandInDeviceCollection::getDevice(int index, char* name, char* id) {
  if (index < 0 || index >= getCount() || !name || !id) return -2;
  CopyText(devices_[static_cast<size_t>(index)].name, name);
  CopyText(devices_[static_cast<size_t>(index)].id, id);
  return 0;
}

}  // namespace zarn::standin
