#pragma once
// The interface behind which every RTC engine of the video call program sits,
// and the interface through which engines report back to the main window.
//
// Callers on any thread may use the public operations: each one only copies its
// arguments into a task for the engine's task thread and returns. Everything that
// touches an SDK runs on that thread.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Records/VideoFrame.h"
#include "Util/QDeviceInfo.h"

namespace zarn {

// The host names engines by a word: "rodi", "acrtc", "zego", "tern".
enum VideoEngineType : int {
  kEngineAgora = 0,
  kEngineAnyChat = 1,
  kEngineZego = 2,
  kEngineTern = 3,
  kEngineNone = 4,  // also the type of any other word
};

// Kinds of IVideoEngineCallback::OnEngineEvent.
enum EngineEventKind : int {
  kEventUserJoined = 0,   // a user is in the room; value 0
  kEventUserLeft = 1,     // a user left the room; value 0
  kEventCameraState = 2,  // value 1: the user's camera failed or is off; 0: nothing to report
  kEventDeviceChanged = 6,
};

struct DeviceChangeEvent {
  int32_t handled = 0;  // non-zero: the change was handled already
  QDeviceInfo device;
  QDeviceType type = kDeviceSpeaker;
  bool added = false;  // true: the device appeared; false: it went away
};

class IVideoEngineCallback {
 public:
  // One picture of a user (own capture or a remote stream). Called on engine or
  // SDK threads, never on the GUI thread; the engines ignore the result.
  virtual bool OnVideoFrame(VideoFrame* frame, const std::string& user_id) = 0;
  // An event of EngineEventKind, on the engine's task thread or an SDK thread.
  // The receiver must not block long nor call back into the engine synchronously.
  virtual void OnEngineEvent(int kind, const std::string& user_id, int value) = 0;

 protected:
  ~IVideoEngineCallback() = default;
};

class IVideoEngine {
 public:
  // Destroys the engine; the only way its owner disposes of it. The SDK release
  // work runs before the memory is freed.
  virtual void Release() = 0;
  // Stores the callback (every later report goes to it) and queues the start work.
  virtual void Start(const nlohmann::json& options, IVideoEngineCallback* callback) = 0;
  // Queues merging the options and applying the audio options.
  virtual void Config(const nlohmann::json& options) = 0;
  // Queues leaving the room.
  virtual void Stop() = 0;
  // Queues the push/pull switches of a "streamConfig" command.
  virtual void StreamConfig(const nlohmann::json& config) = 0;
  virtual bool OnDeviceChanged(DeviceChangeEvent* event) = 0;

 protected:
  virtual ~IVideoEngine() = default;
};

// Owner of an engine: disposes of it through IVideoEngine::Release.
struct VideoEngineRelease {
  void operator()(IVideoEngine* engine) const noexcept { engine->Release(); }
};
using VideoEnginePtr = std::unique_ptr<IVideoEngine, VideoEngineRelease>;

// A new engine of the given type, its task thread started and its SDK set-up
// queued; null for a type without an engine. The caller frees it with Release.
IVideoEngine* CreateVideoEngine(int type, HWND window);

}  // namespace zarn
