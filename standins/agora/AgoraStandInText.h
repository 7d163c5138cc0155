#pragma once
// A text the stand-in hands out (a converted path). Deletes itself on release.
#include <string>

#include "VideoEngine/Agora/AgoraRtcSdk.h"

namespace zarn::standin {

class AgoraStandInText final : public agora::rtc::IText {
 public:
  explicit AgoraStandInText(std::string text) : text_(std::move(text)) {}
  const char* text() override { return text_.c_str(); }
  void release() override { delete this; }

 private:
  ~AgoraStandInText() = default;
  std::string text_;
};

}  // namespace zarn::standin
