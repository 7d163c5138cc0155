#pragma once
// Saves pictures of the local and remote video as JPEG files at a fixed
// interval, on the host's "recordPicture" command, and reports each saved
// file with "pictureRecordAck". One per process (GetInstance); only the
// teacher's program (own user type 1) saves pictures.
//
// Threads: configuration comes from the host link's worker, frames from
// engine threads through the video view; saving runs on the saver thread,
// which the object owns. The settings lock guards the settings, the frame
// lock the queued frames.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Util/IThread.h"

class PictureRecordAck;

namespace zarn {

class CPictureRecord {
 public:
  enum Side : int { kLocal = 1, kRemote = 2 };

  static CPictureRecord& GetInstance();

  // A saver over a base folder (tests use their own; the program's is the
  // RecordStorage folder). GDI+ must be started before.
  explicit CPictureRecord(std::string base_folder);
  ~CPictureRecord();
  CPictureRecord(const CPictureRecord&) = delete;
  CPictureRecord& operator=(const CPictureRecord&) = delete;

  // Starts or changes periodic saving into the "local" and "remote" folders
  // of <base>\<directory>. A directory that would lead outside the base
  // folder is refused, as is an empty one (with a log line).
  void Configure(const std::string& lesson_plan_id, int interval_ms, const std::string& directory,
                 const std::string& prefix, int sides);
  // Clears those side bits, which stops saving for those sides.
  void Stop(int sides);
  // The engine word, part of each picture's name and report.
  void SetEngineName(const std::string& engine);
  // One decoded frame (DIB rows, bottom-up) of a user, from the video view.
  void PushFrame(int width, int height, int bits_per_pixel, const uint8_t* pixels, const std::string& user_id);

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
  // Where the reports go (tests); by default to the host.
  void SetAckSink(std::function<void(PictureRecordAck&)> sink);

 private:
  struct PictureFrame {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::unique_ptr<uint8_t[]> pixels;  // DibStride x height bytes
    std::string userId;
    std::string engine;
  };

  bool PopFrame(PictureFrame* frame);
  static void CALLBACK SaveThread(UINT_PTR self);
  void SaveLoop();
  void Save(const PictureFrame& frame);

  std::string base_;
  CLSID jpeg_clsid_ = {};
  mutable std::mutex lock_;
  Settings settings_;
  std::function<void(PictureRecordAck&)> ack_sink_;
  std::mutex frames_lock_;
  std::list<PictureFrame> frames_;  // oldest first
  IThread saver_;                   // last: joined before the rest goes
};

}  // namespace zarn
