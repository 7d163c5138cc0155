// Name tables, waveIn candidate formats, the wall clock and the platform facts.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "audio-recorder/AudioCapture/AudioNameTables.h"
#include "audio-recorder/AudioCapture/GetPlatformInfo.h"

namespace zarn::audio {
namespace {

// Each table maps a code to its log text and falls back to an UNKNOWN-style text for anything
// else. DeviceStateName matches single state bits only, so 3 (two bits) and 0 both miss.
// FormFactorName's fallback differs from its own "Unknown" entry at 6.
TEST(AudioNames, TablesGiveTheLogTexts) {
  EXPECT_STREQ(DataFlowName(0), "eRender");
  EXPECT_STREQ(DataFlowName(1), "eCapture");
  EXPECT_STREQ(DataFlowName(2), "eAll");
  EXPECT_STREQ(DataFlowName(3), "UNKNOWN");

  EXPECT_STREQ(DeviceStateName(1), "DEVICE_STATE_ACTIVE");
  EXPECT_STREQ(DeviceStateName(8), "DEVICE_STATE_UNPLUGGED");
  EXPECT_STREQ(DeviceStateName(3), "UNKNOWN");  // two state bits
  EXPECT_STREQ(DeviceStateName(0), "UNKNOWN");

  EXPECT_STREQ(FormFactorName(4), "Microphone");
  EXPECT_STREQ(FormFactorName(7), "UnknownDigitalPassthrough");
  EXPECT_STREQ(FormFactorName(6), "Unknown");
  EXPECT_STREQ(FormFactorName(10), "UnknownFormFactor");
}

TEST(AudioNames, WaveCapsInBitOrder) {
  // 0x801 sets bits 0 and 11. Each set bit yields one entry, lowest bit first, so bit 0 gives the
  // 11.025 kHz mono 8-bit text and bit 11 the 44.1 kHz stereo 16-bit one.
  auto texts = WaveFormatCapsText(0x801);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "11.025 kHz, Mono,   8-bit ");
  EXPECT_EQ(texts[1], "44.1  kHz, Stereo, 16-bit");
  auto list = WaveFormatCapsList(0x801);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].sampleRate, 11025);
  EXPECT_EQ(list[0].channels, 1);
  EXPECT_EQ(list[0].bitsPerSample, 8);
  EXPECT_EQ(list[1].sampleRate, 44100);
  EXPECT_EQ(list[1].channels, 2);
  EXPECT_EQ(list[1].bitsPerSample, 16);

  // 0xFFFFF sets the twenty low bits and gets one entry for each, the last being 96 kHz. Bit 20
  // alone matches nothing and gives an empty list.
  EXPECT_EQ(WaveFormatCapsText(0xFFFFF).size(), 20u);
  EXPECT_EQ(WaveFormatCapsList(0xFFFFF).back().sampleRate, 96000);
  EXPECT_TRUE(WaveFormatCapsList(0x100000).empty());  // beyond the known bits
}

TEST(AudioNames, SystemTimeIsMillisecondsSince1970) {
  // std::time truncates to whole seconds, so this bound sits at or before the start of the call.
  // The extra 1000 ms on the upper bound covers the part of the last second that truncation drops.
  const int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
  const int64_t ms = GetSystemTimeMs();
  const int64_t after = static_cast<int64_t>(std::time(nullptr)) * 1000 + 1000;
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
}

// The key name carries the process id, so concurrent test processes under HKEY_CURRENT_USER get
// separate keys. 3803 is the only revision a Windows 10 case with revision 0 can pick up.
TEST(PlatformInfo, UpdateRevisionComesFromTheRegistryOnWindows10) {
  // A key of our own with a "UBR" value stands for the system's.
  const std::wstring path = L"Software\\zarn-test-ubr-" + std::to_wstring(GetCurrentProcessId());
  {
    UniqueRegKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), key.put()), ERROR_SUCCESS);
    const DWORD ubr = 3803;
    ASSERT_EQ(RegSetValueExW(key.get(), L"UBR", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ubr), sizeof(ubr)),
              ERROR_SUCCESS);
  }
  // This subkey is never created, so reading it fails and the revision must stay as given.
  const std::wstring missing = path + L"\\missing";
  const struct {
    const char* name;
    VersionNumbers in;
    const std::wstring* key;
    uint32_t revision;
  } cases[] = {
      {"10 with revision 0 takes the UBR", {10, 0, 19045, 0}, &path, 3803},
      {"10 with a revision keeps it", {10, 0, 19045, 7}, &path, 7},
      {"older versions keep theirs", {6, 1, 7601, 0}, &path, 0},
      {"no key: kernel32's numbers", {10, 0, 22631, 0}, &missing, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VersionNumbers v = c.in;
    // SubstituteUbr may change only the revision; major and build are checked unchanged in every
    // case.
    GetPlatformInfo::SubstituteUbr(&v, HKEY_CURRENT_USER, c.key->c_str());
    EXPECT_EQ(v.revision, c.revision);
    EXPECT_EQ(v.major, c.in.major);
    EXPECT_EQ(v.build, c.in.build);
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST(PlatformInfo, ReportsTheMachine) {
  GetPlatformInfo info;
  VersionNumbers v;
  info.GetOsVersion(&v);
  EXPECT_GE(v.major, 5u);  // kernel32's file version is readable

  const std::string text = info.GetWindowsVersion();
  EXPECT_EQ(text.rfind("Windows版本: ", 0), 0u) << text;
  EXPECT_NE(text.find("-bit)"), std::string::npos) << text;

  int cores = 0, logical = 0;
  info.CountProcessors(&cores, &logical);
  EXPECT_GE(cores, 1);
  EXPECT_GE(logical, cores);

  int total = 0, available = 0;
  const std::string memory = info.GetMemoryText(&total, &available);
  EXPECT_GT(total, 0);
  EXPECT_LE(available, total);
  EXPECT_NE(memory.find("MB, 剩余内存："), std::string::npos) << memory;

  int admin = -1;
  const std::string admin_text = info.IsRunAsAdmin(&admin);
  EXPECT_TRUE(admin == 0 || admin == 1);
  EXPECT_EQ(admin_text.rfind("是否以管理员权限运行: ", 0), 0u);

  nlohmann::json item = nlohmann::json::object();
  GetPlatformInfo::ProcessToJson(&item, ProcessInfo{L"\u5f55\u97f3.exe", 42});
  // nlohmann::json keeps object keys sorted, so ProcessId comes before ProcessName. The wide
  // process name appears in the dump as UTF-8 bytes.
  EXPECT_EQ(item.dump(), "{\"ProcessId\":42,\"ProcessName\":\"\xe5\xbd\x95\xe9\x9f\xb3.exe\"}");

  info.LogPlatformInfo();  // every fact, including the one-second CPU sample
}

}  // namespace
}  // namespace zarn::audio
