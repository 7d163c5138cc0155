// Objects as a caller or an implementer built by the Windows compiler, without
// its C++ runtime, handles them: calling one entry of an object's virtual
// table by position, and constructing an object in static storage (no
// runtime runs constructors of globals, and there is no heap).
#pragma once
#include <stddef.h>

#if defined(_M_IX86)
#define PROBE_MEMBER_CALL __thiscall
#else
#define PROBE_MEMBER_CALL
#endif

namespace probe {
struct Place;
}  // namespace probe

inline void* operator new(size_t, probe::Place* where) { return where; }

namespace probe {

// Entry `position` of the object's table: `this` first (in ECX on i686, a
// member call), then the arguments. For entries a header does not name.
template <typename Result = void, typename... Args>
Result CallSlot(void* object, int position, Args... args) {
  using Entry = Result(PROBE_MEMBER_CALL*)(void*, Args...);
  Entry entry = (*static_cast<Entry**>(object))[position];
  return entry(object, args...);
}

// Static room for one T, constructed on demand.
template <typename T>
class Storage {
 public:
  template <typename... Args>
  T* Make(Args&&... args) {
    return new (reinterpret_cast<Place*>(bytes_)) T(static_cast<Args&&>(args)...);
  }

 private:
  alignas(16) unsigned char bytes_[sizeof(T)];
};

}  // namespace probe
