#pragma once
// The parameters of a "videoRecord" start command, with their defaults.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "record-screen/ScreenRecord/PictureSpec.h"

namespace zarn::recscreen {

struct RecordRequest {
  std::string title;  // ANSI
  int32_t fps = 15;
  int32_t duration_ms = 300000;
  std::string video_url;  // the audio source, as the host sent it
  int32_t pos = -1;
  std::string file_name;  // ANSI
  int64_t unique = 0;
  int64_t time_stamp = -1;  // -1: now
  PictureMap pictures;

  // Reads a start command; members of another type take their defaults.
  static RecordRequest Read(const nlohmann::json& command);
  // {"x","y","w","h"} as left, top, right, bottom.
  static RECT ReadPictureRect(const nlohmann::json& object);
};

}  // namespace zarn::recscreen
