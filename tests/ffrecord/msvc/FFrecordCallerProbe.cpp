// ffrecord_caller_probe.dll: a caller of QFFmpegRecord.dll built by the
// Windows compiler (clang in MSVC mode, no C++ runtime). It knows the library's
// objects only by their slot tables below, not by our interface header: each
// export reads the entry at the table's position from the object's virtual
// table and calls it with the table's arguments, so a header whose order
// drifted from the tables sends these calls to the wrong operation.
// *DestructorSlot calls the destructor's entry with the given flag word, as
// `delete` (1) or an explicit destructor call (0) would: callers never do,
// they Release.
#include "ProbeObjects.h"
#include "ProbeRuntime.h"

#define PROBE_EXPORT extern "C" __declspec(dllexport)

namespace {

// IAudioSwr (no destructor entry):
//   0 Init     (int in_rate, int in_channels, int in_format, int out_rate, int out_channels, int out_format) -> bool
//   1 Convert  (const uint8** in, int in_samples, uint8** out, int* capacity) -> bool
//   2 Release  ()
namespace swr {
constexpr int kInit = 0;
constexpr int kConvert = 1;
constexpr int kRelease = 2;
}  // namespace swr

// IVideoMuxer:
//   0 Open               (const char* file, int width, int height, int fps, int sample_rate, int channels,
//                         int sample_format, unsigned max_seconds) -> bool
//   1 WriteVideo         (const uint8* y, int y_size, const uint8* u, int u_size, const uint8* v, int v_size) -> bool
//   2 WriteAudio         (const uint8* samples, int count) -> bool
//   3 GetAudioFrameSize  () -> int
//   4 Close              () -> int
//   5 Release            ()
//   6 destructor         (unsigned flags) -> the object
namespace video {
constexpr int kOpen = 0;
constexpr int kWriteVideo = 1;
constexpr int kWriteAudio = 2;
constexpr int kGetAudioFrameSize = 3;
constexpr int kClose = 4;
constexpr int kRelease = 5;
constexpr int kDestructor = 6;
}  // namespace video

// IRawAudioMuxer:
//   0 Open                (const char* out_file, const char* audio_source, int width, int height, int fps,
//                          unsigned max_seconds) -> bool
//   1 WriteVideo          (const uint8* y, int y_size, const uint8* u, int u_size, const uint8* v, int v_size) -> bool
//   2 RequestAudio        (int64 milliseconds) -> bool
//   3 EncodeRawAudio      (const uint8* pcm, int samples, int sample_rate, int channels, int sample_format) -> bool
//   4 FinishWithRawAudio  (the same five) -> bool
//   5 SetAudioPosition    (int64 milliseconds) -> bool
//   6 Close               ()
//   7 Release             ()
//   8 destructor          (unsigned flags) -> the object
namespace raw {
constexpr int kOpen = 0;
constexpr int kWriteVideo = 1;
constexpr int kRequestAudio = 2;
constexpr int kEncodeRawAudio = 3;
constexpr int kFinishWithRawAudio = 4;
constexpr int kSetAudioPosition = 5;
constexpr int kClose = 6;
constexpr int kRelease = 7;
constexpr int kDestructor = 8;
}  // namespace raw

}  // namespace

PROBE_EXPORT bool __cdecl SwrInit(void* s, int in_rate, int in_channels, int in_format, int out_rate, int out_channels,
                                  int out_format) {
  return probe::CallSlot<bool>(s, swr::kInit, in_rate, in_channels, in_format, out_rate, out_channels, out_format);
}
PROBE_EXPORT bool __cdecl SwrConvert(void* s, const uint8_t** in, int in_samples, uint8_t** out, int* capacity) {
  return probe::CallSlot<bool>(s, swr::kConvert, in, in_samples, out, capacity);
}
PROBE_EXPORT void __cdecl SwrRelease(void* s) { probe::CallSlot<void>(s, swr::kRelease); }

PROBE_EXPORT bool __cdecl VideoOpen(void* m, const char* file, int width, int height, int fps, int sample_rate,
                                    int channels, int sample_format, unsigned max_seconds) {
  return probe::CallSlot<bool>(m, video::kOpen, file, width, height, fps, sample_rate, channels, sample_format,
                               max_seconds);
}
PROBE_EXPORT bool __cdecl VideoWriteVideo(void* m, const uint8_t* y, int y_size, const uint8_t* u, int u_size,
                                          const uint8_t* v, int v_size) {
  return probe::CallSlot<bool>(m, video::kWriteVideo, y, y_size, u, u_size, v, v_size);
}
PROBE_EXPORT bool __cdecl VideoWriteAudio(void* m, const uint8_t* samples, int count) {
  return probe::CallSlot<bool>(m, video::kWriteAudio, samples, count);
}
PROBE_EXPORT int __cdecl VideoGetAudioFrameSize(void* m) { return probe::CallSlot<int>(m, video::kGetAudioFrameSize); }
PROBE_EXPORT int __cdecl VideoClose(void* m) { return probe::CallSlot<int>(m, video::kClose); }
PROBE_EXPORT void __cdecl VideoRelease(void* m) { probe::CallSlot<void>(m, video::kRelease); }
PROBE_EXPORT void* __cdecl VideoDestructorSlot(void* m, unsigned flags) {
  return probe::CallSlot<void*>(m, video::kDestructor, flags);
}

PROBE_EXPORT bool __cdecl RawOpen(void* m, const char* out_file, const char* audio_source, int width, int height,
                                  int fps, unsigned max_seconds) {
  return probe::CallSlot<bool>(m, raw::kOpen, out_file, audio_source, width, height, fps, max_seconds);
}
PROBE_EXPORT bool __cdecl RawWriteVideo(void* m, const uint8_t* y, int y_size, const uint8_t* u, int u_size,
                                        const uint8_t* v, int v_size) {
  return probe::CallSlot<bool>(m, raw::kWriteVideo, y, y_size, u, u_size, v, v_size);
}
PROBE_EXPORT bool __cdecl RawRequestAudio(void* m, int64_t milliseconds) {
  return probe::CallSlot<bool>(m, raw::kRequestAudio, milliseconds);
}
PROBE_EXPORT bool __cdecl RawEncodeRawAudio(void* m, const uint8_t* pcm, int samples, int sample_rate, int channels,
                                            int sample_format) {
  return probe::CallSlot<bool>(m, raw::kEncodeRawAudio, pcm, samples, sample_rate, channels, sample_format);
}
PROBE_EXPORT bool __cdecl RawFinishWithRawAudio(void* m, const uint8_t* pcm, int samples, int sample_rate, int channels,
                                                int sample_format) {
  return probe::CallSlot<bool>(m, raw::kFinishWithRawAudio, pcm, samples, sample_rate, channels, sample_format);
}
PROBE_EXPORT bool __cdecl RawSetAudioPosition(void* m, int64_t milliseconds) {
  return probe::CallSlot<bool>(m, raw::kSetAudioPosition, milliseconds);
}
PROBE_EXPORT void __cdecl RawClose(void* m) { probe::CallSlot<void>(m, raw::kClose); }
PROBE_EXPORT void __cdecl RawRelease(void* m) { probe::CallSlot<void>(m, raw::kRelease); }
PROBE_EXPORT void* __cdecl RawDestructorSlot(void* m, unsigned flags) {
  return probe::CallSlot<void*>(m, raw::kDestructor, flags);
}
