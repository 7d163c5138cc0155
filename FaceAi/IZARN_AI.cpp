// IZARN_AI as a plug-in built by the Windows compiler finds it in the program:
// its default, copy and move constructors, its two assignments and its virtual
// table, exported under that compiler's decorated names by the program's .def
// (zarn-video-render-<arch>.def maps each name to one of the symbols below).
//
// They behave as that compiler's own would: a constructor gets `this` (in ECX
// on i686, a member call) and returns it after installing the class's table; an
// assignment copies nothing (the class has no data) and returns `this`; the
// table has one entry per virtual operation, in slot order, each a pure call.
#include "FaceAi/IZARN_AI.h"

#include <cstdlib>

#if defined(__i386__)
#define ZARN_MEMBER_CALL __attribute__((thiscall))
#else
#define ZARN_MEMBER_CALL
#endif

namespace {

// Only reachable while the plug-in's own constructor runs, through a call it
// must not make: the Windows compiler's runtime ends the process there too.
[[noreturn]] void ZARN_MEMBER_CALL PureCall() { std::abort(); }

using Slot = void(ZARN_MEMBER_CALL*)();

}  // namespace

extern "C" {

// Release, Init, PushFrame, SetIntOption, SetUserInfo, SetRangeOption, SetCallback.
extern const Slot zarn_IZARN_AI_vftable[7];
const Slot zarn_IZARN_AI_vftable[7] = {&PureCall, &PureCall, &PureCall, &PureCall, &PureCall, &PureCall, &PureCall};

void* ZARN_MEMBER_CALL zarn_IZARN_AI_construct(void* self) {
  *static_cast<const Slot**>(self) = zarn_IZARN_AI_vftable;
  return self;
}

void* ZARN_MEMBER_CALL zarn_IZARN_AI_construct_from(void* self, const void*) {
  *static_cast<const Slot**>(self) = zarn_IZARN_AI_vftable;
  return self;
}

void* ZARN_MEMBER_CALL zarn_IZARN_AI_assign(void* self, const void*) { return self; }

}  // extern "C"
