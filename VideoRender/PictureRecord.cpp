#include "VideoRender/PictureRecord.h"

#include <windows.h>

#include "Util/AppFolders.h"
#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

CPictureRecord& CPictureRecord::GetInstance() {
  static CPictureRecord saver(GetRecordStorageDir());
  return saver;
}

CPictureRecord::CPictureRecord(std::string base_folder) : base_(std::move(base_folder)) {}

void CPictureRecord::Configure(const std::string& lesson_plan_id, int interval_ms, const std::string& directory,
                               const std::string& prefix, int sides) {
  CRoomContext& room = CRoomContext::GetInstance();
  if (room.GetUserType("") != 1) return;  // pictures are saved on the teacher's side only
  if (directory.empty()) {
    ZARN_LOG(LogLevel::Info) << "save pic dir is empty!";
    return;
  }
  if (interval_ms == 0 || sides == 0 || lesson_plan_id.empty() || room.GetRoomId().empty()) return;
  std::lock_guard<std::mutex> lock(lock_);
  Settings& s = settings_;
  // The same settings leave a running saver as it is (the folder is not compared).
  if (s.running && s.interval == interval_ms && s.lessonPlanId == lesson_plan_id && s.prefix == prefix &&
      s.sides == sides)
    return;
  s.running = true;
  s.interval = interval_ms;
  s.sides = sides;
  s.lessonPlanId = lesson_plan_id;
  s.prefix = prefix;
  s.directory = directory;
  s.lastLocalSave = s.lastRemoteSave = static_cast<int64_t>(NowUnixMs());
  s.pictureFolder = base_ + directory + "\\";
  // Nested names need each level.
  for (size_t at = base_.size(); at < s.pictureFolder.size(); ++at) {
    if (s.pictureFolder[at] == '\\') CreateDirectoryA(s.pictureFolder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA((s.pictureFolder + "local\\").c_str(), nullptr);
  CreateDirectoryA((s.pictureFolder + "remote\\").c_str(), nullptr);
}

void CPictureRecord::Stop(int sides) {
  std::lock_guard<std::mutex> lock(lock_);
  settings_.sides &= ~sides;
}

void CPictureRecord::SetLessonId(const std::string& text) {
  std::lock_guard<std::mutex> lock(lock_);
  settings_.engine = text;
}

CPictureRecord::Settings CPictureRecord::settings() const {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_;
}

}  // namespace zarn
