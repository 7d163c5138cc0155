#pragma once
// The screen recorder's recording task (one at a time; the video call
// program's highlight recorder of the same name lives in VideoRender/). A task
// records the window with the given title into a 1200 x 600 H.264 file: every
// frame interval the window's teacher and board areas are stretched onto a
// clean copy of the background, and the audio track is copied from an audio
// file that the client records at the same time. Each file begins and ends
// with a 26-frame title animation and a near-silent sound. Results go to the
// host as RecordAck texts on AckMgr.
//
// Threads: the command thread (Start/Stop/Modify), the composition thread
// (CompositionLoop; the only one that paints the working picture), the muxing
// thread (MuxingLoop; the only one that writes into the muxer and plays the
// animations) and the capture manager's thread. Both IThreads are owned and
// joined at destruction, which first ends a running task as a stop does. The
// task lock guards the muxing queue; the muxer lock guards the muxer pointer
// against SetAudioPosition from the command thread; the end lock goes with the
// condition that tells the end of a task.
//
// The process-wide task is made and used by the command thread; it is
// destroyed at shutdown only after that thread has stopped.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Util/WinHandle.h"
#include "VideoRender/PictureHelpers.h"
#include "ffrecord/QFFmpegRecord.h"
#include "record-screen/ScreenRecord/FrameComposer.h"
#include "record-screen/ScreenRecord/MuxTask.h"
#include "record-screen/ScreenRecord/PictureSpec.h"
#include "record-screen/ScreenRecord/SnapMgr.h"
#include "record-screen/Util/IThread.h"

namespace zarn::recscreen {

// Resources of the program (type "PNG" or "PCM").
enum RecordResource : int {
  kPngBackground = 120,
  kPngIntroCanvas = 123,
  kPngOutroCanvas = 124,
  kPngIntroStrip = 127,
  kPngOutroStrip = 128,
  kPcmIntro = 129,
  kPcmOutro = 130,
};

class SplendidMgr {
 public:
  static constexpr int kOutputWidth = FrameComposer::kWidth;
  static constexpr int kOutputHeight = FrameComposer::kHeight;
  // The file's video rate; the composition runs at it too, so video and audio agree.
  static constexpr int kVideoFps = 15;
  static constexpr int kTitleFrames = 26;
  static constexpr int kTitleWidth = 460;
  static constexpr int kTitleHeight = 150;
  static constexpr int64_t kEndMarks = kMuxOutro | kMuxOutroSound;
  static constexpr RECT kDefaultTeacher{46, 50, 366, 290};
  static constexpr RECT kDefaultBoard{384, 50, 1152, 555};
  // How long destruction waits for a running task to end with its outro.
  static constexpr int64_t kEndTaskTimeoutMs = 20000;

  // The process-wide task; the first call sets the engine up under the base folder.
  static SplendidMgr* ScreenInstance();
  // The task when it was set up already, else null (stopping nothing needs no engine).
  static SplendidMgr* ExistingInstance();
  static void DestroyScreenInstance();

  // Sets the engine up: capture manager, threads, record folder, default background.
  explicit SplendidMgr(const std::string& record_folder);
  ~SplendidMgr();
  SplendidMgr(const SplendidMgr&) = delete;
  SplendidMgr& operator=(const SplendidMgr&) = delete;

  // Queues exactly one acknowledgement; true when the task started.
  bool StartScreenRecord(const std::string& title, const std::string& file_name, const RECT& capture,
                         const std::string& audio_source, int64_t pos_ms, int64_t host_time_ms,
                         const PictureMap& pictures, unsigned fps, int64_t duration_ms, int64_t unique);
  void StopScreenRecord(int unused);
  // Ends a running task as a stop does (outro, acknowledgement, finished
  // file) and waits up to timeout_ms for it; true when no task runs any more.
  bool EndRunningTask(int64_t timeout_ms);
  void ModifyStartOffset(int64_t pos_ms, int64_t host_time_ms);

  bool engine_ready() const { return engine_ready_; }
  bool running() const { return running_; }
  const std::string& record_folder() const { return record_folder_; }

  // The given rectangle when it lies inside the output, else the default.
  static RECT UsableDestination(const RECT& rect, const RECT& fallback, int width, int height);
  // The audio source position of a task: the host's time since its recording started, plus pos.
  static int64_t AudioOffset(int64_t now_ms, int64_t host_time_ms, int64_t pos_ms);

 private:
  static void CompositionEntry(void* self);
  static void MuxingEntry(void* self);
  void CompositionLoop();
  void MuxingLoop();
  void FinishScreenRecord(int type);
  void QueueTask(MuxTask task);
  void Ack(int status, const std::string& reason);

  bool LoadBackground(bool from_resource, const std::string& file);
  void PlayTitle(bool intro);
  void InsertSoundResource(int64_t length_ms, bool intro);
  static std::shared_ptr<std::string> LoadResourceBytes(const char* type, int id);

  std::string record_folder_;
  SnapMgr snap_;
  IThreadPtr compose_thread_;
  IThreadPtr mux_thread_;

  std::mutex task_mutex_;
  std::list<MuxTask> tasks_;

  std::mutex muxer_mutex_;
  IRawAudioMuxer* muxer_ = nullptr;  // ended with Release; only the muxing thread writes

  int output_width_ = 0;
  int output_height_ = 0;
  std::atomic<bool> stop_{false};
  int finish_marks_ = 0;
  bool engine_ready_ = false;
  std::atomic<bool> running_{false};
  std::mutex end_mutex_;
  std::condition_variable ended_;  // running_ cleared

  FrameComposer composer_;

  RECT capture_{};
  unsigned fps_ = kVideoFps;
  int64_t unique_ = 0;
  int64_t intro_ms_ = 0;
  int64_t outro_ms_ = 0;
  int64_t duration_ms_ = 0;
  std::string title_;
  std::string output_path_;
  std::string audio_source_;
  std::string file_name_;
  PictureMap pictures_;
  int64_t composition_start_ns_ = 0;
  std::atomic<int64_t> frames_captured_{0};
  int64_t frames_written_ = 0;  // muxing thread
};

}  // namespace zarn::recscreen
