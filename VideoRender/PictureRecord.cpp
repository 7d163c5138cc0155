/*
 * Throttles frames pushed by the video view per side and copies the ones that are due into a
 * queue. A saver thread encodes them as JPEG files and reports each one. Configure must run first:
 * it checks the folder, stores the settings under the settings lock and creates the folders.
 * PushFrame then reads those settings and queues copies under the frame lock. The saver thread
 * pops the copies, and Save names, writes and reports each through the ack sink.
 */
#include "VideoRender/PictureRecord.h"

#include <cstring>

#include "Messages/PictureRecordAck.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/FileNamePart.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/GdiPlus.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {
namespace {

int64_t NowMs() { return static_cast<int64_t>(NowUnixMs()); }

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 2];
  // GetFullPathNameA also resolves "." and ".." parts. A failure, or a result that does not fit (n
  // >= buffer size), gives an empty string.
  DWORD n = GetFullPathNameA(path.c_str(), sizeof(buffer), buffer, nullptr);
  return n == 0 || n >= sizeof(buffer) ? std::string() : std::string(buffer, n);
}

// True when folder (ending with '\') lies strictly inside base.
bool InsideBase(const std::string& base, const std::string& folder) {
  std::string b = FullPath(base), f = FullPath(folder);
  if (b.empty() || f.empty() || f.size() <= b.size()) return false;
  if (b.back() != '\\') b += '\\';
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, f.c_str(), static_cast<int>(b.size()), b.c_str(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

CPictureRecord& CPictureRecord::GetInstance() {
  // Built on first use, so GDI+ must already be started by then.
  static CPictureRecord saver(GetRecordStorageDir());
  return saver;
}

CPictureRecord::CPictureRecord(std::string base_folder)
    : base_(std::move(base_folder)),
      ack_sink_([](PictureRecordAck& ack) { CMessageSender::GetInstance().SendMessage(ack); }) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0)
    ZARN_LOG(LogLevel::Warn) << "get image encoders size fail";
  else if (GetEncoderClsid(L"image/jpeg", &jpeg_clsid_) < 0)
    ZARN_LOG(LogLevel::Warn) << "no JPEG encoder";
  // The thread gets this object as its argument. A missing encoder is only logged, and the thread
  // starts regardless.
  saver_.Start(&CPictureRecord::SaveThread, reinterpret_cast<UINT_PTR>(this));
}

CPictureRecord::~CPictureRecord() { saver_.Stop(); }

void CPictureRecord::Configure(const std::string& lesson_plan_id, int interval_ms, const std::string& directory,
                               const std::string& prefix, int sides) {
  CRoomContext& room = CRoomContext::GetInstance();
  if (room.GetUserType("") != 1) return;  // pictures are saved on the teacher's side only
  if (directory.empty()) {
    ZARN_LOG(LogLevel::Info) << "save pic dir is empty!";
    return;
  }
  // These cases return without a log line.
  if (interval_ms <= 0 || sides == 0 || lesson_plan_id.empty() || room.GetRoomId().empty()) return;
  std::string folder = base_ + directory + "\\";
  // Host names must not lead out of the picture folder.
  if (directory.find(':') != std::string::npos || !InsideBase(base_, folder)) {
    ZARN_LOG(LogLevel::Warn) << "save pic dir refused: " << directory;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    Settings& s = settings_;
    // The same settings leave a running saver as it is (the folder is not compared).
    if (s.running && s.interval == interval_ms && s.lessonPlanId == lesson_plan_id && s.prefix == prefix &&
        s.sides == sides)
      return;
    s.running = true;
    s.interval = interval_ms;
    s.sides = sides;
    s.lessonPlanId = lesson_plan_id;
    s.prefix = prefix;
    s.directory = directory;
    // Both clocks start now, so the first picture of each side comes one interval after
    // configuring.
    s.lastLocalSave = s.lastRemoteSave = NowMs();
    s.pictureFolder = folder;
  }
  // Nested names need each level.
  for (size_t at = base_.size(); at < folder.size(); ++at) {
    if (folder[at] == '\\' || folder[at] == '/') CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA((folder + "local\\").c_str(), nullptr);
  CreateDirectoryA((folder + "remote\\").c_str(), nullptr);
  saver_.Wake();
}

void CPictureRecord::Stop(int sides) {
  std::lock_guard<std::mutex> lock(lock_);
  // running stays true, and PushFrame then refuses frames of the cleared sides. Example: sides 3
  // with Stop(1) leaves 2, remote only.
  settings_.sides &= ~sides;
}

void CPictureRecord::SetEngineName(const std::string& engine) {
  std::lock_guard<std::mutex> lock(lock_);
  settings_.engine = engine;
}

CPictureRecord::Settings CPictureRecord::settings() const {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_;
}

void CPictureRecord::SetAckSink(std::function<void(PictureRecordAck&)> sink) {
  std::lock_guard<std::mutex> lock(lock_);
  ack_sink_ = std::move(sink);
}

void CPictureRecord::PushFrame(int width, int height, int bits_per_pixel, const uint8_t* pixels,
                               const std::string& user_id) {
  if (width <= 0 || height <= 0 || !pixels || user_id.empty() || bits_per_pixel <= 0) return;
  CRoomContext& room = CRoomContext::GetInstance();
  const bool local = user_id == room.GetUserId(false);
  std::string engine;
  {
    std::lock_guard<std::mutex> lock(lock_);
    Settings& s = settings_;
    if (!s.running) return;
    int64_t now = NowMs();
    // The local and remote clocks are separate, so each side takes at most one frame per interval.
    int64_t& last = local ? s.lastLocalSave : s.lastRemoteSave;
    if (now - last < s.interval) return;
    // The clock moves before the side check below, so a frame refused by side still counts as that
    // side's save time.
    last = now;
    int type = room.GetUserType(user_id);
    // The remote side keeps users of type 2 and the local side users of type 1. Example: sides 1
    // keeps only type-1 users.
    if (!((s.sides & kRemote) && type == 2) && !((s.sides & kLocal) && type == 1)) return;
    engine = s.engine;
  }
  // The copy is made outside the settings lock. The caller's pixels must span DibStride * height
  // bytes.
  PictureFrame frame;
  size_t length = static_cast<size_t>(DibStride(width, bits_per_pixel)) * static_cast<size_t>(height);
  frame.pixels.reset(new (std::nothrow) uint8_t[length]);
  if (!frame.pixels) return;
  std::memcpy(frame.pixels.get(), pixels, length);
  frame.width = width;
  frame.height = height;
  frame.bitsPerPixel = bits_per_pixel;
  frame.userId = user_id;
  frame.engine = engine;
  {
    std::lock_guard<std::mutex> lock(frames_lock_);
    frames_.push_back(std::move(frame));
  }
  saver_.Wake();
}

bool CPictureRecord::PopFrame(PictureFrame* frame) {
  std::lock_guard<std::mutex> lock(frames_lock_);
  if (frames_.empty()) return false;
  *frame = std::move(frames_.front());
  frames_.pop_front();
  return true;
}

void CALLBACK CPictureRecord::SaveThread(UINT_PTR self) { reinterpret_cast<CPictureRecord*>(self)->SaveLoop(); }

void CPictureRecord::SaveLoop() {
  int interval = settings().interval;
  // Waits up to one interval or until Wake, then empties the queue oldest first.
  saver_.Wait(interval > 0 ? static_cast<DWORD>(interval) : 0);
  // At the end of the process GDI+ may already be shut down: nothing more is saved.
  if (saver_.stopping()) return;
  PictureFrame frame;
  while (PopFrame(&frame)) Save(frame);
}

void CPictureRecord::Save(const PictureFrame& frame) {
  // A snapshot, so settings changed during the encode do not mix into one name.
  Settings s = settings();
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = frame.width;
  // A positive height reads the rows bottom-up, as PushFrame receives them.
  info.bmiHeader.biHeight = frame.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(frame.bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = DibStride(frame.width, frame.bitsPerPixel) * static_cast<DWORD>(frame.height);
  Gdiplus::Bitmap bitmap(&info, frame.pixels.get());

  CRoomContext& room = CRoomContext::GetInstance();
  const bool local = frame.userId == room.GetUserId(false);
  // The result picks the name's letter: 0 gives m-, 1 gives f-, anything else e-. A result of 1
  // also sets isFeman.
  const int gender = room.IsUserAbsent(frame.userId);
  // Every piece of the name comes from outside: none may carry a path.
  std::string name = FileNamePart(s.prefix) + (local ? "t-" : "r-") + FileNamePart(frame.engine) + "-" +
                     FileNamePart(s.lessonPlanId) + "-" + FileNamePart(frame.userId) + "-" +
                     (gender == 0   ? "m-"
                      : gender == 1 ? "f-"
                                    : "e-") +
                     std::to_string(NowMs()) + ".jpg";
  // Example: prefix p, local, engine e, plan L1, user u7 and a result of 1 give
  // pt-e-L1-u7-f-<milliseconds>.jpg in the local folder.
  std::string path = s.pictureFolder + (local ? "\\local\\" : "\\remote\\") + name;
  std::wstring wide = MultiByteToWide(CP_THREAD_ACP, path.c_str(), path.size());
  // A bitmap that failed to build reports its own status instead of being saved.
  Gdiplus::Status status =
      bitmap.GetLastStatus() == Gdiplus::Ok ? bitmap.Save(wide.c_str(), &jpeg_clsid_, nullptr) : bitmap.GetLastStatus();
  if (status != Gdiplus::Ok) {
    // Only a saved picture is reported to the host.
    ZARN_LOG(LogLevel::Error) << "picture not saved (GDI+ status " << static_cast<int>(status) << "): " << path;
    return;
  }
  PictureRecordAck ack;
  ack.isFeman = gender == 1;
  ack.userId = frame.userId;
  ack.lessonId = s.lessonPlanId;
  ack.file = path;
  ack.engine = frame.engine;
  // The sink is copied under the lock and called outside it, so it may call this object's locking
  // methods without deadlock.
  std::function<void(PictureRecordAck&)> sink;
  {
    std::lock_guard<std::mutex> lock(lock_);
    sink = ack_sink_;
  }
  if (sink) sink(ack);
  ZARN_LOG(LogLevel::Info) << ack.toJson();
}

}  // namespace zarn
