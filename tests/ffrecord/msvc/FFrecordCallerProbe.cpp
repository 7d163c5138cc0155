// ffrecord_caller_probe.dll: a caller of QFFmpegRecord.dll built by the Windows
// compiler (clang in MSVC mode, no C++ runtime) from our interface header. Each
// export makes one call through an interface as such a caller makes it, by the
// table's slots. *DestructorSlot calls the destructor's entry (6 of the video
// muxer, 8 of the raw-audio muxer) with the given flag word, as `delete` (1) or
// an explicit destructor call (0) would: callers never do, they Release.
#include "ProbeObjects.h"
#include "ProbeRuntime.h"
#include "ffrecord/QFFmpegRecord.h"

#define PROBE_EXPORT extern "C" __declspec(dllexport)

PROBE_EXPORT bool __cdecl SwrInit(IAudioSwr* s, int in_rate, int in_channels, int in_format, int out_rate,
                                  int out_channels, int out_format) {
  return s->Init(in_rate, in_channels, in_format, out_rate, out_channels, out_format);
}
PROBE_EXPORT bool __cdecl SwrConvert(IAudioSwr* s, const uint8_t** in, int in_samples, uint8_t** out, int* capacity) {
  return s->Convert(in, in_samples, out, capacity);
}
PROBE_EXPORT void __cdecl SwrRelease(IAudioSwr* s) { s->Release(); }

PROBE_EXPORT bool __cdecl VideoOpen(IVideoMuxer* m, const char* file, int width, int height, int fps, int sample_rate,
                                    int channels, int sample_format, unsigned max_seconds) {
  return m->Open(file, width, height, fps, sample_rate, channels, sample_format, max_seconds);
}
PROBE_EXPORT bool __cdecl VideoWriteVideo(IVideoMuxer* m, const uint8_t* y, int y_size, const uint8_t* u, int u_size,
                                          const uint8_t* v, int v_size) {
  return m->WriteVideo(y, y_size, u, u_size, v, v_size);
}
PROBE_EXPORT bool __cdecl VideoWriteAudio(IVideoMuxer* m, const uint8_t* samples, int count) {
  return m->WriteAudio(samples, count);
}
PROBE_EXPORT int __cdecl VideoGetAudioFrameSize(IVideoMuxer* m) { return m->GetAudioFrameSize(); }
PROBE_EXPORT int __cdecl VideoClose(IVideoMuxer* m) { return m->Close(); }
PROBE_EXPORT void __cdecl VideoRelease(IVideoMuxer* m) { m->Release(); }
PROBE_EXPORT void* __cdecl VideoDestructorSlot(IVideoMuxer* m, unsigned flags) {
  return probe::CallSlot<void*>(m, 6, flags);
}

PROBE_EXPORT bool __cdecl RawOpen(IRawAudioMuxer* m, const char* out_file, const char* audio_source, int width,
                                  int height, int fps, unsigned max_seconds) {
  return m->Open(out_file, audio_source, width, height, fps, max_seconds);
}
PROBE_EXPORT bool __cdecl RawWriteVideo(IRawAudioMuxer* m, const uint8_t* y, int y_size, const uint8_t* u, int u_size,
                                        const uint8_t* v, int v_size) {
  return m->WriteVideo(y, y_size, u, u_size, v, v_size);
}
PROBE_EXPORT bool __cdecl RawRequestAudio(IRawAudioMuxer* m, int64_t milliseconds) {
  return m->RequestAudio(milliseconds);
}
PROBE_EXPORT bool __cdecl RawEncodeRawAudio(IRawAudioMuxer* m, const uint8_t* pcm, int samples, int sample_rate,
                                            int channels, int sample_format) {
  return m->EncodeRawAudio(pcm, samples, sample_rate, channels, sample_format);
}
PROBE_EXPORT bool __cdecl RawFinishWithRawAudio(IRawAudioMuxer* m, const uint8_t* pcm, int samples, int sample_rate,
                                                int channels, int sample_format) {
  return m->FinishWithRawAudio(pcm, samples, sample_rate, channels, sample_format);
}
PROBE_EXPORT bool __cdecl RawSetAudioPosition(IRawAudioMuxer* m, int64_t milliseconds) {
  return m->SetAudioPosition(milliseconds);
}
PROBE_EXPORT void __cdecl RawClose(IRawAudioMuxer* m) { m->Close(); }
PROBE_EXPORT void __cdecl RawRelease(IRawAudioMuxer* m) { m->Release(); }
PROBE_EXPORT void* __cdecl RawDestructorSlot(IRawAudioMuxer* m, unsigned flags) {
  return probe::CallSlot<void*>(m, 8, flags);
}
