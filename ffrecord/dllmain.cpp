// Entry point and the three factories of QFFmpegRecord.dll. The library keeps
// no global state: every object stands alone and ends with its Release.
#include <windows.h>

#include <new>

#include "ffrecord/QAudioSwr.h"
#include "ffrecord/QFFmpegRecord.h"
#include "ffrecord/QRawAudioMuxer.h"
#include "ffrecord/QVideoMuxer.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// An allocation failure gives no object rather than an exception across the boundary.
extern "C" IAudioSwr* CreateQAudioSwr() {
  return new (std::nothrow) zarn::ffrecord::QAudioSwr();
}

extern "C" IRawAudioMuxer* CreateQRawAudioMuxer() {
  return new (std::nothrow) zarn::ffrecord::QRawAudioMuxer();
}

extern "C" IVideoMuxer* CreateQVideoMuxer() {
  return new (std::nothrow) zarn::ffrecord::QVideoMuxer();
}
