#include "record-screen/apps/RecordRequest.h"

#include "ServiceUtil/JsonAccess.h"
#include "ServiceUtil/TextConvert.h"

namespace zarn::recscreen {

RECT RecordRequest::ReadPictureRect(const nlohmann::json& object) {
  int x = JsonGetInt(object, "x", 0), y = JsonGetInt(object, "y", 0);
  return RECT{x, y, x + JsonGetInt(object, "w", 0), y + JsonGetInt(object, "h", 0)};
}

RecordRequest RecordRequest::Read(const nlohmann::json& c) {
  RecordRequest r;
  nlohmann::json video = JsonGetValue(c, "video", nlohmann::json::object());
  r.title = Utf8ToAnsiString(JsonGetString(video, "title", ""));
  r.fps = JsonGetInt(video, "fps", r.fps);
  r.duration_ms = JsonGetInt(video, "duration", r.duration_ms);
  r.video_url = JsonGetString(c, "videoUrl", "");
  r.pos = JsonGetInt(c, "pos", r.pos);
  r.file_name = Utf8ToAnsiString(JsonGetString(c, "fileName", ""));
  r.unique = static_cast<int64_t>(JsonGetUInt64(c, "unique", 0));
  r.time_stamp = static_cast<int64_t>(JsonGetUInt64(c, "timeStamp", static_cast<uint64_t>(-1)));
  // Each area gets a spec of its own: an area the host leaves out stays out.
  for (auto [kind, src, dst] : {std::make_tuple(kPictureTeacher, "srcTeacher", "destTeacher"),
                                std::make_tuple(kPictureBoard, "srcBoard", "destBoard")}) {
    if (!JsonHasKey(c, src) && !JsonHasKey(c, dst)) continue;
    PictureSpec spec;
    if (JsonHasKey(c, src)) {
      nlohmann::json s = JsonGetValue(c, src, nlohmann::json::object());
      spec.source = ReadPictureRect(s);
      spec.file = Utf8ToAnsiString(JsonGetString(s, "file", ""));
    }
    if (JsonHasKey(c, dst)) spec.destination = ReadPictureRect(JsonGetValue(c, dst, nlohmann::json::object()));
    r.pictures[kind] = spec;
  }
  if (JsonHasKey(c, "configBg")) {
    // The host's own background picture, read like the areas' files.
    nlohmann::json bg = JsonGetValue(c, "configBg", nlohmann::json::object());
    PictureSpec spec;
    spec.source = ReadPictureRect(bg);
    spec.file = Utf8ToAnsiString(JsonGetString(bg, "file", ""));
    r.pictures[kPictureBackground] = spec;
  }
  return r;
}

}  // namespace zarn::recscreen
