#pragma once
// The highlight recorder: short clips of the teacher-centre window composed
// with both participants' video and their mixed audio, on host command or on
// the face-AI plug-in's trigger. One per process (GetInstance).
//
// It is usable only when QFFmpegRecord.dll and its factories were found.
// Threads: starts come from the host link's worker and the plug-in's thread,
// stops from the host link's worker and the GUI thread, pictures and audio
// from engine and SDK threads. Three worker threads of its own produce a clip:
// the frame thread (SnapshotLoop: capture, composition, I420), the audio
// thread (EncodeLoop: one mixed 16 kHz block a second) and the writer thread
// (SuperviseLoop: the only one that touches a muxer; it finishes tasks). A
// start hands its task to the frame and audio threads; each runs that task's
// loop to its end and posts its side as finished. The task lock guards the
// task map, the recording flag, the handed tasks and each task's fields that
// more than one thread writes.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Records/Records.h"
#include "Records/VideoFrame.h"
#include "Util/IThread.h"
#include "Util/RingBuffer.h"
#include "Util/WinHandle.h"
#include "VideoRender/SnapTask.h"
#include "ffrecord/QFFmpegRecord.h"

class VideoRecordAck;  // Messages/VideoRecordAck.h

namespace zarn {

class SplendidMgr {
 public:
  // Acknowledgement statuses of "videoRecordAck".
  static constexpr int kStatusStarted = 100;
  static constexpr int kStatusDone = 200;
  static constexpr int kStatusStopped = 201;
  static constexpr int kStatusRefused = 300;
  static constexpr int kStatusOpenFailed = 400;
  static constexpr int kStatusNoWindow = 500;
  // Packet kinds of the writer's queue; the last two are also the done flags.
  static constexpr int kPacketPicture = 4;
  static constexpr int kPacketAudio = 8;
  static constexpr int kVideoSide = 0x10;
  static constexpr int kAudioSide = 0x20;
  // Layout kinds.
  static constexpr int kLayoutSnap = 0;
  static constexpr int kLayoutStudent = 1;
  static constexpr int kLayoutTeacher = 2;
  static constexpr int kLayoutBackground = 3;
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 600;
  static constexpr int kAudioRate = 16000;
  // A user's audio that arrives this much later than the user's queue reaches
  // begins a new run, placed by its arrival; shorter gaps are taken as jitter.
  static constexpr int kAudioGapMs = 200;
  // How long the program's exit waits for a running clip to be finished.
  static constexpr DWORD kFinishAtExitMs = 8000;

  static SplendidMgr& GetInstance();

  // A recorder over QFFmpegRecord.dll, its record folder under the host's clip
  // folder. The program uses GetInstance(); tests and the benchmark make their own.
  SplendidMgr();
  // record_dir: the folder that receives the lesson folders (ends with '\').
  explicit SplendidMgr(const std::string& record_dir);
  ~SplendidMgr();
  SplendidMgr(const SplendidMgr&) = delete;
  SplendidMgr& operator=(const SplendidMgr&) = delete;

  // Most clips the face-AI plug-in may trigger in one lesson ("maxAIRecordNum").
  void SetMaxAiRecordNum(unsigned count);
  // Reported as "engine"; empty when no engine runs.
  void SetEngineName(const std::string& word);
  // Starts a clip of the window with that title (ANSI); snap is x, y, w, h in
  // the window, none when the host gave no rectangle. Acknowledges the start
  // or the refusal; true when the clip started.
  bool StartRecordTask(const std::string& title, const RECT* snap, const std::vector<VideoRecordConfig>& layouts,
                       int duration_ms, int fps, int snap_interval_ms, bool ai_triggered);
  // The face-AI plug-in's request for a clip of the teacher-centre window.
  void StartAiTriggeredRecord(int duration_ms, int snap_interval_ms, int fps);
  // Ends every running clip as stopped (status 201) and forgets the current one.
  void StopAll(uint8_t flag);
  // At program exit, while the host link still runs: refuses later starts,
  // ends a running clip as an engine stop does (StopAll(1)) and waits up to
  // timeout_ms until it is finished (file closed, row stored, acknowledged).
  // True when no clip is left.
  bool Shutdown(DWORD timeout_ms);
  // One block of 16-bit PCM of a user for every running clip, kept as one channel.
  void PushAudio(const int16_t* samples, uint32_t frames, uint8_t channels, int32_t sample_rate,
                 const std::string& user_id);
  // The latest picture of a user type (1 teacher, 2 student) for the running
  // clips; other types and frames outside a recording are ignored.
  void PushVideoFrame(const uint8_t* pixels, int width, int height, int user_type, int bits_per_pixel);

  bool ready() const { return ready_; }
  bool recording() const { return recording_; }
  unsigned maxAiRecordNum() const { return max_ai_record_num_; }
  std::string engineName() const;
  // Picture and audio-block counts of the last clip the writer finished (benchmark, tests).
  int64_t lastFramesWritten() const { return last_frames_; }

  // --- pieces on explicit values, for tests ---
  // Each group of `group` samples among the first count gives one: the sum of
  // sample / group, saturated.
  static void DownMixToMono(const int16_t* samples, size_t count, int group, int16_t* out);
  // out[i] = a[i] + b[i] saturated; false when capacity < count or a pointer is missing.
  static bool MixSaturated(const int16_t* a, const int16_t* b, size_t count, int16_t* out, size_t capacity);
  // A layout of that kind that does not fit the composition gets the kind's
  // default rectangle (its picture path kept); a missing one is added.
  static void EnsureLayout(std::map<int, VideoRecordConfig>& layouts, int kind);
  // The snap rectangle (x, y, w, h) of the teacher-centre window for an AI
  // clip; false with the refusal's reason. A window lies inside the work area
  // when its far corner is at most on the work area's right and bottom edges.
  static bool AiSnapRect(bool zoomed, bool iconic, const RECT& window, const RECT& work_area, RECT* snap,
                         std::string* reason);
  // A host-given id as one name inside the record folder: no separators, no
  // drive, no "." or ".." names; empty stays empty.
  static std::string RecordNamePart(const std::string& id);
  // Pictures of a clip: its planned count and the bound the frame loop never passes.
  static unsigned PlannedFrames(int fps, int duration_ms);
  static unsigned MaxFrames(int fps, int duration_ms);

 private:
  // A stretch of a user's audio without a pause. Its samples follow those of
  // the runs before it in the user's queue; in the clip it begins at `start`
  // (in samples at the user's rate), with silence before it.
  struct AudioRun {
    int64_t start = 0;     // clip position of its first unread sample
    int64_t floor = 0;     // it never begins before this: the end of what came before it
    int64_t samples = 0;   // not yet read
    int64_t appended = 0;  // ever appended
    bool read = false;     // the audio loop took some of it: its place is fixed
  };
  struct UserAudioSource {
    int sampleRate = 0;  // of the first block
    int channels = 1;    // queued as one channel
    CRingBuffer<> queue;
    std::deque<AudioRun> runs;  // oldest first; task lock
  };
  struct RecordTask {
    bool aiTriggered = false;
    uint8_t stopFlag = 0;
    RECT snap = {};  // x, y, w, h
    UniqueHandle stopEvent;
    int doneFlags = 0;
    int fps = 15;
    int sampleRate = kAudioRate;
    int channels = 1;
    int duration = 10000;
    int snapInterval = 1000;
    int status = 0;
    int64_t startTime = 0;
    std::chrono::steady_clock::time_point startTick;  // when sound is first taken: arrivals count from it
    int64_t stopTime = 0;
    std::string lessonId;
    std::string engine;
    std::string title;
    std::string videoPath;
    std::string imagePath;
    std::string reason;
    IVideoMuxer* muxer = nullptr;
    std::map<std::string, std::unique_ptr<UserAudioSource>> sources;
    std::map<int, VideoRecordConfig> layouts;
    std::shared_ptr<std::mutex> audioLock;
    int64_t secondsMixed = 0;   // task lock: seconds the audio loop took from every source
    int64_t framesWritten = 0;  // writer thread only
    int64_t samplesWritten = 0;
  };
  struct RecordPacket {
    std::string key;
    int kind = 0;
    VideoFrame picture;            // I420
    std::vector<int16_t> samples;  // 16 kHz, one channel
  };
  struct PictureSlot {
    std::mutex lock;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    uint32_t capacity = 0;
    std::unique_ptr<uint8_t[]> pixels;
  };

  static void CALLBACK SnapshotThreadProc(UINT_PTR self);
  static void CALLBACK EncodeThreadProc(UINT_PTR self);
  static void CALLBACK SuperviseThreadProc(UINT_PTR self);
  void Setup();
  // What the acknowledgement reports of the task; called under the task lock.
  static VideoRecordAck AckOf(const RecordTask& task);
  // Takes the task handed to a loop (none when nothing was handed).
  RecordTask* TakeHanded(RecordTask** slot);
  void SnapshotLoop(RecordTask* task);
  void EncodeLoop(RecordTask* task);
  void SuperviseLoop();
  void ComposeFrame(const RecordTask& task, HBITMAP window);
  void DrawLayoutPicture(const VideoRecordConfig& layout, HBITMAP picture);
  void DrawSlot(const VideoRecordConfig& layout, PictureSlot& slot);
  bool CompositionToI420(VideoFrame& holder);
  void SaveCover(const std::string& path);
  void LoadPlaceholders(const RecordTask& task);
  bool LoadBackground(const char* type, int id);
  bool SetBackgroundFile(const std::string& path);
  bool UseBackground(int width, int height, const uint8_t* top_down_rgb24);
  void Queue(RecordPacket packet);
  bool PopPacket(RecordPacket* packet);
  void PostSideFinished(const std::string& key, bool video_side);
  void FinishTask(const std::string& key, int side);
  // Under the task lock: the stop of StopAll for every task not yet finishing.
  void StopAllLocked(uint8_t flag);
  static void StopTaskLocked(RecordTask& task, uint8_t flag, int64_t now);
  // Adds the lesson's clip count, the engine and the time, and sends it.
  void SendRecordAck(VideoRecordAck ack);
  bool Acknowledge(RecordTask& task, bool started);
  // A user's audio block (one channel) queued for its place in the clip. Task lock.
  static void QueueUserAudio(RecordTask& task, UserAudioSource& source, const int16_t* block, uint32_t frames,
                             std::chrono::steady_clock::time_point arrived);
  // The user's audio from clip position `from` on, count samples, silence where
  // he said nothing; returns how many samples are silence. Task lock.
  static int64_t ReadPlacedAudio(UserAudioSource& source, int64_t from, int64_t count, int16_t* out);

  UniqueModule library_;
  CreateQVideoMuxerFn create_muxer_ = nullptr;
  CreateQAudioSwrFn create_swr_ = nullptr;
  PictureSlot teacher_slot_;
  PictureSlot student_slot_;
  std::mutex packet_lock_;
  std::list<RecordPacket> packets_;
  std::string record_dir_;
  std::atomic<bool> recording_{false};
  SnapTask snap_task_;  // frame thread while a clip runs; set up by the start before
  UniqueBitmap composition_;
  UniqueMemoryDc composition_dc_;
  std::vector<int16_t> mix_buffer_;  // audio thread only
  mutable std::mutex task_lock_;
  std::string engine_;
  std::map<std::string, std::unique_ptr<RecordTask>> tasks_;  // by clip path
  RecordTask* current_ = nullptr;
  // The task a start handed to the frame and the audio thread, until each takes it.
  RecordTask* snapshot_handed_ = nullptr;
  RecordTask* encode_handed_ = nullptr;
  unsigned stops_ = 0;  // StopAll calls: a stop while a start opens its muxer applies to it
  uint8_t last_stop_flag_ = 0;
  bool closing_ = false;              // Shutdown began: starts are refused
  std::condition_variable finished_;  // a task left the map or a start gave up
  std::atomic<unsigned> max_ai_record_num_{3};
  std::atomic<int64_t> last_frames_{0};
  bool ready_ = false;
  // Declared last: they stop (and are joined) before anything above goes.
  IThread snapshot_thread_;
  IThread supervise_thread_;
  IThread encode_thread_;
};

}  // namespace zarn
