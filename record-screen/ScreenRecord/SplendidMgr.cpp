#include "record-screen/ScreenRecord/SplendidMgr.h"

#include <chrono>

#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "record-screen/NewClient/ParseMessage.h"
#include "record-screen/ScreenRecord/QFFmpegRecordLoader.h"
#include "record-screen/ScreenRecord/RecordPaths.h"
#include "record-screen/Util/AckMgr.h"
#include "record-screen/Util/RecordAck.h"

namespace zarn::recscreen {
namespace {

constexpr char kRecordSubFolder[] = "ReviewRecord\\";
constexpr unsigned kNoLengthLimit = 0xFFFFFFFFu;

// The process-wide task, made on first use by the command thread and taken
// down at shutdown; the lock keeps the two from meeting half-way.
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<SplendidMgr>& InstanceSlot() {
  static std::unique_ptr<SplendidMgr> instance;
  return instance;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SplendidMgr* SplendidMgr::ScreenInstance() {
  std::lock_guard<std::mutex> lock(InstanceLock());
  auto& slot = InstanceSlot();
  if (!slot) slot = std::make_unique<SplendidMgr>(ParseMessage::Instance().GetDir(nullptr, false) + kRecordSubFolder);
  return slot.get();
}

SplendidMgr* SplendidMgr::ExistingInstance() {
  std::lock_guard<std::mutex> lock(InstanceLock());
  return InstanceSlot().get();
}

void SplendidMgr::DestroyScreenInstance() {
  std::unique_ptr<SplendidMgr> task;
  {
    std::lock_guard<std::mutex> lock(InstanceLock());
    task = std::move(InstanceSlot());
  }
  // Out of the lock: a running task first ends with its outro, which takes a while.
  task.reset();
}

SplendidMgr::SplendidMgr(const std::string& record_folder) : record_folder_(record_folder) {
  if (!QFFmpegRecordLoader::Instance()->IsLoaded()) {
    ZARN_LOG(LogLevel::Error) << "QFFmpegRecord.dll is not loadable: recording is not available";
    return;
  }
  mux_thread_.reset(new IThread());
  compose_thread_.reset(new IThread());
  mux_thread_->Start(&SplendidMgr::MuxingEntry, this);
  compose_thread_->Start(&SplendidMgr::CompositionEntry, this);
  CreateDirectoryA(record_folder_.c_str(), nullptr);
  LoadBackground(true, std::string());
  engine_ready_ = true;
}

SplendidMgr::~SplendidMgr() {
  // The muxing thread must still be there to play the outro and close the file.
  if (!EndRunningTask(kEndTaskTimeoutMs))
    ZARN_LOG(LogLevel::Error) << "the running task did not end within " << kEndTaskTimeoutMs << " ms";
  stop_ = true;
  compose_thread_.reset();
  mux_thread_.reset();
  {
    std::lock_guard<std::mutex> lock(muxer_mutex_);
    if (muxer_) muxer_->Release();
    muxer_ = nullptr;
  }
  std::lock_guard<std::mutex> lock(task_mutex_);
  tasks_.clear();
}

bool SplendidMgr::LoadBackground(bool from_resource, const std::string& file) {
  if (!composer_.LoadBackground(from_resource, file)) return false;
  output_width_ = kOutputWidth;
  output_height_ = kOutputHeight;
  return true;
}

void SplendidMgr::CompositionEntry(void* self) { static_cast<SplendidMgr*>(self)->CompositionLoop(); }
void SplendidMgr::MuxingEntry(void* self) { static_cast<SplendidMgr*>(self)->MuxingLoop(); }

void SplendidMgr::Ack(int status, const std::string& reason) {
  RecordAck ack;
  ack.status = status;
  ack.file = file_name_;
  ack.reason = reason;
  ack.unique = unique_;
  AckMgr::Instance().Push(ack.ToJson());
}

int64_t SplendidMgr::AudioOffset(int64_t now_ms, int64_t host_time_ms, int64_t pos_ms) {
  int64_t offset = now_ms - host_time_ms;
  if (offset < 0) offset = 0;
  // A missing or negative position counts as the start of the source.
  return offset + (pos_ms > 0 ? pos_ms : 0);
}

RECT SplendidMgr::UsableDestination(const RECT& r, const RECT& fallback, int width, int height) {
  bool usable = r.left >= 0 && r.top >= 0 && r.right > 0 && r.bottom > 0 && r.right <= width && r.bottom <= height;
  return usable ? r : fallback;
}

bool SplendidMgr::StartScreenRecord(const std::string& title, const std::string& file_name, const RECT& capture,
                                    const std::string& audio_source, int64_t pos_ms, int64_t host_time_ms,
                                    const PictureMap& pictures, unsigned fps, int64_t duration_ms, int64_t unique) {
  if (!engine_ready_) {
    RecordAck ack{kRecordRefused, unique, "videoRecordACK", file_name, "record splendid engine init failed!"};
    AckMgr::Instance().Push(ack.ToJson());
    return false;
  }
  if (running_) {
    RecordAck ack{kRecordBusy, unique, "videoRecordACK", file_name, "has an other task running!"};
    AckMgr::Instance().Push(ack.ToJson());
    return false;
  }
  CreateDirectoryA(record_folder_.c_str(), nullptr);
  file_name_ = file_name;
  fps_ = fps > 0 ? fps : kVideoFps;
  duration_ms_ = duration_ms;
  title_ = title;
  output_path_ = record_folder_ + file_name;
  CreateSubFolders(record_folder_, file_name);

  pictures_ = pictures;
  for (auto& [kind, spec] : pictures_) {
    if (kind == kPictureTeacher)
      spec.destination = UsableDestination(spec.destination, kDefaultTeacher, output_width_, output_height_);
    else if (kind == kPictureBoard)
      spec.destination = UsableDestination(spec.destination, kDefaultBoard, output_width_, output_height_);
  }
  unique_ = unique;
  auto background = pictures_.find(kPictureBackground);
  if (background != pictures_.end() && !background->second.file.empty()) LoadBackground(false, background->second.file);

  IRawAudioMuxer* muxer = QFFmpegRecordLoader::Instance()->GetRawAudioMuxer();
  audio_source_ = audio_source;
  capture_ = capture;
  snap_.Start(title_, capture_, 1000000 / fps_);
  bool opened = muxer && output_width_ > 0 &&
                muxer->Open(output_path_.c_str(), audio_source_.c_str(), output_width_, output_height_, kVideoFps,
                            kNoLengthLimit);
  if (!opened) {
    if (muxer) muxer->Release();  // a muxer that did not open is not kept
    snap_.Stop();
    Ack(kRecordRefused, "init record engine failed!");
    unique_ = 0;
    return false;
  }
  int64_t offset = AudioOffset(static_cast<int64_t>(NowUnixMs()), host_time_ms, pos_ms);
  muxer->SetAudioPosition(offset);
  ZARN_LOGF(static_cast<int>(LogLevel::Info), "start instruct time offset:%lld", static_cast<long long>(offset));
  {
    std::lock_guard<std::mutex> lock(muxer_mutex_);
    muxer_ = muxer;
  }
  frames_captured_ = 0;
  frames_written_ = 0;
  running_ = true;
  stop_ = false;
  composition_start_ns_ = SteadyNs();
  {
    std::lock_guard<std::mutex> lock(task_mutex_);
    tasks_.push_back(MuxTask{kMuxIntro, {}, 0});
    tasks_.push_back(MuxTask{kMuxIntroSound, {}, 0});
  }
  mux_thread_->Notify();
  compose_thread_->Notify();
  Ack(kRecordStarted, "start record success");
  return true;
}

void SplendidMgr::StopScreenRecord(int) {
  if (running_) stop_.exchange(true);
}

bool SplendidMgr::EndRunningTask(int64_t timeout_ms) {
  StopScreenRecord(0);
  std::unique_lock<std::mutex> lock(end_mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !running_; });
}

void SplendidMgr::ModifyStartOffset(int64_t pos_ms, int64_t host_time_ms) {
  if (!running_) return;
  int64_t offset = AudioOffset(static_cast<int64_t>(NowUnixMs()), host_time_ms, pos_ms);
  std::lock_guard<std::mutex> lock(muxer_mutex_);
  if (!muxer_) return;
  muxer_->SetAudioPosition(offset);
  ZARN_LOGF(static_cast<int>(LogLevel::Info), "start instruct time offset:%lld", static_cast<long long>(offset));
}

void SplendidMgr::QueueTask(MuxTask task) {
  {
    std::lock_guard<std::mutex> lock(task_mutex_);
    tasks_.push_back(std::move(task));
  }
  mux_thread_->Notify();
}

void SplendidMgr::MuxingLoop() {
  for (;;) {
    MuxTask task;
    {
      std::lock_guard<std::mutex> lock(task_mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    IRawAudioMuxer* muxer = muxer_;  // only this thread releases it
    if (!muxer) return;
    const VideoFrame& p = task.picture;
    switch (task.type) {
      case kMuxIntro: PlayTitle(true); break;
      case kMuxIntroSound: InsertSoundResource(intro_ms_, true); break;
      case kMuxVideo: {
        uint32_t plane = static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height);
        if (p.data && p.size >= plane * 3 / 2 && ++frames_written_)
          muxer->WriteVideo(p.data.get(), static_cast<int>(plane), p.data.get() + plane, static_cast<int>(plane / 4),
                            p.data.get() + plane + plane / 4, static_cast<int>(plane / 4));
        break;
      }
      case kMuxAudio: muxer->RequestAudio(task.value); break;
      case kMuxOutro:
        PlayTitle(false);
        FinishScreenRecord(kMuxOutro);
        break;
      case kMuxOutroSound:
        InsertSoundResource(outro_ms_, false);
        FinishScreenRecord(kMuxOutroSound);
        break;
      default: ZARN_LOG(LogLevel::Info) << "ERROR task type"; break;
    }
  }
}

void SplendidMgr::FinishScreenRecord(int type) {
  finish_marks_ |= type;
  if (finish_marks_ != kEndMarks) return;
  {
    std::lock_guard<std::mutex> lock(muxer_mutex_);
    if (muxer_) {
      muxer_->Close();
      muxer_->Release();
    }
    muxer_ = nullptr;
  }
  ZARN_LOG(LogLevel::Info) << "video frames written:" << frames_written_ << " captured:" << frames_captured_;
  if (frames_captured_ > 0) {
    Ack(kRecordFinished, "record success");
  } else {
    // Nothing of the window reached the file: say so rather than report a success.
    ZARN_LOG(LogLevel::Error) << "no picture of \"" << title_ << "\" was captured";
    Ack(kRecordRefused, "no picture of the window was captured");
  }
  output_width_ = kOutputWidth;
  output_height_ = kOutputHeight;
  finish_marks_ = 0;
  stop_ = false;
  unique_ = 0;
  capture_ = RECT{};
  title_.clear();
  output_path_.clear();
  audio_source_.clear();
  file_name_.clear();
  pictures_.clear();
  {
    std::lock_guard<std::mutex> lock(end_mutex_);
    running_ = false;
  }
  ended_.notify_all();
}

}  // namespace zarn::recscreen
