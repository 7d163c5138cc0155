#pragma once
// Saves pictures of the local and remote video at a fixed interval, on the
// host's "recordPicture" command. One per process (GetInstance).
//
// Threads: configuration comes from the host link's worker; the settings are
// guarded by the object's lock.
#include <cstdint>
#include <mutex>
#include <string>

namespace zarn {

class CPictureRecord {
 public:
  enum Side : int { kLocal = 1, kRemote = 2 };

  static CPictureRecord& GetInstance();

  // Starts or changes periodic saving into the "local" and "remote" folders
  // of <picture base>\<directory>. directory must be a relative folder name (the caller
  // checks host input); an empty one is refused with a log line.
  void Configure(const std::string& lesson_plan_id, int interval_ms, const std::string& directory,
                 const std::string& prefix, int sides);
  // Clears those side bits, which stops saving for those sides.
  void Stop(int sides);
  // The engine word, part of each picture's name and report.
  void SetLessonId(const std::string& text);

  struct Settings {
    bool running = false;
    int interval = 0;
    int sides = 0;
    std::string lessonPlanId;
    std::string prefix;
    std::string directory;
    std::string pictureFolder;  // <base><directory>\ .
    std::string engine;
    int64_t lastLocalSave = 0;
    int64_t lastRemoteSave = 0;
  };
  Settings settings() const;

  // A saver over another base folder (tests); the program's base is the
  // RecordStorage folder.
  explicit CPictureRecord(std::string base_folder);

 private:
  mutable std::mutex lock_;
  std::string base_;
  Settings settings_;
};

}  // namespace zarn
