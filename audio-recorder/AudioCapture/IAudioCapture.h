#pragma once
// A capture reads PCM from one device on its own thread and feeds an IAudioSink
// (see IAudioSink.h for the contract).
namespace zarn::audio {

class IAudioCapture {
 public:
  // Virtual so that an owner holding either kind of capture can delete it here.
  virtual ~IAudioCapture() = default;
  virtual bool IsOpened() = 0;   // prepared by a successful Init
  virtual bool IsRunning() = 0;  // the capture threads run
  virtual bool Init() = 0;       // prepares the device; true at once when already opened
  virtual void Start() = 0;
  virtual void Stop(bool wait) = 0;  // wait: block until the capture thread has cleaned up
  virtual void Close() = 0;
};

}  // namespace zarn::audio
