#pragma once
// QFFmpegRecord.dll: the objects callers get from its three exports.
//
// Callers load the library by name and look the factories up by name; every
// factory takes no argument and returns a new object that the caller owns and
// ends with its Release operation, so its memory goes back to the library.
// The virtual operations below are in the library's slot order, laid out as
// the Windows compiler does: add nothing, reorder nothing. That compiler gives
// a virtual destructor one slot, called with a flag word (bit 0: free the
// memory too), where mingw would make two; built by mingw, that last slot is
// declared for what it is. Callers still end an object with Release only.
//
// Conventions at the boundary:
// - sample formats are FFmpeg's AVSampleFormat values (1 = signed 16-bit
//   interleaved, 8 = 32-bit float planar); sample counts are per channel;
// - PCM handed in one buffer is interleaved for packed formats and, for planar
//   formats, one channel's plane after the other;
// - pictures are I420: Y (width x height bytes), then U and V (width x height / 4
//   bytes each), no gap between rows;
// - a maximum length is an unsigned number of seconds (0xFFFFFFFF: no limit).
// No exception leaves the library; each object is driven by one thread at a time
// (IRawAudioMuxer::SetAudioPosition may come from another one).
#include <cstdint>

class IAudioSwr {
 public:
  // Once per object; false when a value is 0 or the conversion is not possible.
  virtual bool Init(int inRate, int inChannels, int inFormat, int outRate, int outChannels, int outFormat) = 0;
  // *capacity: in, room in samples per channel; out, samples produced. Refuses
  // (false, output untouched) when the room is smaller than the worst case.
  virtual bool Convert(const uint8_t** in, int inSamples, uint8_t** out, int* capacity) = 0;
  virtual void Release() = 0;

 protected:
  // Deliberately not virtual and not public: Release is the only way out.
  ~IAudioSwr() = default;
};

class IVideoMuxer {
 public:
  virtual bool Open(const char* fileName, int width, int height, int fps, int sampleRate, int channels,
                    int sampleFormat, unsigned maxSeconds) = 0;
  virtual bool WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) = 0;
  // Exactly GetAudioFrameSize() samples per channel per call.
  virtual bool WriteAudio(const uint8_t* samples, int count) = 0;
  // 0 while not open.
  virtual int GetAudioFrameSize() = 0;
  // Finishes the file; call it before Release.
  virtual int Close() = 0;
  virtual void Release() = 0;

 protected:
#ifdef _MSC_VER
  virtual ~IVideoMuxer() = default;  // 6
#else
  virtual void* ScalarDeletingDestructor(unsigned flags) = 0;  // 6: destroys; frees too when flags & 1
  ~IVideoMuxer() = default;
#endif
};

class IRawAudioMuxer {
 public:
  virtual bool Open(const char* outFile, const char* audioSource, int width, int height, int fps,
                    unsigned maxSeconds) = 0;
  virtual bool WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) = 0;
  // Asks for that much of the audio source; it lands in the file with the next pictures.
  virtual bool RequestAudio(int64_t milliseconds) = 0;
  virtual bool EncodeRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) = 0;
  // Stops reading the source, writes what was read, then encodes the PCM.
  virtual bool FinishWithRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) = 0;
  // Where in the source the next requests are served from.
  virtual bool SetAudioPosition(int64_t milliseconds) = 0;
  virtual void Close() = 0;
  // Closes, then frees the object.
  virtual void Release() = 0;

 protected:
#ifdef _MSC_VER
  virtual ~IRawAudioMuxer() = default;  // 8
#else
  virtual void* ScalarDeletingDestructor(unsigned flags) = 0;  // 8: destroys; frees too when flags & 1
  ~IRawAudioMuxer() = default;
#endif
};

using CreateQAudioSwrFn = IAudioSwr* (*)();
using CreateQRawAudioMuxerFn = IRawAudioMuxer* (*)();
using CreateQVideoMuxerFn = IVideoMuxer* (*)();

extern "C" {
IAudioSwr* CreateQAudioSwr();
IRawAudioMuxer* CreateQRawAudioMuxer();
IVideoMuxer* CreateQVideoMuxer();
}
