#pragma once
// The highlight recorder: short clips of the teacher-centre window composed
// with both participants' video and their mixed audio, on host command or on
// the face-AI plug-in's trigger. One per process (GetInstance).
//
// It is usable only when QFFmpegRecord.dll and its factories were found.
// Threads: starts and stops come from the host link's worker and the GUI
// thread, audio from engine and SDK threads; the task lock guards the tasks.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Records/Records.h"
#include "Util/WinHandle.h"
#include "ffrecord/QFFmpegRecord.h"

namespace zarn {

class SplendidMgr {
 public:
  static SplendidMgr& GetInstance();

  // Daily limit of clips the face-AI plug-in may trigger.
  void SetMaxAiRecordNum(unsigned count);
  // Reported as "engine" in the recorder's acknowledgements.
  void SetLessonId(const std::string& text);
  // Starts a clip of the window with that title (ANSI); snap is x, y, w, h.
  void StartRecordTask(const std::string& title, const RECT& snap, const std::vector<VideoRecordConfig>& panes,
                       int duration_ms, int fps, int snap_interval_ms, bool ai_triggered);
  // Ends every running clip as stopped (status 201) and forgets the current one.
  void StopAll(uint8_t flag);
  // One block of 16-bit PCM of a user for every running clip, kept as one channel.
  void PushAudio(const int16_t* samples, uint32_t count, uint8_t channels, int32_t sample_rate,
                 const std::string& user_id);
  // The latest picture of a user type (1 teacher, 2 student) for the running
  // clips; other types and frames outside a recording are ignored.
  void PushVideoFrame(const uint8_t* pixels, int width, int height, int user_type, int bits_per_pixel);

  bool usable() const { return create_muxer_ && create_swr_; }
  unsigned maxAiRecordNum() const { return max_ai_record_num_; }
  std::string lessonId() const;

  // A new empty recorder (tests); the program uses GetInstance().
  SplendidMgr();
  ~SplendidMgr();
  SplendidMgr(const SplendidMgr&) = delete;
  SplendidMgr& operator=(const SplendidMgr&) = delete;

 private:
  struct UserAudio {
    int channels = 0;              // of the first block
    int sampleRate = 0;            // of the first block
    std::vector<int16_t> samples;  // one channel
  };
  struct RecordTask {
    bool aiTriggered = false;
    uint8_t stopFlag = 0;
    int status = 0;
    int64_t startTime = 0;
    int64_t stopTime = 0;
    UniqueHandle stopEvent;
    std::map<std::string, UserAudio> audio;
  };

  struct PictureSlot {
    std::mutex lock;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    uint32_t capacity = 0;
    std::unique_ptr<uint8_t[]> pixels;
  };

  UniqueModule library_;
  PictureSlot teacher_slot_;
  PictureSlot student_slot_;
  CreateQVideoMuxerFn create_muxer_ = nullptr;
  CreateQAudioSwrFn create_swr_ = nullptr;
  unsigned max_ai_record_num_ = 3;
  mutable std::mutex task_lock_;
  std::string lesson_id_;
  bool recording_ = false;
  std::map<std::string, std::unique_ptr<RecordTask>> tasks_;  // by clip path
  RecordTask* current_ = nullptr;
};

}  // namespace zarn
