/*
 * Loads the recording DLL once per process and resolves its factory functions. GetRawAudioMuxer
 * retries loading and lookup when the first attempt failed.
 */
#include "record-screen/ScreenRecord/QFFmpegRecordLoader.h"

namespace zarn::recscreen {

std::shared_ptr<QFFmpegRecordLoader> QFFmpegRecordLoader::Instance() {
  static std::shared_ptr<QFFmpegRecordLoader> instance = std::make_shared<QFFmpegRecordLoader>();
  return instance;
}

QFFmpegRecordLoader::QFFmpegRecordLoader() {
  // On a failed load, all three factory pointers stay null.
  if (!Load()) return;
  create_swr_ = reinterpret_cast<CreateQAudioSwrFn>(GetProcAddress(module_.get(), "CreateQAudioSwr"));
  create_video_muxer_ = reinterpret_cast<CreateQVideoMuxerFn>(GetProcAddress(module_.get(), "CreateQVideoMuxer"));
  create_raw_audio_muxer_ =
      reinterpret_cast<CreateQRawAudioMuxerFn>(GetProcAddress(module_.get(), "CreateQRawAudioMuxer"));
}

QFFmpegRecordLoader::~QFFmpegRecordLoader() {
  create_swr_ = nullptr;
  create_video_muxer_ = nullptr;
  create_raw_audio_muxer_ = nullptr;
}

bool QFFmpegRecordLoader::Load() {
  // Loads only when no module is held, so repeated calls do not stack library references.
  if (!module_) module_.reset(LoadLibraryA(kLibraryName));
  return module_.valid();
}

bool QFFmpegRecordLoader::IsLoaded() { return module_.valid() || Load(); }

IRawAudioMuxer* QFFmpegRecordLoader::GetRawAudioMuxer() {
  if (!create_raw_audio_muxer_) {
    if (!Load()) return nullptr;
    // Looked up again here, so a library that appears after construction can still supply muxers.
    create_raw_audio_muxer_ =
        reinterpret_cast<CreateQRawAudioMuxerFn>(GetProcAddress(module_.get(), "CreateQRawAudioMuxer"));
    if (!create_raw_audio_muxer_) return nullptr;
  }
  return create_raw_audio_muxer_();
}

}  // namespace zarn::recscreen
