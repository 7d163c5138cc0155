#pragma once
// QFFmpegRecord.dll bound the way its callers bind it: loaded by file name,
// factories looked up by name.
#include <windows.h>

#include "Util/WinHandle.h"
#include "ffrecord/QFFmpegRecord.h"

namespace zarn::test {

class FFmpegRecordLib {
 public:
  FFmpegRecordLib() : module_(::LoadLibraryW(L"QFFmpegRecord.dll")) {
    if (!module_) return;
    createSwr_ = reinterpret_cast<CreateQAudioSwrFn>(
        reinterpret_cast<void*>(::GetProcAddress(module_.get(), "CreateQAudioSwr")));
    createRaw_ = reinterpret_cast<CreateQRawAudioMuxerFn>(
        reinterpret_cast<void*>(::GetProcAddress(module_.get(), "CreateQRawAudioMuxer")));
    createVideo_ = reinterpret_cast<CreateQVideoMuxerFn>(
        reinterpret_cast<void*>(::GetProcAddress(module_.get(), "CreateQVideoMuxer")));
  }

  bool Loaded() const { return module_ && createSwr_ && createRaw_ && createVideo_; }
  HMODULE Module() const { return module_.get(); }
  IAudioSwr* NewSwr() const { return createSwr_(); }
  IRawAudioMuxer* NewRawMuxer() const { return createRaw_(); }
  IVideoMuxer* NewVideoMuxer() const { return createVideo_(); }

 private:
  UniqueModule module_;
  CreateQAudioSwrFn createSwr_ = nullptr;
  CreateQRawAudioMuxerFn createRaw_ = nullptr;
  CreateQVideoMuxerFn createVideo_ = nullptr;
};

// Ends a library object with its Release when it goes out of scope.
template <typename T>
class Released {
 public:
  explicit Released(T* p = nullptr) : p_(p) {}
  ~Released() {
    if (p_) p_->Release();
  }
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_;
};

}  // namespace zarn::test
