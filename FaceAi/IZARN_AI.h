#pragma once
// The face-recognition plug-in's interface. The plug-in derives its object
// from this class; slot order is part of the plug-in's binary contract: add
// nothing, reorder nothing. zarn-video-render exports the class's
// constructors, assignments and virtual table (its .def), so the plug-in's
// object is built through the program's own copies.
#include <cstdint>
#include <string>

struct AiFrame {
  const uint8_t* pixels;
  int32_t length;  // stride x height
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  alignas(8) int64_t timeMs;  // ms since 1970
};

struct AiResult {
  std::string text[6];  // [2] "maxSendTime", [3] "minSendTime"
  int32_t faceCount;
  int32_t distance;
  int32_t emotion;
  float focus;
};

using AiResultCallback = void (*)(AiResult result);
using AiTriggerCallback = void (*)(int32_t* value);
constexpr int AiCallback_TriggerVideo = 0;

class IZARN_AI {
 public:
  virtual void Release() = 0;
  virtual void Init(const char* platform, const char* log_dir, AiResultCallback callback) = 0;
  virtual void PushFrame(AiFrame frame) = 0;
  virtual void SetIntOption(int index, int32_t value) = 0;
  virtual void SetUserInfo(const char* user_id, const char* room_id) = 0;
  virtual void SetRangeOption(int index, const void* two_values) = 0;
  virtual void SetCallback(int type, AiTriggerCallback callback) = 0;

 protected:
  // Defined out of line in the program; each only installs the virtual table.
  IZARN_AI() noexcept;
  IZARN_AI(const IZARN_AI& other) noexcept;
  IZARN_AI(IZARN_AI&& other) noexcept;
  IZARN_AI& operator=(const IZARN_AI& other) noexcept;
  IZARN_AI& operator=(IZARN_AI&& other) noexcept;
  ~IZARN_AI() = default;  // Release is the only way out
};

// Exports of the plug-in library.
using SupportFunctionsFn = uint64_t (*)();
using CreateAiInstanceFn = IZARN_AI* (*)(const char* plugin_dir);
