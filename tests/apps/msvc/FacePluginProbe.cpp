// A face plug-in as its maker builds it: clang in MSVC mode, no C++ runtime,
// from our IZARN_AI.h, deriving its object from the IZARN_AI that it imports
// from zarn-video-render.exe under the Windows compiler's decorated names.
//
// It writes what happens, one line each, to zarnface_msvc.log beside itself:
//   "members <r1> <t1> <r2> <t2> <r3> <t3> <a1> <a2>": 1 where the program's
//     default, copy and move constructors returned the object (r) and
//     installed the class's exported table (t), and its copy and move
//     assignments returned the object (a);
//   "CreateAiInstance <folder>", then each call the program makes:
//   "SetUserInfo <user> <room>", "Init <platform> <log folder>",
//   "SetIntOption <index> <value>", "SetRangeOption <index> <first> <second>"
//   (thresholds in thousandths), "SetCallback <type> <set>",
//   "PushFrame <width> <height> <bits> <length> <time after 2017>" (the first
//   picture only) and "Release".
// Results are not sent: the result record holds the C++ library's strings,
// which a plug-in built this way cannot make for the program.
#include "FaceAi/IZARN_AI.h"
#include "ProbeKernel32.h"
#include "ProbeObjects.h"
#include "ProbeRuntime.h"

// The program's exports, seen as data: the table, and the members to call
// them on raw storage.
#if defined(_M_IX86)
#define PROBE_IMPORT(name, x64, x86) extern "C" void* const name asm("__imp_" x86)
#else
#define PROBE_IMPORT(name, x64, x86) extern "C" void* const name asm("__imp_" x64)
#endif
PROBE_IMPORT(kTable, "??_7IZARN_AI@@6B@", "??_7IZARN_AI@@6B@");
PROBE_IMPORT(kConstruct, "??0IZARN_AI@@QEAA@XZ", "??0IZARN_AI@@QAE@XZ");
PROBE_IMPORT(kCopyConstruct, "??0IZARN_AI@@QEAA@AEBV0@@Z", "??0IZARN_AI@@QAE@ABV0@@Z");
PROBE_IMPORT(kMoveConstruct, "??0IZARN_AI@@QEAA@$$QEAV0@@Z", "??0IZARN_AI@@QAE@$$QAV0@@Z");
PROBE_IMPORT(kCopyAssign, "??4IZARN_AI@@QEAAAEAV0@AEBV0@@Z", "??4IZARN_AI@@QAEAAV0@ABV0@@Z");
PROBE_IMPORT(kMoveAssign, "??4IZARN_AI@@QEAAAEAV0@$$QEAV0@@Z", "??4IZARN_AI@@QAEAAV0@$$QAV0@@Z");

namespace {

probe::LineLog g_log;

void Log(probe::Line& line) { g_log.Write(line.text()); }

int Thousandths(float value) { return static_cast<int>(value * 1000.0f + 0.5f); }

class ProbeFace final : public IZARN_AI {
 public:
  void Release() override {
    probe::Line line;
    Log(line << "Release");
    this->~ProbeFace();
  }
  void Init(const char* platform, const char* log_dir, AiResultCallback callback) override {
    probe::Line line;
    Log(line << "Init" << platform << log_dir);
    result_ = callback;
  }
  void PushFrame(AiFrame frame) override {
    if (frames_++ > 0) return;
    probe::Line line;
    Log(line << "PushFrame" << frame.width << frame.height << frame.bitsPerPixel << frame.length
             << (frame.timeMs > 1483228800000LL ? 1 : 0));
  }
  void SetIntOption(int index, int32_t value) override {
    probe::Line line;
    Log(line << "SetIntOption" << index << value);
  }
  void SetUserInfo(const char* user_id, const char* room_id) override {
    probe::Line line;
    Log(line << "SetUserInfo" << user_id << room_id);
  }
  void SetRangeOption(int index, const void* two_values) override {
    probe::Line line;
    line << "SetRangeOption" << index;
    if (index == 0) {
      const int32_t* v = static_cast<const int32_t*>(two_values);
      line << v[0] << v[1];
    } else {
      const float* v = static_cast<const float*>(two_values);
      line << Thousandths(v[0]) << Thousandths(v[1]);
    }
    Log(line);
  }
  void SetCallback(int type, AiTriggerCallback callback) override {
    probe::Line line;
    Log(line << "SetCallback" << type << (callback ? 1 : 0));
  }

 private:
  AiResultCallback result_ = nullptr;
  int frames_ = 0;
};

using Construct = void*(PROBE_MEMBER_CALL*)(void*);
using ConstructFrom = void*(PROBE_MEMBER_CALL*)(void*, const void*);

// The program's members on raw storage, as the Windows compiler calls them.
void CheckMembers() {
  void* a[2] = {};
  void* b[2] = {};
  probe::Line line;
  line << "members";
  void* r = reinterpret_cast<Construct>(kConstruct)(a);
  line << (r == a ? 1 : 0) << (a[0] == kTable ? 1 : 0);
  r = reinterpret_cast<ConstructFrom>(kCopyConstruct)(b, a);
  line << (r == b ? 1 : 0) << (b[0] == kTable ? 1 : 0);
  b[0] = nullptr;
  r = reinterpret_cast<ConstructFrom>(kMoveConstruct)(b, a);
  line << (r == b ? 1 : 0) << (b[0] == kTable ? 1 : 0);
  line << (reinterpret_cast<ConstructFrom>(kCopyAssign)(a, b) == a ? 1 : 0);
  line << (reinterpret_cast<ConstructFrom>(kMoveAssign)(a, b) == a ? 1 : 0);
  Log(line);
}

probe::Storage<ProbeFace> g_face;
probe::Storage<ProbeFace> g_spare;

}  // namespace

extern "C" __declspec(dllexport) uint64_t __cdecl SupportFunctions() { return 3; }

extern "C" __declspec(dllexport) IZARN_AI* __cdecl CreateAiInstance(const char* plugin_dir) {
  g_log.BesideThisDll("zarnface_msvc.log");
  CheckMembers();
  probe::Line line;
  Log(line << "CreateAiInstance" << plugin_dir);
  ProbeFace* face = g_face.Make();
  // The class's copy and move members, as a plug-in's own copies use them.
  ProbeFace* spare = g_spare.Make(*face);
  *spare = *face;
  *spare = static_cast<ProbeFace&&>(*face);
  spare->~ProbeFace();
  return face;
}
