// Entry point and the three factories of QFFmpegRecord.dll. The library keeps
// no global state: every object stands alone and ends with its Release.
#include <windows.h>

#include <new>

#include "ffrecord/QAudioSwr.h"
#include "ffrecord/QFFmpegRecord.h"
#include "ffrecord/QRawAudioMuxer.h"
#include "ffrecord/QVideoMuxer.h"

extern "C" {
#include <libavutil/log.h>
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

namespace {

// The library reports through its results only. FFmpeg is linked into this DLL
// alone, so silencing its console messages touches no one else.
template <typename T>
T* Created(T* object) {
  av_log_set_level(AV_LOG_QUIET);
  return object;
}

}  // namespace

// An allocation failure gives no object rather than an exception across the boundary.
extern "C" IAudioSwr* CreateQAudioSwr() { return Created(new (std::nothrow) zarn::ffrecord::QAudioSwr()); }

extern "C" IRawAudioMuxer* CreateQRawAudioMuxer() {
  return Created(new (std::nothrow) zarn::ffrecord::QRawAudioMuxer());
}

extern "C" IVideoMuxer* CreateQVideoMuxer() { return Created(new (std::nothrow) zarn::ffrecord::QVideoMuxer()); }
