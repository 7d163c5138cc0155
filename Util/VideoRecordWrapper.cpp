#include "Util/VideoRecordWrapper.h"

#include "Util/SqlStatement.h"
#include "Util/StoreLock.h"

namespace zarn {

VideoRecordWrapper::VideoRecordWrapper(const std::string& path) : StoreTable(path, kCreateSql) {}

VideoRecordWrapper::~VideoRecordWrapper() = default;

bool VideoRecordWrapper::Insert(const std::string& lesson_id, const std::string& engine, const std::string& file,
                                uint64_t start_time, uint64_t stop_time, bool is_ai_trigger, uint64_t update_time,
                                std::string& text) {
  StoreLock lock;
  if (!Usable(text)) return false;
  if (lesson_id.empty() || file.empty()) {
    text = "error param lessonId or file is empty";
    return false;
  }
  if (stop_time < start_time) {
    text = "error param stopTime is before startTime";
    return false;
  }
  SqlStatement insert(Db(),
                      "insert into VideoRecord (file, lessonId, engine, isAiTrigger, startTime, stopTime, "
                      "isUploaded, updateTime) VALUES (?, ?, ?, ?, ?, ?, 0, ?)");
  insert.BindText(1, file);
  insert.BindText(2, lesson_id);
  insert.BindText(3, engine);
  insert.BindInt64(4, is_ai_trigger ? 1 : 0);
  insert.BindUInt64(5, start_time);
  insert.BindUInt64(6, stop_time);
  insert.BindUInt64(7, update_time);
  if (!insert.Run()) {
    text = insert.Error();
    return false;
  }
  text = kSuccess;
  return true;
}

int VideoRecordWrapper::CountByLesson(const std::string& lesson_id, std::string& text) {
  return Count("SELECT COUNT(lessonId) as num FROM VideoRecord WHERE lessonId = ?", lesson_id, text);
}

int VideoRecordWrapper::CountAiTriggeredByLesson(const std::string& lesson_id, std::string& text) {
  return Count("SELECT COUNT(lessonId) as num FROM VideoRecord WHERE isAiTrigger = 1 and lessonId = ?", lesson_id,
               text);
}

int VideoRecordWrapper::Count(const char* sql, const std::string& lesson_id, std::string& text) {
  StoreLock lock;
  if (!Usable(text)) return 0;
  if (lesson_id.empty()) {
    text = "error param lessonId is empty";
    return 0;
  }
  SqlStatement count(Db(), sql);
  count.BindText(1, lesson_id);
  if (count.Step() != SQLITE_ROW) {
    text = count.Error();
    return 0;
  }
  text = kSuccess;
  return count.ColumnInt(0);
}

}  // namespace zarn
