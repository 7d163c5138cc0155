#pragma once
// The face-recognition plug-in's interface. The plug-in derives its object
// from this class; slot order is part of the plug-in's binary contract: add
// nothing, reorder nothing. The class has no destructor slot: Release ends an
// instance.
//
// Plug-ins are built by the Windows compiler: zarn-video-render exports the
// class's constructors, assignments and virtual table under that compiler's
// decorated names (IZARN_AI.cpp, zarn-video-render-<arch>.def), and such a
// plug-in imports them from the program. Built by mingw (the program itself,
// a plug-in of ours), the special members are inline and nothing is imported.
//
// The result record (AiResult.h) is handed over by value and holds strings of
// the Windows compiler's library. That compiler's callee destroys a by-value
// argument, so for such a plug-in the program releases the blocks of the
// record's long strings; a plug-in built by mingw (the stand-in) keeps and
// frees its own, as mingw's caller does.
#include <cstddef>
#include <cstdint>

struct AiFrame {
  const uint8_t* pixels;
  int32_t length;  // stride x height
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int64_t timeMs;  // ms since 1970
};
// The time falls on an 8-byte boundary by itself with both compilers; an
// alignment asked for would keep the Windows compiler from passing the record
// by value on i686.
static_assert(offsetof(AiFrame, timeMs) == 24, "time on an 8-byte boundary");
static_assert(sizeof(AiFrame) == 32, "frame record");

struct AiResult;  // AiResult.h

using AiResultCallback = void (*)(AiResult result);
using AiTriggerCallback = void (*)(int32_t* value);
constexpr int AiCallback_TriggerVideo = 0;

// How a plug-in binds the class: the Windows compiler imports it (a file that
// defines the members themselves sets this empty first).
#ifndef ZARN_AI_CLASS
#ifdef _MSC_VER
#define ZARN_AI_CLASS __declspec(dllimport)
#else
#define ZARN_AI_CLASS
#endif
#endif

class ZARN_AI_CLASS IZARN_AI {
 public:
#ifdef _MSC_VER
  // From zarn-video-render: each only installs the class's virtual table.
  IZARN_AI() noexcept;
  IZARN_AI(const IZARN_AI& other) noexcept;
  IZARN_AI(IZARN_AI&& other) noexcept;
  IZARN_AI& operator=(const IZARN_AI& other) noexcept;
  IZARN_AI& operator=(IZARN_AI&& other) noexcept;
#endif

  virtual void Release() = 0;
  virtual void Init(const char* platform, const char* log_dir, AiResultCallback callback) = 0;
  virtual void PushFrame(AiFrame frame) = 0;
  virtual void SetIntOption(int index, int32_t value) = 0;
  virtual void SetUserInfo(const char* user_id, const char* room_id) = 0;
  virtual void SetRangeOption(int index, const void* two_values) = 0;
  virtual void SetCallback(int type, AiTriggerCallback callback) = 0;

 protected:
#ifndef _MSC_VER
  IZARN_AI() noexcept = default;
  IZARN_AI(const IZARN_AI&) noexcept = default;
  IZARN_AI(IZARN_AI&&) noexcept = default;
  IZARN_AI& operator=(const IZARN_AI&) noexcept = default;
  IZARN_AI& operator=(IZARN_AI&&) noexcept = default;
#endif
  ~IZARN_AI() = default;  // Release is the only way out
};

// Exports of the plug-in library.
using SupportFunctionsFn = uint64_t (*)();
using CreateAiInstanceFn = IZARN_AI* (*)(const char* plugin_dir);
