/*
 * Records short highlight clips: a start checks and claims the single recording flag under the
 * task lock, builds a RecordTask with its file paths and layouts, opens a muxer, registers the
 * task, acknowledges it and hands it to the frame and audio loops by waking their threads.
 * Pictures arrive through PushVideoFrame into one slot per user type, and audio through PushAudio,
 * which mixes each block down to one channel and queues it per user as runs placed by arrival
 * time; ReadPlacedAudio later lays those runs out with silence between them. Stops mark tasks
 * stopped and set their events. FinishTask, once both the video and the audio side report done,
 * closes the muxer, stores a database row, acknowledges the end and erases the task. The stop
 * counter and the handed-task slots let a stop that races a start still end that clip.
 */
#include "VideoRender/SplendidMgr.h"

#include <algorithm>
#include <cstring>

#include "Messages/VideoRecordAck.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/FileNamePart.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "Util/VideoRecordWrapper.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {
namespace {

// Title of the teacher-centre window, in UTF-8 as the host names it.
const char kTeacherCentreTitle[] = "vovu";
// Matched as a substring of the found window's class name, so any class that contains it passes.
const char kHostWindowClass[] = "Chrome_WidgetWin_";
const char kRecordSuccess[] = "record success";

int64_t NowMs() { return static_cast<int64_t>(NowUnixMs()); }

// Clamps to the 16-bit range: 40000 gives 32767, -40000 gives -32768.
int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::min(32767, std::max(-32768, v))); }

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

}  // namespace

SplendidMgr& SplendidMgr::GetInstance() {
  static SplendidMgr recorder;
  return recorder;
}

SplendidMgr::SplendidMgr() : library_(LoadLibraryA("QFFmpegRecord.dll")) {
  if (library_) record_dir_ = GetMp4Dir() + "record\\";
  Setup();
}

SplendidMgr::SplendidMgr(const std::string& record_dir)
    : library_(LoadLibraryA("QFFmpegRecord.dll")), record_dir_(WithSlash(record_dir)) {
  Setup();
}

// The three threads start only when both factories resolve; ready_ then depends on a composition
// bitmap existing after the background load, and while it is false every start is refused and
// pushed pictures and audio are dropped.
void SplendidMgr::Setup() {
  if (!library_) {
    ZARN_LOG(LogLevel::Warn) << "QFFmpegRecord.dll not loaded: highlight clips are refused";
    return;
  }
  create_swr_ = reinterpret_cast<CreateQAudioSwrFn>(GetProcAddress(library_.get(), "CreateQAudioSwr"));
  create_muxer_ = reinterpret_cast<CreateQVideoMuxerFn>(GetProcAddress(library_.get(), "CreateQVideoMuxer"));
  if (!create_swr_ || !create_muxer_) {
    ZARN_LOG(LogLevel::Warn) << "QFFmpegRecord.dll without its factories: highlight clips are refused";
    return;
  }
  snapshot_thread_.Start(&SplendidMgr::SnapshotThreadProc, reinterpret_cast<UINT_PTR>(this));
  supervise_thread_.Start(&SplendidMgr::SuperviseThreadProc, reinterpret_cast<UINT_PTR>(this));
  encode_thread_.Start(&SplendidMgr::EncodeThreadProc, reinterpret_cast<UINT_PTR>(this));
  CreateDirectoryA(record_dir_.c_str(), nullptr);
  if (!LoadBackground("PNG", 121)) ZARN_LOG(LogLevel::Warn) << "highlight background picture missing";
  ready_ = composition_.get() != nullptr;
}

SplendidMgr::~SplendidMgr() {
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    recording_ = false;
    for (auto& entry : tasks_)
      if (entry.second->stopEvent) SetEvent(entry.second->stopEvent.get());
  }
  snapshot_thread_.Stop();
  encode_thread_.Stop();
  supervise_thread_.Stop();
  snapshot_thread_.Wake();
  encode_thread_.Wake();
  supervise_thread_.Wake();
}

void SplendidMgr::SetMaxAiRecordNum(unsigned count) { max_ai_record_num_ = count; }

void SplendidMgr::SetEngineName(const std::string& word) {
  std::lock_guard<std::mutex> lock(task_lock_);
  engine_ = word;
}

std::string SplendidMgr::engineName() const {
  std::lock_guard<std::mutex> lock(task_lock_);
  return engine_;
}

// Example: ".." becomes "__" and "..." becomes "___"; a name with any other character is kept as
// FileNamePart returned it.
std::string SplendidMgr::RecordNamePart(const std::string& id) {
  std::string part = FileNamePart(id);
  // "." and ".." name the folder itself or its parent.
  if (!part.empty() && part.find_first_not_of('.') == std::string::npos) part.assign(part.size(), '_');
  return part;
}

// Rounds up, with the product in 64 bits: 15 fps for 10000 ms gives (150000 + 999) / 1000 = 150,
// and for 1001 ms gives (15015 + 999) / 1000 = 16.
unsigned SplendidMgr::PlannedFrames(int fps, int duration_ms) {
  if (fps <= 0 || duration_ms <= 0) return 0;
  return static_cast<unsigned>((static_cast<int64_t>(fps) * duration_ms + 999) / 1000);
}

unsigned SplendidMgr::MaxFrames(int fps, int duration_ms) {
  if (fps <= 0) return 0;
  // One second of slack plus five pictures: 15 fps for 10000 ms gives 15 * 11000 / 1000 + 5 = 170;
  // a negative duration counts as 0.
  return static_cast<unsigned>(fps) * static_cast<unsigned>(std::max(duration_ms, 0) + 1000) / 1000u + 5u;
}

void SplendidMgr::EnsureLayout(std::map<int, VideoRecordConfig>& layouts, int kind) {
  // Indexed by kind and read as x, y, w, h: kind 0 at 386, 50 spans 768 by 500 and ends at 1154,
  // 550, inside the 1200 by 600 composition.
  static const RECT kDefaults[] = {{386, 50, 768, 500}, {46, 310, 320, 240}, {46, 50, 320, 240}};
  if (kind < 0 || kind > 2) return;
  auto found = layouts.find(kind);
  if (found != layouts.end()) {
    const VideoRecordConfig& l = found->second;
    if (l.w > 0 && l.h > 0 && uint64_t{l.x} + l.w <= kWidth && uint64_t{l.y} + l.h <= kHeight) return;
  }
  // operator[] adds a missing kind; for an existing one only the kind and rectangle are replaced,
  // so its other fields such as the picture path stay.
  VideoRecordConfig& l = layouts[kind];
  l.kind = kind;
  l.x = static_cast<uint32_t>(kDefaults[kind].left);
  l.y = static_cast<uint32_t>(kDefaults[kind].top);
  l.w = static_cast<uint32_t>(kDefaults[kind].right);
  l.h = static_cast<uint32_t>(kDefaults[kind].bottom);
}

bool SplendidMgr::AiSnapRect(bool zoomed, bool iconic, const RECT& window, const RECT& work, RECT* snap,
                             std::string* reason) {
  // Zoomed is tested first, so a zoomed window is not refused even when iconic. With a 1920-wide
  // work area x is (1920 - 1018) / 2 + 250 = 701, and the height is the work area's less 100.
  if (zoomed) {
    LONG w = work.right - work.left;
    LONG h = work.bottom - work.top;
    *snap = {(w - 1018) / 2 + 250, 100, 768, h - 100};
    return true;
  }
  if (iconic) {
    *reason = "window is iconic";
    return false;
  }
  LONG x = (window.right - window.left - 1018) / 2 + 250;
  auto inside = [&](LONG px, LONG py, bool far_corner) {
    // The far corner may lie on the work area's right and bottom edges: a
    // window that exactly fits is inside.
    LONG right = far_corner ? work.right + 1 : work.right;
    LONG bottom = far_corner ? work.bottom + 1 : work.bottom;
    return px >= work.left && px < right && py >= work.top && py < bottom;
  };
  // Two corners are tested on the screen: the snap's top left and the bottom right of a 768-wide
  // strip that reaches the window's bottom.
  if (!inside(window.left + x, window.top + 100, false) || !inside(window.left + x + 768, window.bottom, true)) {
    *reason = "sub of rect is out of monitor";
    return false;
  }
  *snap = {x, 100, 768, window.bottom - window.top - 100};
  return true;
}

bool SplendidMgr::StartRecordTask(const std::string& title, const RECT* snap,
                                  const std::vector<VideoRecordConfig>& layouts, int duration_ms, int fps,
                                  int snap_interval_ms, bool ai_triggered) {
  auto task = std::make_unique<RecordTask>();
  task->aiTriggered = ai_triggered;
  // Refused until the start succeeds, so every early acknowledgement reports 300.
  task->status = kStatusRefused;
  task->fps = fps;
  task->duration = duration_ms;
  task->snapInterval = snap_interval_ms;
  // Refused with no reason when the DLL, its factories or the composition are missing.
  if (!ready_) return Acknowledge(*task, false);
  bool begun = false;
  bool busy = false;
  unsigned stops_seen = 0;
  {
    // Test and set in one step: a host start and an AI trigger may come at
    // the same time, and only one of them may set up the clip.
    std::lock_guard<std::mutex> lock(task_lock_);
    if (closing_) {
      // The program is ending: refused as by a recorder that is not ready.
    } else if (recording_) {
      busy = true;
      task->reason = "has Record Task";
    } else if (!snap) {
      task->reason = "not exist snap rect";
    } else {
      recording_ = true;
      begun = true;
      // The stop count at this moment; a different count after the muxer opens means a StopAll
      // came in between.
      stops_seen = stops_;
    }
  }
  if (busy && ai_triggered) {
    // A trigger that lost the race to another start is only logged.
    ZARN_LOG(LogLevel::Info) << "is Recording AI not report to web";
    return false;
  }
  if (!begun) return Acknowledge(*task, false);
  CRoomContext& room = CRoomContext::GetInstance();
  std::string lesson = room.GetLessonPlanId();
  // An empty lesson id leaves the clip directly in the record folder.
  std::string lesson_dir = record_dir_ + RecordNamePart(lesson);
  lesson_dir = WithSlash(lesson_dir);
  CreateDirectoryA(lesson_dir.c_str(), nullptr);
  task->lessonId = lesson;
  task->engine = engineName();
  task->title = title;
  task->startTime = NowMs();
  task->stopTime = task->startTime + duration_ms;
  task->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Names such as u1-L7-0-5000: user, lesson, 0 for an AI trigger or 1 for a host start, then the
  // start time in ms; the .mp4 path is also the task's key in tasks_.
  std::string base = RecordNamePart(room.GetUserId(false)) + "-" + RecordNamePart(lesson) + "-" +
                     (ai_triggered ? "0" : "1") + "-" + std::to_string(task->startTime);
  task->imagePath = lesson_dir + base + ".jpg";
  task->videoPath = lesson_dir + base + ".mp4";
  task->audioLock = std::make_shared<std::mutex>();
  task->snap = *snap;
  for (const VideoRecordConfig& l : layouts) task->layouts[l.kind] = l;
  snap_task_.SetTarget(title, &task->snap);
  // Runs after the host's layouts are copied, so only unfit or missing snap, teacher and student
  // layouts fall back to defaults.
  for (int kind : {kLayoutSnap, kLayoutTeacher, kLayoutStudent}) EnsureLayout(task->layouts, kind);
  LoadPlaceholders(*task);
  auto bg = task->layouts.find(kLayoutBackground);
  if (bg != task->layouts.end() && !bg->second.file.empty() && !SetBackgroundFile(bg->second.file))
    ZARN_LOG(LogLevel::Info) << "background picture not read: " << bg->second.file;

  task->status = kStatusStarted;
  task->muxer = create_muxer_();
  // Two seconds beyond the duration, in whole seconds: 10000 ms gives 12.
  unsigned max_seconds = static_cast<unsigned>(std::max(duration_ms, 0) / 1000 + 2);
  if (!task->muxer ||
      !task->muxer->Open(task->videoPath.c_str(), kWidth, kHeight, fps, kAudioRate, 1, 1, max_seconds)) {
    // The recording flag is dropped and waiters woken so a Shutdown waiting on it is not held
    // until its timeout.
    if (task->muxer) task->muxer->Release();
    task->muxer = nullptr;
    task->status = kStatusOpenFailed;
    {
      std::lock_guard<std::mutex> lock(task_lock_);
      recording_ = false;
    }
    finished_.notify_all();
    return Acknowledge(*task, false);
  }
  VideoRecordAck started;
  int64_t sound_from = 0;
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    RecordTask* running = task.get();
    // Built before the unique_ptr moves into the map; after the move only running points at the
    // task.
    started = AckOf(*running);
    // Sound is taken from now on, and the pictures follow at once: arrivals count from here.
    sound_from = NowMs();
    running->startTick = std::chrono::steady_clock::now();
    tasks_[running->videoPath] = std::move(task);
    current_ = running;
    // Each loop gets this task itself: a stop before they wake cannot leave one without it.
    snapshot_handed_ = running;
    encode_handed_ = running;
    // A stop that came while the muxer opened (or the program's end) ends this clip too.
    if (closing_ || stops_ != stops_seen) {
      StopTaskLocked(*running, last_stop_flag_, NowMs());
      if (current_ == running) current_ = nullptr;
    }
  }
  ZARN_LOG(LogLevel::Info) << "highlight clip takes sound from " << sound_from << ": " << started.file;
  // Acknowledged before the loops run: the task cannot end (and go) before that.
  SendRecordAck(started);
  snapshot_thread_.Wake();
  encode_thread_.Wake();
  return true;
}

bool SplendidMgr::Acknowledge(RecordTask& task, bool started) {
  SendRecordAck(AckOf(task));
  return started;
}

VideoRecordAck SplendidMgr::AckOf(const RecordTask& task) {
  VideoRecordAck ack;
  ack.isUploaded = false;
  ack.isAiTrigger = task.aiTriggered;
  ack.vfs = static_cast<uint32_t>(task.fps);
  ack.status = static_cast<uint32_t>(task.status);
  ack.targetDuration = static_cast<uint32_t>(task.duration);
  ack.startTime = static_cast<uint64_t>(task.startTime);
  ack.stopTimes = static_cast<uint64_t>(task.stopTime);
  ack.reason = task.reason;
  ack.file = task.videoPath;
  ack.image = task.imagePath;
  return ack;
}

void SplendidMgr::StartAiTriggeredRecord(int duration_ms, int snap_interval_ms, int fps) {
  std::string lesson = CRoomContext::GetInstance().GetLessonPlanId();
  std::string error;
  // Only a count of 0 or more is held against the limit, so a negative count does not block a
  // trigger.
  int count = VideoRecordWrapper(GetLocalStoreDbPath()).CountAiTriggeredByLesson(lesson, error);
  if (error != VideoRecordWrapper::kSuccess) ZARN_LOG(LogLevel::Error) << "AI clips not counted: " << error;
  if (count >= 0 && static_cast<unsigned>(count) >= max_ai_record_num_) {
    ZARN_LOG(LogLevel::Info) << "trigger enough!";
    return;
  }
  bool busy = false;
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    // Read under the lock but not held: StartRecordTask tests the flag again, and a trigger that
    // loses that race is only logged there.
    busy = recording_;
  }
  if (busy) {
    ZARN_LOG(LogLevel::Info) << "is Recording AI not report to web";
    return;
  }
  std::string title = Utf8ToAnsiString(kTeacherCentreTitle);
  std::string reason;
  RECT snap = {};
  HWND window = FindWindowA(nullptr, title.c_str());
  char class_name[256] = {};
  if (!window || !GetClassNameA(window, class_name, sizeof(class_name)) || !std::strstr(class_name, kHostWindowClass)) {
    reason = "can't find snap window";
  } else {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    RECT rect = {};
    GetWindowRect(window, &rect);
    // Success is read from reason staying empty: AiSnapRect writes it only on refusal.
    AiSnapRect(IsZoomed(window) != FALSE, IsIconic(window) != FALSE, rect, info.rcWork, &snap, &reason);
  }
  if (reason.empty()) {
    StartRecordTask(title, &snap, {}, duration_ms, fps, snap_interval_ms, true);
    return;
  }
  // A refusal that never became a task: status 500, start and stop both now, no file paths.
  RecordTask task;
  task.aiTriggered = true;
  task.status = kStatusNoWindow;
  task.reason = reason;
  task.fps = fps;
  task.duration = duration_ms;
  task.startTime = task.stopTime = NowMs();
  SendRecordAck(AckOf(task));
}

void SplendidMgr::StopAll(uint8_t flag) {
  std::lock_guard<std::mutex> lock(task_lock_);
  StopAllLocked(flag);
}

void SplendidMgr::StopAllLocked(uint8_t flag) {
  // Without a running clip nothing changes, not even stops_, so an idle stop cannot end the next
  // start.
  if (!recording_) return;
  ++stops_;
  last_stop_flag_ = flag;
  int64_t now = NowMs();
  for (auto& entry : tasks_) StopTaskLocked(*entry.second, flag, now);
  current_ = nullptr;
}

void SplendidMgr::StopTaskLocked(RecordTask& task, uint8_t flag, int64_t now) {
  // A task whose both sides are done is being finished: its status is settled.
  if (task.doneFlags == (kVideoSide | kAudioSide)) return;
  task.stopTime = now;
  task.stopFlag = flag;
  task.status = kStatusStopped;
  // The event is manual-reset, so it stays set and any later wait on it returns at once.
  if (task.stopEvent) SetEvent(task.stopEvent.get());
}

bool SplendidMgr::Shutdown(DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(task_lock_);
  // closing_ is set before the stop so a start that takes the lock afterwards is refused rather
  // than begun.
  closing_ = true;
  StopAllLocked(1);
  // The predicate is checked again on each notify of finished_; a timeout returns false with the
  // clip still present.
  bool idle =
      finished_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !recording_ && tasks_.empty(); });
  if (!idle) ZARN_LOG(LogLevel::Error) << "highlight clip not finished within " << timeout_ms << " ms of the exit";
  return idle;
}

// Take and clear in one step under the lock, so a handed task reaches its loop once.
SplendidMgr::RecordTask* SplendidMgr::TakeHanded(RecordTask** slot) {
  std::lock_guard<std::mutex> lock(task_lock_);
  RecordTask* task = *slot;
  *slot = nullptr;
  return task;
}

void SplendidMgr::FinishTask(const std::string& key, int side) {
  RecordTask* task = nullptr;
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    auto found = tasks_.find(key);
    if (found == tasks_.end()) return;
    task = found->second.get();
    if (side == kVideoSide) {
      task->doneFlags |= kVideoSide;
    } else if (side == kAudioSide) {
      // The audio side frees the queued sources of every user at once.
      task->sources.clear();
      task->doneFlags |= kAudioSide;
    } else {
      return;
    }
    if (task->doneFlags != (kVideoSide | kAudioSide)) return;
  }
  // Both sides are done: the task stays in the map until this thread removes
  // it, StopAll leaves it alone, and only this thread touches its muxer.
  int64_t length_ms = task->fps > 0 ? task->framesWritten * 1000 / task->fps : 0;
  // The clip's length is the longer side, truncated: 150 pictures at 15 fps and 160000 samples at
  // 16 kHz both give 10000 ms.
  length_ms = std::max(length_ms, task->samplesWritten * 1000 / kAudioRate);
  last_frames_ = task->framesWritten;
  if (task->muxer) {
    task->muxer->Close();
    task->muxer->Release();
    task->muxer = nullptr;
  }
  bool store = false;
  VideoRecordAck ack;
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    task->stopTime = task->startTime + length_ms;
    // Only started or stopped clips get a row and the success reason; a stop keeps status 201, a
    // clip that ran to its end becomes 200.
    store = task->status == kStatusStarted || task->status == kStatusStopped;
    if (store) {
      task->reason = kRecordSuccess;
      if (task->status == kStatusStarted) task->status = kStatusDone;
    }
    ack = AckOf(*task);
  }
  if (store) {
    std::string error;
    if (!VideoRecordWrapper(GetLocalStoreDbPath())
             .Insert(task->lessonId, task->engine, task->videoPath, static_cast<uint64_t>(task->startTime),
                     ack.stopTimes, task->aiTriggered, static_cast<uint64_t>(NowMs()), error))
      ZARN_LOG(LogLevel::Error) << "VideoRecord row not stored: " << error;
  }
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    // Dropped before the acknowledgement so a new start is possible; the task stays in the map
    // until erased below.
    recording_ = false;
  }
  SendRecordAck(ack);
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    // A start that came after the flag dropped has made its own task current.
    if (current_ == task) current_ = nullptr;
    tasks_.erase(key);
  }
  finished_.notify_all();
}

void SplendidMgr::SendRecordAck(VideoRecordAck ack) {
  std::string lesson = CRoomContext::GetInstance().GetLessonPlanId();
  std::string error;
  // The count already holds a finished clip's own row.
  int count = VideoRecordWrapper(GetLocalStoreDbPath()).CountByLesson(lesson, error);
  // A failed count reports 0 clips (the field is unsigned on the wire).
  if (error != VideoRecordWrapper::kSuccess) ZARN_LOG(LogLevel::Error) << "clips not counted: " << error;
  ack.recordNum = static_cast<uint32_t>(std::max(count, 0));
  ack.updateTime = static_cast<uint64_t>(NowMs());
  ack.engine = engineName();
  ack.lessonId = lesson;
  CMessageSender::GetInstance().SendMessage(ack);
  ZARN_LOG(LogLevel::Info) << ack.toJson();
}

// Each sample is divided before summing so the total stays near the 16-bit range: group 2 with
// 30000 and 30000 gives 15000 + 15000 = 30000; a trailing partial group is dropped, and out[i /
// group] receives each result.
void SplendidMgr::DownMixToMono(const int16_t* samples, size_t count, int group, int16_t* out) {
  if (!samples || !out || group <= 0) return;
  size_t g = static_cast<size_t>(group);
  for (size_t i = 0; i + g <= count; i += g) {
    int32_t sum = 0;
    for (size_t c = 0; c < g; ++c) sum += samples[i + c] / group;
    out[i / g] = Saturate(sum);
  }
}

bool SplendidMgr::MixSaturated(const int16_t* a, const int16_t* b, size_t count, int16_t* out, size_t capacity) {
  if (!a || !b || !out || capacity < count) return false;
  for (size_t i = 0; i < count; ++i) out[i] = Saturate(int32_t{a[i]} + b[i]);
  return true;
}

void SplendidMgr::PushAudio(const int16_t* samples, uint32_t frames, uint8_t channels, int32_t sample_rate,
                            const std::string& user_id) {
  // recording_ is tested without the task lock, as a cheap filter before any work.
  if (!ready_ || !recording_ || !samples || frames == 0 || channels == 0 || sample_rate <= 0) return;
  // One buffer per calling thread, so engine and SDK threads never share the down-mix buffer.
  thread_local std::vector<int16_t> mono;
  const int16_t* block = samples;
  if (channels > 1) {
    mono.resize(frames);
    DownMixToMono(samples, static_cast<size_t>(frames) * channels, channels, mono.data());
    block = mono.data();
  }
  // Taken before the lock, so time spent waiting for it does not move the block later in the clip.
  const auto arrived = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(task_lock_);
  for (auto& entry : tasks_) {
    RecordTask& task = *entry.second;
    if (task.doneFlags & kAudioSide) continue;
    // The first block from a user creates its source and fixes its rate.
    std::unique_ptr<UserAudioSource>& source = task.sources[user_id];
    if (!source) {
      source = std::make_unique<UserAudioSource>();
      source->sampleRate = sample_rate;
    }
    // A user keeps the rate of the first block; a block at another rate would be played at the wrong pitch.
    if (source->sampleRate != sample_rate) continue;
    QueueUserAudio(task, *source, block, frames, arrived);
  }
}

void SplendidMgr::QueueUserAudio(RecordTask& task, UserAudioSource& source, const int16_t* block, uint32_t frames,
                                 std::chrono::steady_clock::time_point arrived) {
  // Each sample belongs no later than it arrived. A user who starts late, or
  // speaks again after a pause, begins a new run at his arrival, with silence
  // before it. A block that comes with others after a stall of the sender
  // (older sound, sent late) pulls its run back to where that sound fits.
  const int64_t rate = source.sampleRate;
  const int64_t n = frames;
  const int64_t since_start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(arrived - task.startTick).count();
  // Worked example at 16 kHz: a 320-sample block 1.5 s after startTick gives ends_by 24000; with
  // one second mixed, taken is 16000, so a first run gets floor 16000 and start 24000 - 320 =
  // 23680.
  const int64_t ends_by = since_start_us * rate / 1000000;
  const int64_t taken = task.secondsMixed * rate;  // the audio loop has mixed the clip up to here
  const int64_t end = source.runs.empty() ? taken : source.runs.back().start + source.runs.back().samples;
  // The gap limit is 16000 * 200 / 1000 = 3200 samples; a block whose start lies within that of
  // the current run's end continues it.
  if (source.runs.empty() || (ends_by - n) - end > rate * kAudioGapMs / 1000) {
    AudioRun run;
    // A new run does not begin before what this user queued already ends, nor before what the
    // audio loop has mixed.
    run.floor = std::max(end, taken);
    run.start = std::max(run.floor, ends_by - n);
    source.runs.push_back(run);
  }
  AudioRun& run = source.runs.back();
  run.samples += n;
  run.appended += n;
  // While nothing of the run is read, late blocks pull its start back by their length, but not
  // below floor: a second 320-sample block at 1.52 s gives min(23680, 24320 - 640) = 23680,
  // unchanged.
  if (!run.read) run.start = std::max(run.floor, std::min(run.start, ends_by - run.appended));
  source.queue.Write(block, static_cast<size_t>(n) * sizeof(int16_t));
}

int64_t SplendidMgr::ReadPlacedAudio(UserAudioSource& source, int64_t from, int64_t count, int16_t* out) {
  // Zeroed first, so every position that no run fills is silence.
  std::fill(out, out + count, int16_t{0});
  const int64_t stop = from + count;
  int64_t at = from;
  int64_t placed = 0;
  while (at < stop && !source.runs.empty()) {
    AudioRun& run = source.runs.front();
    if (run.samples == 0) {
      // The newest run stays: the user's next block may continue it.
      if (source.runs.size() == 1) break;
      source.runs.pop_front();
      continue;
    }
    // Silence up to the run; a run that is late for its place follows at once.
    at = std::max(at, std::min(run.start, stop));
    if (at >= stop) break;
    // Example: from 16000, count 16000, a run at start 23680 with 640 samples fills out[7680] to
    // out[8319], and the call returns 15360.
    const int64_t n = std::min(run.samples, stop - at);
    size_t got = 0;
    source.queue.Read(out + (at - from), static_cast<size_t>(n) * sizeof(int16_t), &got);
    run.read = true;
    run.samples -= n;
    run.start = at + n;
    at += n;
    placed += n;
  }
  return count - placed;
}

void SplendidMgr::PushVideoFrame(const uint8_t* pixels, int width, int height, int user_type, int bits_per_pixel) {
  if (!ready_ || !recording_ || !pixels || width <= 0 || height <= 0) return;
  if (bits_per_pixel != 24 && bits_per_pixel != 32) return;
  PictureSlot* slot = user_type == 1 ? &teacher_slot_ : user_type == 2 ? &student_slot_ : nullptr;
  if (!slot) return;
  uint32_t length = DibStride(width, bits_per_pixel) * static_cast<uint32_t>(height);
  std::lock_guard<std::mutex> lock(slot->lock);
  if (slot->capacity < length) {  // never shrinks
    slot->pixels.reset(new (std::nothrow) uint8_t[length]);
    // A failed allocation leaves capacity 0 and drops this picture; the next push tries again.
    slot->capacity = slot->pixels ? length : 0;
    if (!slot->pixels) return;
  }
  std::memcpy(slot->pixels.get(), pixels, length);
  slot->width = width;
  slot->height = height;
  slot->bitsPerPixel = bits_per_pixel;
}

}  // namespace zarn
