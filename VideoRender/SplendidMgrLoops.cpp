// The recorder's three loops: pictures, audio blocks and the writer.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"
#include "VideoRender/GdiPlus.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/SplendidMgr.h"

namespace zarn {
namespace {

// Timer resolution of 1 ms while a loop paces itself.
class TimerPeriod {
 public:
  // Raises the system timer resolution to 1 ms for as long as the object lives. The constructor
  // and destructor pair the same period. Copying is deleted so the pair cannot run twice.
  TimerPeriod() { timeBeginPeriod(1); }
  ~TimerPeriod() { timeEndPeriod(1); }
  TimerPeriod(const TimerPeriod&) = delete;
  TimerPeriod& operator=(const TimerPeriod&) = delete;
};

// One user's resampler to the clip's 16 kHz; released with the loop.
struct SwrHolder {
  // Owns at most one resampler and releases it when the holder is destroyed. EncodeLoop clears its
  // map of holders before posting its end, so every resampler is released first.
  IAudioSwr* swr = nullptr;
  ~SwrHolder() {
    if (swr) swr->Release();
  }
};

}  // namespace

// The thread argument is the manager. TakeHanded yields the task handed to this thread. When it
// yields null, no loop runs and no end marker is posted.
void CALLBACK SplendidMgr::SnapshotThreadProc(UINT_PTR self) {
  SplendidMgr* me = reinterpret_cast<SplendidMgr*>(self);
  if (RecordTask* task = me->TakeHanded(&me->snapshot_handed_)) me->SnapshotLoop(task);
}

void CALLBACK SplendidMgr::EncodeThreadProc(UINT_PTR self) {
  SplendidMgr* me = reinterpret_cast<SplendidMgr*>(self);
  if (RecordTask* task = me->TakeHanded(&me->encode_handed_)) me->EncodeLoop(task);
}

// The writer thread drains the packet queue: pictures, audio blocks and the end markers of both
// loops.
void CALLBACK SplendidMgr::SuperviseThreadProc(UINT_PTR self) { reinterpret_cast<SplendidMgr*>(self)->SuperviseLoop(); }

// The packet is appended under packet_lock_. The writer is woken only after the lock is released,
// so it can pop at once.
void SplendidMgr::Queue(RecordPacket packet) {
  {
    std::lock_guard<std::mutex> lock(packet_lock_);
    packets_.push_back(std::move(packet));
  }
  supervise_thread_.Wake();
}

// Packets leave in the order they were queued. Returning false on an empty queue is what ends
// SuperviseLoop's drain.
bool SplendidMgr::PopPacket(RecordPacket* packet) {
  std::lock_guard<std::mutex> lock(packet_lock_);
  if (packets_.empty()) return false;
  *packet = std::move(packets_.front());
  packets_.pop_front();
  return true;
}

// Builds an end marker holding only the key. The kind tells the writer which loop finished: the
// picture loop when video_side is true, the audio loop otherwise.
void SplendidMgr::PostSideFinished(const std::string& key, bool video_side) {
  RecordPacket packet;
  packet.key = key;
  packet.kind = video_side ? kVideoSide : kAudioSide;
  Queue(std::move(packet));
}

void SplendidMgr::SnapshotLoop(RecordTask* task) {
  // The task stays in the map until both loops posted their end: it outlives this loop.
  const std::string key = task->videoPath;
  // A zero or negative rate would divide by zero in the interval below, so the picture side ends
  // at once.
  if (task->fps <= 0) {
    PostSideFinished(key, true);
    return;
  }
  snapshot_thread_.Wait(100);
  const unsigned fps = static_cast<unsigned>(task->fps);
  // This is the pacing interval in milliseconds. For example, 15 fps gives 1000 / 15 = 66 ms per
  // picture.
  const DWORD interval = 1000u / fps;
  const unsigned max_frames = MaxFrames(task->fps, task->duration);
  // The clip's pictures follow its length; the bound only guards a clock gone wrong.
  const unsigned planned = std::min(std::max(PlannedFrames(task->fps, task->duration), 1u), max_frames);
  // This is the number of pictures from one window capture to the next. For example, 15 fps with
  // snapInterval 2000 gives 15 * 2000 / 1000 = 30, so every 30th picture captures. A snapInterval
  // of 0 or less gives 1, so every picture captures. Pictures without a capture pass a null
  // window, and the snap area keeps what was last drawn there.
  const unsigned every = std::max(1u, fps * static_cast<unsigned>(std::max(task->snapInterval, 0)) / 1000u);
  HANDLE stop = task->stopEvent.get();
  for (unsigned m = 0; recording_; ++m) {
    DWORD t0 = GetTickCount();
    int w = 0, h = 0;
    UniqueBitmap window(m % every == 0 ? snap_task_.CaptureWindow(&w, &h) : nullptr);
    ComposeFrame(*task, window.get());
    // The cover is the first composed picture, written before it is converted.
    if (m == 0) SaveCover(task->imagePath);
    RecordPacket packet;
    packet.key = key;
    packet.kind = kPacketPicture;
    // A failed conversion drops this one picture; the loop and its pacing go on.
    if (CompositionToI420(packet.picture)) Queue(std::move(packet));
    // The subtraction is done in unsigned DWORD and then read as signed. This stays right across
    // the wrap of GetTickCount, and it goes negative when composing took longer than the interval.
    long wait = static_cast<long>(t0 + interval - GetTickCount());
    if (wait < 0) {
      ZARN_LOG(LogLevel::Info) << "sleep time 0";
      wait = 0;
    }
    // The count is checked before waiting, so the last picture does not wait a further interval
    // before the end is posted.
    if (m + 1 >= planned) break;
    if (WaitForSingleObject(stop, static_cast<DWORD>(wait)) == WAIT_OBJECT_0) break;
  }
  PostSideFinished(key, true);
}

// Everything draws into the composition bitmap selected into composition_dc_. The order is snap
// area, then teacher, then student, so a later slot covers an earlier one where they overlap.
void SplendidMgr::ComposeFrame(const RecordTask& task, HBITMAP window) {
  auto layout = [&](int kind) {
    auto found = task.layouts.find(kind);
    return found == task.layouts.end() ? nullptr : &found->second;
  };
  if (const VideoRecordConfig* l = layout(kLayoutSnap)) {
    if (window) DrawLayoutPicture(*l, window);
  }
  if (const VideoRecordConfig* l = layout(kLayoutTeacher)) DrawSlot(*l, teacher_slot_);
  if (const VideoRecordConfig* l = layout(kLayoutStudent)) DrawSlot(*l, student_slot_);
}

// A positive biHeight marks the rows as bottom-up. The slot lock is held through the blit so the
// pixels cannot be replaced while StretchDIBits reads them.
void SplendidMgr::DrawSlot(const VideoRecordConfig& layout, PictureSlot& slot) {
  // Straight from the slot's bottom-up rows: no bitmap is made per picture.
  std::lock_guard<std::mutex> lock(slot.lock);
  if (!slot.pixels || slot.width <= 0 || slot.height <= 0) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = slot.width;
  info.bmiHeader.biHeight = slot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(slot.bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  int mode = SetStretchBltMode(composition_dc_.get(), COLORONCOLOR);
  StretchDIBits(composition_dc_.get(), static_cast<int>(layout.x), static_cast<int>(layout.y),
                static_cast<int>(layout.w), static_cast<int>(layout.h), 0, 0, slot.width, slot.height,
                slot.pixels.get(), &info, DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(composition_dc_.get(), mode);
}

// Outputs the picture as I420 into holder. It reads the composition section in place when that
// section is top-down and 24-bit. Otherwise it falls back to BitmapToI420 on the bitmap handle.
bool SplendidMgr::CompositionToI420(VideoFrame& holder) {
  DIBSECTION dib = {};
  GdiFlush();  // drawing may still be queued
  if (GetObjectA(composition_.get(), sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits ||
      dib.dsBmih.biHeight >= 0 || dib.dsBm.bmBitsPixel != 24)
    return BitmapToI420(composition_.get(), holder);
  // The composition is the top-down 24-bit section made from the background: its rows are read in place.
  const int w = dib.dsBm.bmWidth, h = dib.dsBm.bmHeight;
  // I420 takes w*h luma bytes plus two quarter-size chroma planes. For example, 1280x720 gives
  // 921600 + 230400 + 230400 = 1382400 bytes.
  const uint32_t size = static_cast<uint32_t>(w * h * 3 / 2);
  // The buffer is reused while it is large enough, so holder.size can stay above the size of this
  // picture. The writer derives the plane offsets from width and height, not from size.
  if (!holder.data || holder.size < size) {
    holder.data.reset(new (std::nothrow) uint8_t[size]);
    holder.size = holder.data ? size : 0;
    if (!holder.data) return false;
  }
  uint8_t* y = holder.data.get();
  uint8_t* u = y + w * h;
  uint8_t* v = u + w * h / 4;
  // A nonzero result from the conversion counts as failure, and the holder's width and height are
  // left unchanged.
  if (BitmapPixelsToI420(static_cast<const uint8_t*>(dib.dsBm.bmBits), w, h, 24, y, w, u, w / 2, v, w / 2) != 0)
    return false;
  holder.width = w;
  holder.height = h;
  holder.bitsPerPixel = 24;
  return true;
}

// Stretches the picture onto the layout's rectangle in the composition. For the snap layout, only
// a top-left crop at 768:500 is used as the source. For example, a 1920x1080 picture has 1920*500
// = 960000 > 1080*768 = 829440, so sw becomes 1080*768/500 = 1658.
void SplendidMgr::DrawLayoutPicture(const VideoRecordConfig& layout, HBITMAP picture) {
  BITMAP info = {};
  if (!GetObjectA(picture, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return;
  int sw = info.bmWidth, sh = info.bmHeight;
  if (layout.kind == kLayoutSnap) {
    // The board area keeps the aspect 768 : 500, cut from the top-left corner.
    if (sw * 500 > sh * 768)
      sw = sh * 768 / 500;
    else
      sh = sw * 500 / 768;
  }
  UniqueMemoryDc source(CreateCompatibleDC(composition_dc_.get()));
  if (!source) return;
  // The picture stays selected into the memory DC only for this scope, so the bitmap is not left
  // selected after the blit.
  ScopedSelectObject selected(source.get(), picture);
  int mode = SetStretchBltMode(composition_dc_.get(), COLORONCOLOR);
  StretchBlt(composition_dc_.get(), static_cast<int>(layout.x), static_cast<int>(layout.y), static_cast<int>(layout.w),
             static_cast<int>(layout.h), source.get(), 0, 0, sw, sh, SRCCOPY);
  SetStretchBltMode(composition_dc_.get(), mode);
}

// Encodes the current composition as JPEG at path. The path is converted from the ANSI code page
// to the wide string GDI+ needs. Each failure is logged only, and the recording goes on.
void SplendidMgr::SaveCover(const std::string& path) {
  CLSID jpeg = {};
  if (GetEncoderClsid(L"image/jpeg", &jpeg) < 0) {
    ZARN_LOG(LogLevel::Error) << "no JPEG encoder for the cover " << path;
    return;
  }
  Gdiplus::Bitmap bitmap(composition_.get(), nullptr);
  std::wstring wide = MultiByteToWide(CP_ACP, path.c_str(), path.size());
  Gdiplus::Status status =
      bitmap.GetLastStatus() == Gdiplus::Ok ? bitmap.Save(wide.c_str(), &jpeg, nullptr) : bitmap.GetLastStatus();
  if (status != Gdiplus::Ok) ZARN_LOG(LogLevel::Error) << "cover not saved (" << status << "): " << path;
}

// Fills the student slot, then the teacher slot, for each layout present. It uses the layout's
// file first, then a built-in PNG resource with that kind's id. When neither can be read, the
// method returns, and any kind not yet handled stays as it was.
void SplendidMgr::LoadPlaceholders(const RecordTask& task) {
  for (int kind : {kLayoutStudent, kLayoutTeacher}) {
    auto found = task.layouts.find(kind);
    if (found == task.layouts.end()) continue;
    int w = 0, h = 0;
    std::shared_ptr<uint8_t[]> pixels;
    uint32_t capacity = 0;
    bool read =
        !found->second.file.empty() && ReadPictureFilePixels(found->second.file, &w, &h, pixels, &capacity, 24, true);
    if (!read)
      read = ReadPngResourcePixels("PNG", kind == kLayoutStudent ? 117 : 118, &w, &h, pixels, &capacity, 24, true);
    if (!read) return;
    PictureSlot& slot = kind == kLayoutStudent ? student_slot_ : teacher_slot_;
    std::lock_guard<std::mutex> lock(slot.lock);
    // The copy length is the 24-bit row stride times the height. The slot buffer only grows, and
    // its capacity records the allocation so later pictures can reuse it.
    uint32_t length = DibStride(w, 24) * static_cast<uint32_t>(h);
    if (slot.capacity < length) {
      slot.pixels.reset(new (std::nothrow) uint8_t[length]);
      slot.capacity = slot.pixels ? length : 0;
      if (!slot.pixels) return;
    }
    std::memcpy(slot.pixels.get(), pixels.get(), length);
    slot.width = w;
    slot.height = h;
    slot.bitsPerPixel = 24;
  }
}

// Reads the resource as top-down 24-bit rows (the last argument false) and makes it the
// composition background.
bool SplendidMgr::LoadBackground(const char* type, int id) {
  int w = 0, h = 0;
  std::shared_ptr<uint8_t[]> pixels;
  uint32_t capacity = 0;
  return ReadPngResourcePixels(type, id, &w, &h, pixels, &capacity, 24, false) && UseBackground(w, h, pixels.get());
}

// Works like LoadBackground, but reads the picture from a file path.
bool SplendidMgr::SetBackgroundFile(const std::string& path) {
  int w = 0, h = 0;
  std::shared_ptr<uint8_t[]> pixels;
  uint32_t capacity = 0;
  return ReadPictureFilePixels(path, &w, &h, pixels, &capacity, 24, false) && UseBackground(w, h, pixels.get());
}

// Scales the pixels to kWidth x kHeight. The DC is created on first use. The new bitmap is
// selected into the DC before composition_ takes it over, so the previous bitmap is no longer
// selected when it is released.
bool SplendidMgr::UseBackground(int width, int height, const uint8_t* top_down_rgb24) {
  UniqueBitmap scaled(ScaleFrame(width, height, 24, top_down_rgb24, kWidth, kHeight));
  if (!scaled) return false;
  if (!composition_dc_) composition_dc_.reset(CreateCompatibleDC(nullptr));
  if (!composition_dc_) return false;
  SelectObject(composition_dc_.get(), scaled.get());
  composition_ = std::move(scaled);
  return true;
}

// Makes one mixed audio block per whole second of the task's duration. For example, a duration of
// 65000 ms gives 65 blocks. Each block is sized to whole muxer frames.
void SplendidMgr::EncodeLoop(RecordTask* task) {
  const std::string key = task->videoPath;
  TimerPeriod period;
  const int blocks = std::max(task->duration, 0) / 1000;
  HANDLE stop = task->stopEvent.get();
  std::map<std::string, SwrHolder> resamplers;
  // Each user's audio at 16 kHz, not yet mixed.
  std::map<std::string, std::vector<int16_t>> pending;
  std::map<std::string, std::vector<int16_t>> user_seconds;
  std::vector<int16_t> converted;
  // carry holds the samples left over after cutting a block to whole frames, and it is added to
  // the next block. For example, at 16 kHz with f = 1024, block 1 has n = 16000, carry 640 and
  // need 15360. Block 2 has n = 16640, carry 256 and need 16384.
  int carry = 0;
  DWORD wait = 1000;
  // The pacing waits end at once when the task is stopped.
  const bool stopped = WaitForSingleObject(stop, 1000) != WAIT_TIMEOUT;
  for (int block = 0; !stopped && block < blocks; ++block) {
    // After the first block, the wait is whatever the previous block left of its second.
    if (WaitForSingleObject(stop, wait) != WAIT_TIMEOUT) break;
    int f = task->muxer ? task->muxer->GetAudioFrameSize() : 0;
    if (f <= 0) {
      ZARN_LOG(LogLevel::Info) << "audio error";
      break;
    }
    // The task's audio lock is held for the whole block, through reading, resampling and mixing.
    std::lock_guard<std::mutex> audio(*task->audioLock);
    DWORD t0 = GetTickCount();
    int n = kAudioRate + carry;
    carry = n % f;
    const size_t need = static_cast<size_t>(n - carry);
    RecordPacket packet;
    packet.key = key;
    packet.kind = kPacketAudio;
    packet.samples.assign(need, 0);
    // One second of each user's audio, each sample at its place in the clip.
    std::vector<std::pair<std::string, int>> taken;  // user, rate
    {
      std::lock_guard<std::mutex> lock(task_lock_);
      for (auto& s : task->sources) {
        UserAudioSource& source = *s.second;
        std::vector<int16_t>& second = user_seconds[s.first];
        // The buffer holds one second of mono samples at this user's own rate.
        second.resize(static_cast<size_t>(source.sampleRate));
        const int64_t silent =
            ReadPlacedAudio(source, task->secondsMixed * source.sampleRate, source.sampleRate, second.data());
        if (silent > 0) ZARN_LOG(LogLevel::Error) << "nPatch" << silent;
        taken.emplace_back(s.first, source.sampleRate);
      }
      // A user who comes later starts after this second.
      ++task->secondsMixed;
    }
    for (auto& s : taken) {
      const int source_rate = s.second;
      const size_t rate = static_cast<size_t>(source_rate);
      const std::vector<int16_t>& one_second = user_seconds[s.first];
      std::vector<int16_t>& at16k = pending[s.first];
      if (source_rate == kAudioRate) {
        at16k.insert(at16k.end(), one_second.begin(), one_second.end());
      } else {
        SwrHolder& holder = resamplers[s.first];
        // Each user's resampler is created on first need. If Init fails, the resampler is released
        // and left null, so the next block tries again.
        if (!holder.swr) {
          holder.swr = create_swr_();
          if (holder.swr && !holder.swr->Init(source_rate, 1, 1, kAudioRate, 1, 1)) {
            holder.swr->Release();
            holder.swr = nullptr;
          }
          if (!holder.swr) ZARN_LOG(LogLevel::Error) << "no resampler for " << source_rate << " Hz";
        }
        if (holder.swr) {
          // Room is the expected output plus 1024 samples of headroom. For example, 44100 Hz gives
          // 16000/44100*44100 + 1024 = 17024. Convert updates room to the number of samples it
          // produced.
          int room = static_cast<int>(static_cast<float>(kAudioRate) / static_cast<float>(source_rate) *
                                      static_cast<float>(rate)) +
                     1024;
          converted.resize(static_cast<size_t>(room));
          const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(one_second.data())};
          uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
          if (holder.swr->Convert(in, static_cast<int>(rate), out, &room) && room > 0)
            at16k.insert(at16k.end(), converted.begin(), converted.begin() + room);
        }
      }
      // Each user gives up to need samples from its pending store, and the block is padded with
      // zeros when that falls short. Samples beyond need stay pending for the next block. They are
      // added into the packet with saturation.
      size_t take = std::min(need, at16k.size());
      if (mix_buffer_.size() < need) mix_buffer_.resize(need);
      std::fill(mix_buffer_.begin(), mix_buffer_.begin() + static_cast<std::ptrdiff_t>(need), 0);
      std::copy(at16k.begin(), at16k.begin() + static_cast<std::ptrdiff_t>(take), mix_buffer_.begin());
      at16k.erase(at16k.begin(), at16k.begin() + static_cast<std::ptrdiff_t>(take));
      MixSaturated(packet.samples.data(), mix_buffer_.data(), need, packet.samples.data(), packet.samples.size());
    }
    Queue(std::move(packet));
    // The next wait is what is left of this second. For example, 300 ms spent gives a 700 ms wait,
    // and more than 1000 ms gives 0.
    DWORD spent = GetTickCount() - t0;
    wait = spent > 1000 ? 0 : 1000 - spent;
  }
  resamplers.clear();
  PostSideFinished(key, false);
}

// Pops until the queue is empty and then returns. End markers go to FinishTask. Every other packet
// is written to its task's muxer, looked up by key.
void SplendidMgr::SuperviseLoop() {
  RecordPacket packet;
  while (PopPacket(&packet)) {
    if (packet.kind == kVideoSide || packet.kind == kAudioSide) {
      FinishTask(packet.key, packet.kind);
      continue;
    }
    RecordTask* task = nullptr;
    {
      std::lock_guard<std::mutex> lock(task_lock_);
      auto found = tasks_.find(packet.key);
      if (found != tasks_.end()) task = found->second.get();
    }
    // The writer alone finishes and removes tasks: the task stays while it is used here.
    if (!task || !task->muxer) continue;
    if (packet.kind == kPacketAudio) {
      int f = task->muxer->GetAudioFrameSize();
      // Only whole frames of f samples are written. A tail shorter than f is not written, and
      // samplesWritten counts the samples actually written.
      for (size_t at = 0; f > 0 && at + static_cast<size_t>(f) <= packet.samples.size(); at += static_cast<size_t>(f)) {
        if (task->muxer->WriteAudio(reinterpret_cast<const uint8_t*>(packet.samples.data() + at), f))
          task->samplesWritten += f;
      }
    } else if (packet.kind == kPacketPicture && packet.picture.data) {
      // The planes sit in I420 order, the same layout CompositionToI420 writes: Y is width*height
      // bytes, then U and V are a quarter of that each.
      const int area = packet.picture.width * packet.picture.height;
      const uint8_t* y = packet.picture.data.get();
      const uint8_t* u = y + area;
      const uint8_t* v = u + area / 4;
      if (task->muxer->WriteVideo(y, area, u, area / 4, v, area / 4)) ++task->framesWritten;
    }
    // Yields the rest of the time slice between packets.
    Sleep(0);
  }
}

}  // namespace zarn
