// The measuring side in-process: sound levels and the level figure, the test
// sound's reading, the microphone blocks, GUID texts, speeds and the speed
// test's budget (over a storage module of the test), the load history and
// its averages, the system names, the clock's shell form and the process list.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system-detect/detection_tool/AudioLevel.h"
#include "system-detect/detection_tool/CAudioPlayWaveOut.h"
#include "system-detect/detection_tool/CWaveInData.h"
#include "system-detect/detection_tool/CWaveResData.h"
#include "system-detect/detection_tool/DetectAnswers.h"
#include "system-detect/detection_tool/DetectDevice.h"
#include "system-detect/detection_tool/DetectMgr.h"
#include "system-detect/detection_tool/DetectProcesses.h"
#include "system-detect/detection_tool/DirectShowCaptureGraph.h"
#include "system-detect/detection_tool/DirectSoundDevices.h"
#include "system-detect/detection_tool/NetSpeedTester.h"
#include "system-detect/detection_tool/SystemClock.h"
#include "system-detect/detection_tool/SystemInfo.h"
#include "system-detect/detection_tool/VideoCapture_DShow.h"
#include "tests/support/TestPaths.h"
#include "zarn-utils-tool-win-c/TextTools.h"

using namespace zarn::detect;

namespace {

// Builds a RIFF WAVE image in memory: header, a 16-byte fmt chunk, an optional LIST chunk and a
// data chunk of data_bytes sample bytes. With LIST: 12 header bytes, 24 of fmt, 16 of LIST and 8
// of data header, so samples start at 60; without LIST, at 44.
std::vector<char> WaveImage(bool with_list, size_t data_bytes) {
  // Little-endian: 0x1234 is pushed as 34 12 00 00.
  auto put32 = [](std::vector<char>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
  };
  std::vector<char> v;
  auto text = [&](const char* s) { v.insert(v.end(), s, s + 4); };
  text("RIFF");
  // The tests expect DataStart to find the samples even with this size left 0.
  put32(v, 0);
  text("WAVE");
  text("fmt ");
  put32(v, 16);
  const char fmt[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, static_cast<char>(0x80), 0x3E, 0, 0, 2, 0, 16, 0};
  v.insert(v.end(), fmt, fmt + 16);
  if (with_list) {
    text("LIST");
    put32(v, 7);  // odd: padded to 8
    v.insert(v.end(), 8, 'x');
  }
  text("data");
  put32(v, static_cast<uint32_t>(data_bytes));
  // Sample bytes run 1 to 100 and repeat, never 0, so a zero read back is padding, and sample i
  // can be checked as i % 100 + 1.
  for (size_t i = 0; i < data_bytes; ++i) v.push_back(static_cast<char>(i % 100 + 1));
  return v;
}

// A storage module of the test: answers after a delay, succeeding or not, and
// records what it was asked.
class ScriptedStore : public zarn::utils::CCouldStoreModule {
 public:
  // Atomics because the tester's transfers read these from workers that may outlive a measurement.
  std::atomic<DWORD> delay_ms{0};
  std::atomic<bool> succeed{true};
  std::atomic<int> deletes{0};
  std::string deleted;
  bool Init(const std::string&, const std::string&, const std::string&) override { return true; }
  zarn::utils::UploadResult ResumableUpload(const std::string&, const std::string& folder, const std::string& object,
                                            const std::string&, bool) override {
    // succeed is read before the delay, so a transfer keeps the outcome in force when it started,
    // even if the test flips it meanwhile.
    const bool ok = succeed;
    Sleep(delay_ms);
    // Recorded only after the delay, as folder/object.
    uploaded = folder + "/" + object;
    // {1, ""} reports success, {0, ""} failure.
    return {ok ? 1 : 0, ""};
  }
  zarn::utils::UploadResult PutObjectFromBuffer(const std::string&, const std::string&, const std::string&, const void*,
                                                size_t) override {
    return {};
  }
  bool ResumableDownload(const std::string&, const std::string&, const std::string&, const std::string&,
                         bool) override {
    const bool ok = succeed;
    Sleep(delay_ms);
    return ok;
  }
  bool GetObjectToBuffer(const std::string&, const std::string&, const std::string&, std::unique_ptr<char[]>&,
                         size_t&) override {
    return false;
  }
  // Counts deletes so the test can wait for the tester to remove the uploaded object.
  bool DeleteObject(const std::string&, const std::string& folder, const std::string& object) override {
    deleted = folder + "/" + object;
    ++deletes;
    return true;
  }
  std::string uploaded;
};

// Polls done every 10 ms; true as soon as it holds, false once more than timeout_ms has passed
// without it.
bool WaitUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Sleep(10);
  }
  return true;
}

// A video input as DirectShow's enumerator hands it out: a property bag with
// the friendly name and a display name, both wide texts.
class CameraBag : public IPropertyBag {
 public:
  explicit CameraBag(std::wstring name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Only IUnknown and IPropertyBag are answered; any other interface clears *out as COM
    // requires.
    if (iid != IID_IUnknown && iid != IID_IPropertyBag) return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return *out = this, S_OK;
  }
  // Fixed counts: the bag lives inside its moniker on the stack and is never freed through
  // Release.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Only FriendlyName is answered; the BSTR passes to the caller, who frees it as for any VARIANT
  // out parameter.
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR property, VARIANT* value, IErrorLog*) override {
    if (std::wstring(property) != L"FriendlyName") return E_FAIL;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(name_.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  std::wstring name_;
};

class CameraMoniker : public IMoniker {
 public:
  CameraMoniker(std::wstring name, std::wstring display) : bag_(std::move(name)), display_(std::move(display)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IMoniker) return *out = nullptr, E_NOINTERFACE;
    return *out = this, S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Property storage is the bag, so binding for IPropertyBag yields the friendly name.
  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    return bag_.QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override {
    // Bytes include the terminator: a 3-character name needs 8. The caller frees the copy with
    // CoTaskMemFree.
    const size_t bytes = (display_.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*out, display_.c_str(), bytes);
    return S_OK;
  }
  // Not used by the listing.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsEqual(IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Hash(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

 private:
  CameraBag bag_;
  std::wstring display_;
};

}  // namespace

// Levels: 20 * log10(mean |sample|); the figure rises with the level and is never negative.
TEST(DeviceLevels, LevelAndFigure) {
  // A count of 0 and an all-silent block both give level 0.
  std::vector<int16_t> block(1024, 0);
  EXPECT_EQ(AudioLevel(block.data(), 0), 0);
  EXPECT_EQ(AudioLevel(block.data(), block.size()), 0);
  for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 2) ? 100 : -100;
  // The mean of |±100| is 100, and 20 * log10(100) = 40.
  EXPECT_EQ(AudioLevel(block.data(), block.size()), 40);
  std::fill(block.begin(), block.end(), static_cast<int16_t>(-32768));
  // |-32768| = 32768, and 20 * log10(32768) ≈ 90.3, which comes out as 90.
  EXPECT_EQ(AudioLevel(block.data(), block.size()), 90);

  struct Case {
    int level, figure;
  } cases[] = {{0, 0}, {19, 0}, {20, 0}, {26, 10}, {27, 12}, {90, 120}};
  for (const Case& c : cases) EXPECT_EQ(LevelToVolumn(c.level), c.figure) << "level " << c.level;
  int previous = 0;
  // Every level from 0 to 90 must give a figure no lower than the one before.
  for (int level = 0; level <= 90; ++level) {
    EXPECT_GE(LevelToVolumn(level), previous) << "level " << level;
    previous = LevelToVolumn(level);
  }
  EXPECT_EQ(DetectDevice::LevelReport("micVolumn", 90),
            R"({"data":{"active":"micVolumn","volumn":120},"type":"callback"})");
}

TEST(DeviceSources, TestSoundSkipsListAndLoops) {
  std::vector<char> image = WaveImage(true, 3000);
  // 36 bytes up to the end of fmt, 16 for the LIST chunk with its pad, 8 for the data header: 60.
  EXPECT_EQ(CWaveResData::DataStart(image), 36u + 16u + 8u);
  EXPECT_EQ(CWaveResData::DataStart(WaveImage(false, 10)), 44u);
  // An image without RIFF chunks gives 0.
  EXPECT_EQ(CWaveResData::DataStart(std::vector<char>(20, 'x')), 0u);
  CWaveResData sound(image);
  std::vector<char> buffer(IWaveOutData::kBlock);
  // Reads go kBlock bytes at a time: 3000 sample bytes give a full 2048-byte read, then the 952
  // left with the rest zeroed, then the samples again from the start.
  EXPECT_EQ(sound.Read(buffer.data()), 2048u);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(sound.Read(buffer.data()), 952u);  // the rest of the samples, then zeros
  // Byte 951 of the second read is sample 2999, which is 2999 % 100 + 1 = 100.
  EXPECT_EQ(buffer[951], static_cast<char>(2999 % 100 + 1));
  EXPECT_EQ(buffer[952], 0);
  EXPECT_EQ(sound.Read(buffer.data()), 2048u);  // round again
  EXPECT_EQ(buffer[0], 1);
}

TEST(DeviceSources, TheProgramCarriesItsTestSound) {
  // Loads the built program as data only, so none of its code runs; the test sound is its WAVE
  // resource 101.
  HMODULE program = LoadLibraryExW((zarn::test::BinDir() + L"zarn-system-detect.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(program);
  HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(101), "WAVE");
  ASSERT_TRUE(found);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
  std::vector<char> image(bytes, bytes + SizeofResource(program, found));
  FreeLibrary(program);
  const size_t start = CWaveResData::DataStart(image);
  ASSERT_GT(start, 44u);  // behind the LIST chunk
  EXPECT_EQ(image.size() - start, 178192u);
  EXPECT_EQ(std::memcmp(image.data() + 20, "\x01\x00\x01\x00\x40\x1f\x00\x00", 8), 0);  // PCM mono 8000 Hz
}

TEST(DeviceSources, MicrophoneBlocksInOrderThenSilence) {
  CWaveInData blocks;
  std::vector<char> buffer(IWaveOutData::kBlock, 'z');
  // With nothing written, a read still hands out a full block of silence.
  EXPECT_EQ(blocks.Read(buffer.data()), 2048u);
  EXPECT_EQ(buffer[0], 0);
  // Each Write stays its own block: the reads give 2 then 1 bytes, and the byte after "ab" is
  // zeroed.
  blocks.Write("ab", 2);
  blocks.Write("c", 1);
  EXPECT_EQ(blocks.Read(buffer.data()), 2u);
  EXPECT_EQ(std::string(buffer.data(), 3), std::string("ab\0", 3));
  EXPECT_EQ(blocks.Read(buffer.data()), 1u);
  EXPECT_EQ(buffer[0], 'c');
}

// A microphone test keeps at most a few seconds of sound for its playback, and
// none while its player is stopped (a speaker stop during the test).
TEST(DeviceSources, MicrophoneBlocksStayBounded) {
  CWaveInData blocks;
  std::vector<char> block(IWaveOutData::kBlock);
  for (int i = 0; i < 100; ++i) {
    block[0] = static_cast<char>(i);
    blocks.Write(block.data(), block.size());
  }
  // After 100 blocks only the newest kMaxBlocks remain; the others count as dropped.
  EXPECT_EQ(blocks.PendingBytes(), CWaveInData::kMaxBlocks * IWaveOutData::kBlock);
  EXPECT_EQ(blocks.DroppedBlocks(), 100 - CWaveInData::kMaxBlocks);
  std::vector<char> buffer(IWaveOutData::kBlock);
  EXPECT_EQ(blocks.Read(buffer.data()), IWaveOutData::kBlock);
  // The first read gives block number 100 - kMaxBlocks, the oldest one kept.
  EXPECT_EQ(buffer[0], static_cast<char>(100 - CWaveInData::kMaxBlocks));  // the oldest went first
  EXPECT_EQ(blocks.PendingBytes(), (CWaveInData::kMaxBlocks - 1) * IWaveOutData::kBlock);

  // At 8000 Hz, 16-bit mono is 16000 bytes a second, so 100 blocks of 2048 bytes (204800 bytes)
  // are 12.8 s.
  CAudioPlayWaveOut player;
  player.Init(WAVE_FORMAT_PCM, 8000, 16, 1);
  auto source = std::make_unique<CWaveInData>();
  CWaveInData* fed = source.get();
  player.SetSource(std::move(source));
  // Stopped before any write: the player must pass nothing on to its source.
  player.Stop();
  for (int i = 0; i < 100; ++i) player.Write(block.data(), block.size());  // 12.8 s of capture
  EXPECT_EQ(fed->PendingBytes(), 0u);
}

TEST(DeviceLists, GuidTextAndNoCamera) {
  const GUID g = {0x0A0B0C0D, 0xABCD, 0xEF01, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
  EXPECT_EQ(DirectSoundDevices::GuidText(g), "0A0B0C0D-ABCD-ef01-ABCD-EF0123456789");
  // This platform lists no camera: the listing is empty and an open fails, clearing its flag.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  VideoCapture_DShow camera;
  EXPECT_EQ(camera.EnumDevices(), VideoCapture_DShow::kNoDevices);
  EXPECT_TRUE(camera.cameras().empty());
  EXPECT_FALSE(camera.Open(0, nullptr));
  EXPECT_FALSE(camera.is_open());
  camera.Stop();  // without an open: nothing to release
  EXPECT_FALSE(camera.is_open());
  CoUninitialize();
}

// Camera names come as wide texts and reach the lists as UTF-8, whatever the
// ANSI code page.
TEST(DeviceLists, CameraNamesAreUtf8) {
  CameraMoniker camera(L"\u6444\u50cf\u5934 (USB \u00e9)", L"@device:pnp:\\\\?\\usb#\u6444");
  // The mock offers only the bag's FriendlyName and GetDisplayName; Describe returns both.
  auto [name, display] = DirectShowCaptureGraph::Describe(&camera);
  // The expected bytes are the UTF-8 encoding of the same code points; U+00E9 becomes C3 A9.
  EXPECT_EQ(name, "\xe6\x91\x84\xe5\x83\x8f\xe5\xa4\xb4 (USB \xc3\xa9)");
  EXPECT_EQ(display, "@device:pnp:\\\\?\\usb#\xe6\x91\x84");
}

TEST(SpeedTest, SpeedAndZeroElapsed) {
  // Speed is bytes * 1000 / ms: 1000000 * 1000 / 500 = 2000000 bytes a second.
  EXPECT_EQ(NetSpeedTester::Speed(1000000, 500), 2000000.0);
  // 5000000 * 1000 = 5000000000, above 4294967295.
  EXPECT_EQ(NetSpeedTester::Speed(5000000, 1000), 5000000.0);  // beyond the old 32-bit product
  // Zero elapsed counts as 1 ms: 1000 * 1000 / 1 = 1000000.
  EXPECT_EQ(NetSpeedTester::Speed(1000, 0), 1000000.0);
  // A file that cannot be opened reports size 0.
  EXPECT_EQ(NetSpeedTester::FileSize("C:\\no\\such\\file"), 0u);
}

TEST(SpeedTest, BothInTimeOrNeither) {
  auto store = std::make_unique<ScriptedStore>();
  ScriptedStore* s = store.get();
  // The tester owns the store; s stays valid while tester lives and scripts it.
  NetSpeedTester tester(NetSpeedTester::Settings(), std::move(store));
  const std::wstring upload = zarn::utils::Utf8ToWide(tester.upload_path());
  const std::wstring download = zarn::utils::Utf8ToWide(tester.download_path());
  // Files at the tester's own paths, of known sizes for the speed bounds below.
  ASSERT_TRUE(zarn::test::WriteFileBytes(upload, std::string(100000, 'u')));
  ASSERT_TRUE(zarn::test::WriteFileBytes(download, std::string(50000, 'd')));
  double up = -1, down = -1;
  s->delay_ms = 20;
  const std::string before = std::to_string(static_cast<long long>(time(nullptr)));
  // Each transfer sleeps 20 ms, well inside the 2000 ms budget, so both speeds are set and at most
  // size * 1000 / 20, e.g. 5000000 for the upload.
  tester.Measure(up, down, 2000);
  EXPECT_GT(up, 0);
  EXPECT_LE(up, 100000.0 * 1000 / 20);
  EXPECT_GT(down, 0);
  EXPECT_LE(down, 50000.0 * 1000 / 20);
  // The test object is named after the time, in its folder, and deleted after
  // the upload was timed (maybe after the measurement returned).
  EXPECT_GE(s->uploaded, "system-detect/" + before + ".txt");
  ASSERT_TRUE(WaitUntil([&] { return s->deletes >= 1; }, 10000));
  EXPECT_EQ(s->deleted, s->uploaded);

  s->delay_ms = 600;
  // 600 ms transfers against a 300 ms budget: neither ends in time, so both speeds are 0.
  tester.Measure(up, down, 300);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
  Sleep(700);  // the late workers finish

  // A slow measurement's transfers finish during the next one, whose own fail:
  // the late speeds are not the next one's.
  s->delay_ms = 400;
  // 400 ms transfers against 100 ms: this one gives 0, and its transfers are still running.
  tester.Measure(up, down, 100);
  EXPECT_EQ(up, 0);
  Sleep(150);
  // Flipped after those transfers read succeed, so they still succeed about 250 ms later, during
  // the next measurement, whose own transfers fail.
  s->succeed = false;
  tester.Measure(up, down, 2000);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
  s->delay_ms = 0;
  // No delay, still failing: speeds stay 0.
  tester.Measure(up, down, 2000);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
  DeleteFileW(upload.c_str());
  DeleteFileW(download.c_str());
}

TEST(LoadHistory, AveragesOnlyOverAFullHistoryAndKeepThem) {
  auto store = std::make_unique<ScriptedStore>();
  store->succeed = false;
  DetectMgr mgr(std::make_unique<NetSpeedTester>(NetSpeedTester::Settings(), std::move(store)));
  double cpu = -1, memory = -1;
  mgr.StopPerfCheck(cpu, memory);  // no start: 0 and 0
  EXPECT_EQ(cpu, 0);
  EXPECT_EQ(memory, 0);
  EXPECT_EQ(mgr.HistoryValue(DetectMgr::kCpu, true), 0);
  // 59 samples with CPU alternating 10 and 11 (30 of 10, 29 of 11); below 60 the history gives 0.
  for (int i = 0; i < 59; ++i) mgr.PushSample({10.0 + i % 2, 1000, 500, 0, 40});
  EXPECT_EQ(mgr.HistoryValue(DetectMgr::kCpu, false), 0);  // not full yet
  mgr.PushSample({12, 1000, 500, 0, 60});
  // With the 60th sample, true yields its value, 12, not the average 631 / 60 ≈ 10.52.
  EXPECT_EQ(mgr.HistoryValue(DetectMgr::kCpu, true), 12);
  for (int i = 0; i < 5; ++i) mgr.PushSample({10.5, 1000, 500, 0, 50});
  // The history holds 60: five more push out the first five (10, 11, 10, 11, 10), leaving 631 - 52
  // + 52.5 = 631.5, an average of 10.525.
  EXPECT_EQ(mgr.HistorySize(), 60u);
  DetectReport first, second;
  // A second report at once still has the averages: Detect leaves the history in place.
  ASSERT_TRUE(mgr.Detect(false, first));
  ASSERT_TRUE(mgr.Detect(true, second));  // right after: the averages are still there
  for (const DetectReport* r : {&first, &second}) {
    EXPECT_NEAR(r->cpu_average, 10.5, 0.05);
    EXPECT_EQ(r->down_average, 1000);
    EXPECT_EQ(r->up_average, 500);
    // Now-values come from the last sample pushed.
    EXPECT_EQ(r->memory_now, 50);
    EXPECT_EQ(r->cpu_now, 10.5);
    EXPECT_EQ(r->up_now, 0);
    EXPECT_GT(r->processors, 0);
    // Machine values are this system's real ones, so only their bounds are checked.
    EXPECT_GT(r->memory_bytes, 64.0 * 1024 * 1024);
    EXPECT_NE(r->os.find("Windows"), std::string::npos) << r->os;
    EXPECT_FALSE(r->displays.empty());
  }
}

// An interval below a second would copy samples in a tight loop (a negative
// one wraps to weeks): the check keeps to one copy a second.
TEST(LoadHistory, PerfCheckIntervalIsBounded) {
  auto store = std::make_unique<ScriptedStore>();
  DetectMgr mgr(std::make_unique<NetSpeedTester>(NetSpeedTester::Settings(), std::move(store)));
  mgr.StartSampling(1000);
  for (int64_t interval : {int64_t{0}, int64_t{-5}}) {
    SCOPED_TRACE(interval);
    const ULONGLONG start = GetTickCount64();
    // Both 0 and -5 are intervals the check must raise to one second.
    mgr.StartPerfCheck(interval);
    ASSERT_TRUE(WaitUntil([&] { return mgr.PerfSampleCount() >= 1; }, 10000));  // the first copy at once
    Sleep(1500);
    const size_t copies = mgr.PerfSampleCount();
    const ULONGLONG elapsed = GetTickCount64() - start;
    // One copy at once plus one a second: after about 1500 ms, at most 1 + 2 = 3.
    EXPECT_LE(copies, elapsed / 1000 + 2) << "in " << elapsed << " ms";
    double cpu = -1, memory = -1;
    mgr.StopPerfCheck(cpu, memory);
  }
}

TEST(SystemNames, VersionTable) {
  struct Case {
    DWORD major, minor;
    bool workstation;
    WORD arch;
    int r2;
    WORD suite;
    const char* name;
  } cases[] = {
      {6, 1, true, 9, 0, 0, "Windows 7"},
      {6, 1, false, 9, 0, 0, "Windows Server 2008 R2"},
      {10, 0, true, 0, 0, 0, "Windows 10"},
      {10, 0, false, 0, 0, 0, "Windows Server 2016"},
      {5, 1, true, 0, 0, 0, "Windows XP"},
      {5, 2, true, 9, 0, 0, "Windows XP Professional x64 Edition"},
      {5, 2, false, 0, 0, 0, "Windows Server 2003"},
      {5, 2, false, 0, 1, 0x8000, "Windows Home Serve"},
      {5, 2, false, 0, 1, 0, ""},
      {4, 0, true, 0, 0, 0, ""},
  };
  // OsName maps version, product type, architecture, the R2 flag and suite to a name; combinations
  // the table lacks, such as 4.0, give an empty text.
  for (const Case& c : cases)
    EXPECT_EQ(SystemInfo::OsName(c.major, c.minor, c.workstation, c.arch, c.r2, c.suite), c.name)
        << c.major << "." << c.minor;
  // 48 has a name; 7 gives an empty text.
  EXPECT_EQ(SystemInfo::EditionName(48), "Professional");
  EXPECT_EQ(SystemInfo::EditionName(7), "");
}

TEST(SystemClock, ShellParametersAreLocalTime) {
  // 123 ms past the second, expected as .12: hundredths, truncated.
  const int64_t ms = 1577836800123;
  __time64_t seconds = ms / 1000;
  std::tm t = {};
  // The expected text is built from the local time of the same seconds, so the test holds in any
  // time zone.
  _localtime64_s(&t, &seconds);
  char expected[64];
  std::strftime(expected, sizeof(expected), "/c date %Y-%m-%d&&time %H:%M:%S.12", &t);
  EXPECT_EQ(SystemClock::ShellParameters(ms), expected);
}

TEST(Processes, ListsThisProcessWithItsPath) {
  std::vector<ProcessRecord> list = DetectProcesses().ListProcesses();
  bool found = false;
  for (const ProcessRecord& p : list) {
    if (p.pid != GetCurrentProcessId()) continue;
    found = true;
    // The path is the full image path, so it contains this test's file name.
    EXPECT_NE(p.path.find("detect_measures_test.exe"), std::string::npos) << p.path;
    // A process's first listing shows 0 CPU.
    EXPECT_EQ(p.cpu, 0);
  }
  EXPECT_TRUE(found);
  // 512 of 1024 is 50 percent; a total of 0 gives 0 rather than a division by zero.
  EXPECT_EQ(DetectProcesses::MemoryPercent(512, 1024), 50);
  EXPECT_EQ(DetectProcesses::MemoryPercent(512, 0), 0);
}

// A logs archive that could not be written is not named to the host.
TEST(LoadHistory, NoArchiveNoArchivePath) {
  DetectReport report;
  // An empty zip_path gives an empty folder and name.
  nlohmann::json web = DetectReportForWebApp(report, 1);
  EXPECT_EQ(web["zip_path"], "");
  EXPECT_EQ(web["zip_name"], "");
  report.zip_path = "C:\\t\\toolshelper\\1.zip";
  web = DetectReportForWebApp(report, 1);
  // The path splits at the last backslash into folder and file name.
  EXPECT_EQ(web["zip_path"], "C:\\t\\toolshelper");
  EXPECT_EQ(web["zip_name"], "1.zip");
}
