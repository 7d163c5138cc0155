#pragma once
// One row per recorded highlight clip.
#include <cstdint>
#include <string>

#include "Util/StoreTable.h"

namespace zarn {

class VideoRecordWrapper : public StoreTable {
 public:
  explicit VideoRecordWrapper(const std::string& path);
  ~VideoRecordWrapper() override;

  static constexpr const char* kCreateSql =
      "CREATE TABLE IF NOT EXISTS VideoRecord(file TEXT PRIMARY KEY NOT NULL,lessonId TEXT NOT NULL,"
      "engine TEXT NOT NULL,isAiTrigger  BOOLEAN NOT NULL,startTime  INTEGER NOT NULL,"
      "stopTime  INTEGER NOT NULL,isUploaded  BOOLEAN NOT NULL,updateTime INTEGER); ";

  // Adds a clip with isUploaded 0. False (with the reason in text) without a
  // table, for an empty lessonId or file, a stopTime before startTime, or a
  // failed insert (e.g. the file is already recorded).
  bool Insert(const std::string& lesson_id, const std::string& engine, const std::string& file, uint64_t start_time,
              uint64_t stop_time, bool is_ai_trigger, uint64_t update_time, std::string& text);
  // Number of clips of the lesson (all, or only those the face recognition
  // triggered). 0 when it could not be counted: text is then not kSuccess and
  // says why (the count goes to the host as an unsigned number).
  int CountByLesson(const std::string& lesson_id, std::string& text);
  int CountAiTriggeredByLesson(const std::string& lesson_id, std::string& text);

 private:
  int Count(const char* sql, const std::string& lesson_id, std::string& text);
};

}  // namespace zarn
