#pragma once
// Loads QFFmpegRecord.dll by name at run time and hands out its raw-audio
// muxers. One process-wide loader behind a shared reference.
//
// Threads: the recording task's command path only (engine set-up, task start).
#include <memory>

#include "Util/WinHandle.h"
#include "ffrecord/QFFmpegRecord.h"

namespace zarn::recscreen {

class QFFmpegRecordLoader {
 public:
  static constexpr char kLibraryName[] = "QFFmpegRecord.dll";

  static std::shared_ptr<QFFmpegRecordLoader> Instance();

  // Loads the library (a missing one leaves the loader empty).
  QFFmpegRecordLoader();
  ~QFFmpegRecordLoader();
  QFFmpegRecordLoader(const QFFmpegRecordLoader&) = delete;
  QFFmpegRecordLoader& operator=(const QFFmpegRecordLoader&) = delete;

  // True when the library is loaded; tries to load it again when it is not.
  bool IsLoaded();
  // A new muxer the caller ends with Release, or null.
  IRawAudioMuxer* GetRawAudioMuxer();

 private:
  bool Load();

  UniqueModule module_;
  CreateQAudioSwrFn create_swr_ = nullptr;
  CreateQVideoMuxerFn create_video_muxer_ = nullptr;
  CreateQRawAudioMuxerFn create_raw_audio_muxer_ = nullptr;
};

}  // namespace zarn::recscreen
