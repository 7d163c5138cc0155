// A face plug-in as its maker builds it: clang in MSVC mode, no C++ runtime,
// from our IZARN_AI.h, deriving its object from the IZARN_AI that it imports
// from zarn-video-render.exe under the Windows compiler's decorated names.
//
// Its results are what that compiler's plug-in hands over: a record of six
// std::string of that compiler's library and four numbers, by value. Without
// the library, VendorString plays its std::string (release build): the same
// layout, a copy constructor and a destructor, so the record is passed as that
// compiler passes such a class (x86_64: a pointer to the caller's copy; i686:
// built in the call's argument area; the callee destroys it), and blocks from
// the process heap with the library's rule for blocks of 4096 bytes or more.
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
//   picture only) and "Release";
//   "Result <n> blocks <b> released <r>": the n-th result (kResults) came back
//     from the callback; its strings had b heap blocks, r of them are free now.
#include "FaceAi/AiResult.h"
#include "FaceAi/IZARN_AI.h"
#include "ProbeKernel32.h"
#include "ProbeObjects.h"
#include "ProbeRuntime.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, size_t bytes);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* block);
__declspec(dllimport) int __stdcall HeapLock(void* heap);
__declspec(dllimport) int __stdcall HeapUnlock(void* heap);
__declspec(dllimport) int __stdcall HeapValidate(void* heap, unsigned long flags, const void* block);
}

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

// ---- the Windows compiler's std::string and its allocator ----------------

constexpr size_t kInline = 16;
constexpr size_t kBigBlock = 4096;
constexpr size_t kBigAlign = 32;
constexpr size_t kBigExtra = sizeof(void*) + kBigAlign - 1;

// The heap blocks the strings of the record under way were given.
struct Blocks {
  void* raw[16];
  int count;
};
Blocks g_blocks;

char* Allocate(size_t bytes) {
  void* heap = GetProcessHeap();
  if (bytes < kBigBlock) {
    void* block = HeapAlloc(heap, 0, bytes);
    if (block && g_blocks.count < 16) g_blocks.raw[g_blocks.count++] = block;
    return static_cast<char*>(block);
  }
  // Over-allocated, aligned to 32, the raw address just below the aligned one.
  uintptr_t raw = reinterpret_cast<uintptr_t>(HeapAlloc(heap, 0, bytes + kBigExtra));
  if (!raw) return nullptr;
  if (g_blocks.count < 16) g_blocks.raw[g_blocks.count++] = reinterpret_cast<void*>(raw);
  uintptr_t user = (raw + kBigExtra) & ~(kBigAlign - 1);
  reinterpret_cast<uintptr_t*>(user)[-1] = raw;
  return reinterpret_cast<char*>(user);
}

void Deallocate(char* text, size_t bytes) {
  void* block = text;
  if (bytes >= kBigBlock) block = reinterpret_cast<void*>(reinterpret_cast<uintptr_t*>(text)[-1]);
  HeapFree(GetProcessHeap(), 0, block);
}

class VendorString {
 public:
  VendorString(const char* text, size_t size) : size_(size), capacity_(kInline - 1) {
    char* to = buffer_;
    if (size >= kInline) {
      capacity_ = size | (kInline - 1);
      heap_ = to = Allocate(capacity_ + 1);
      if (!to) size_ = size = 0, capacity_ = kInline - 1, to = buffer_;
    }
    memcpy(to, text, size);
    to[size] = 0;
  }
  VendorString(const VendorString& other) : VendorString(other.data(), other.size_) {}
  VendorString& operator=(const VendorString&) = delete;
  ~VendorString() {
    if (capacity_ >= kInline) Deallocate(heap_, capacity_ + 1);
  }
  const char* data() const { return capacity_ >= kInline ? heap_ : buffer_; }

 private:
  union {
    char buffer_[kInline];
    char* heap_;
  };
  size_t size_;
  size_t capacity_;
};

struct Text {
  const char* text;
  size_t size;
};

struct VendorResult {
  VendorResult(const Text (&t)[6], int32_t face_count, int32_t dist, int32_t emo, float foc)
      : text{{t[0].text, t[0].size}, {t[1].text, t[1].size}, {t[2].text, t[2].size},
             {t[3].text, t[3].size}, {t[4].text, t[4].size}, {t[5].text, t[5].size}},
        faceCount(face_count),
        distance(dist),
        emotion(emo),
        focus(foc) {}
  VendorString text[6];
  int32_t faceCount;
  int32_t distance;
  int32_t emotion;
  float focus;
};
// Our header's record is this one as plain data.
static_assert(sizeof(VendorString) == sizeof(AiText), "string");
static_assert(sizeof(VendorResult) == sizeof(AiResult), "record");
static_assert(offsetof(VendorResult, faceCount) == offsetof(AiResult, faceCount), "faceCount");
static_assert(offsetof(VendorResult, focus) == offsetof(AiResult, focus), "focus");

// The result callback as the maker's header declares it.
using VendorCallback = void(__cdecl*)(VendorResult result);

// ---- the results ---------------------------------------------------------

// Texts the program does not use: runs of letters of these lengths.
char g_letters[5001];

struct ResultSpec {
  size_t unused[4];     // lengths of strings 0, 1, 4 and 5
  const char* maxTime;  // string 2
  const char* minTime;  // string 3
  int32_t faceCount, distance, emotion;
  float focus;
};
// Short times stay inline (15 characters at most), long ones take a block;
// the unused strings take blocks on both sides of the 4096-byte rule
// (4080 characters: 4096 bytes; 4064: 4080 bytes).
const ResultSpec kResults[] = {
    {{0, 4080, 4064, 20}, "07:30:15.250 ok", "2024-03-05 07:29:45.125 lesson start", 2, 55, 3, 0.5f},
    {{5000, 16, 3, 0}, "2024-03-05 07:31:00.000 after the break", "07:30:59", 0, -444, -444, 0.25f},
};

VendorResult MakeResult(const ResultSpec& r) {
  const Text texts[6] = {{g_letters, r.unused[0]},
                         {g_letters, r.unused[1]},
                         {r.maxTime, probe::Length(r.maxTime)},
                         {r.minTime, probe::Length(r.minTime)},
                         {g_letters, r.unused[2]},
                         {g_letters, r.unused[3]}};
  return VendorResult(texts, r.faceCount, r.distance, r.emotion, r.focus);
}

// The plug-in's own thread: each result goes out as that compiler hands it
// over. The process heap is held across the call, so no other thread can
// take a block back before it is looked at.
unsigned long __stdcall SendResults(void* callback) {
  for (size_t i = 0; i + 1 < sizeof(g_letters); ++i) g_letters[i] = static_cast<char>('a' + i % 26);
  void* heap = GetProcessHeap();
  int n = 0;
  for (const ResultSpec& r : kResults) {
    HeapLock(heap);
    g_blocks.count = 0;
    reinterpret_cast<VendorCallback>(callback)(MakeResult(r));
    int released = 0;
    for (int b = 0; b < g_blocks.count; ++b) released += HeapValidate(heap, 0, g_blocks.raw[b]) ? 0 : 1;
    const int blocks = g_blocks.count;
    HeapUnlock(heap);
    probe::Line line;
    Log(line << "Result" << ++n << "blocks" << blocks << "released" << released);
  }
  return 0;
}

// ---- the plug-in's object ------------------------------------------------

class ProbeFace final : public IZARN_AI {
 public:
  void Release() override {
    probe::Line line;
    Log(line << "Release");
    if (results_) {
      WaitForSingleObject(results_, probe::kInfinite);
      CloseHandle(results_);
    }
    this->~ProbeFace();
  }
  void Init(const char* platform, const char* log_dir, AiResultCallback callback) override {
    probe::Line line;
    Log(line << "Init" << platform << log_dir);
    if (callback && !results_)
      results_ = CreateThread(nullptr, 0, &SendResults, reinterpret_cast<void*>(callback), 0, nullptr);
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
  void* results_ = nullptr;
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
