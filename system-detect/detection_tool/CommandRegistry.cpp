/*
 * Maps each command word to a factory that builds a new message object of the matching type. The
 * constructor fills the map once through Build. Create looks a word up, calls its factory and
 * hands the caller sole ownership of the result.
 */
#include "system-detect/detection_tool/CommandRegistry.h"

#include "system-detect/detection_tool/CCallbackInfo.h"
#include "system-detect/detection_tool/CCheckFeatureInfo.h"
#include "system-detect/detection_tool/CCheckPrefInfo.h"
#include "system-detect/detection_tool/CDeleteFileInfo.h"
#include "system-detect/detection_tool/CDetectDeviceInfo.h"
#include "system-detect/detection_tool/CDetectDevicesInfo.h"
#include "system-detect/detection_tool/CDetectInfo.h"
#include "system-detect/detection_tool/CDetectProcInfo.h"
#include "system-detect/detection_tool/CDetectSnapInfo.h"
#include "system-detect/detection_tool/CSelectDeviceInfo.h"
#include "system-detect/detection_tool/CSettimeInfo.h"
#include "system-detect/detection_tool/CSnapInfo.h"
#include "system-detect/detection_tool/CZipFolderInfo.h"

namespace zarn::detect {
namespace {

// Wraps default construction of T in a Creator, so every registered type must be
// default-constructible and convertible to IMessageBase.
template <typename T>
CommandRegistry::Creator Make() {
  return [] { return std::unique_ptr<IMessageBase>(new T()); };
}

}  // namespace

void CommandRegistry::Build() {
  // Assignment replaces any earlier table. Lookups are exact and case-sensitive, so "setTime"
  // finds CSettimeInfo while "settime" has no entry.
  creators_ = {
      {"detect", Make<CDetectInfo>()},
      {"snap", Make<CSnapInfo>()},
      {"setTime", Make<CSettimeInfo>()},
      {"detectSnap", Make<CDetectSnapInfo>()},
      {"oprdevice", Make<CDetectDeviceInfo>()},
      {"checkperf", Make<CCheckPrefInfo>()},
      {"checkfeature", Make<CCheckFeatureInfo>()},
      {"selDevices", Make<CSelectDeviceInfo>()},
      {"zipFoldler", Make<CZipFolderInfo>()},
      {"delFile", Make<CDeleteFileInfo>()},
      {"detectDevices", Make<CDetectDevicesInfo>()},
      {"detectProcesses", Make<CDetectProcInfo>()},
      {"callback", Make<CCallbackInfo>()},
  };
}

// Each call runs the factory again, so two calls with the same word return two distinct objects.
std::unique_ptr<IMessageBase> CommandRegistry::Create(const std::string& word) const { return creators_.at(word)(); }

}  // namespace zarn::detect
