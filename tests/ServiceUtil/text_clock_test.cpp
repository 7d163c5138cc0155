// Text conversions, the date stamp and the clocks.
#include <windows.h>

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/TextConvert.h"

using namespace zarn;

TEST(TextConvert, ConvertsBetweenAnsiUtf8AndWide) {
  ASSERT_EQ(GetACP(), 1252u);  // the tests' code page: the bytes below are Western European
  struct Case {
    std::string ansi, utf8;
  } cases[] = {{"plain", "plain"}, {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUtf8String(c.ansi), c.utf8);
    EXPECT_EQ(AnsiToUtf8Ptr(c.ansi.c_str()), c.utf8);
    EXPECT_EQ(Utf8ToAnsiString(c.utf8), c.ansi);
    EXPECT_EQ(Utf8ToAnsiPtr(c.utf8.c_str()), c.ansi);
  }
  // What the code page cannot show is replaced the way the system does it.
  EXPECT_EQ(Utf8ToAnsiString("\xD1\x82 x"), "? x");
  EXPECT_EQ(Utf8ToWide("\xD1\x82"), L"\x0442");
  EXPECT_EQ(WideToUtf8(L"\x0442"), "\xD1\x82");
  EXPECT_EQ(AnsiToUtf8Ptr(nullptr), "");
}

TEST(TextConvert, AllocatingConversionsAreTerminated) {
  auto w = MultiByteToWideAlloc(CP_UTF8, "ab\xC3\xA9");
  ASSERT_TRUE(w);
  EXPECT_STREQ(w.get(), L"ab\x00E9");
  auto n = WideToMultiByteAlloc(CP_UTF8, L"ab\x00E9");
  ASSERT_TRUE(n);
  EXPECT_STREQ(n.get(), "ab\xC3\xA9");
  EXPECT_FALSE(MultiByteToWideAlloc(CP_UTF8, nullptr));
  EXPECT_FALSE(WideToMultiByteAlloc(CP_UTF8, nullptr));
}

TEST(Clock, DateStampIsTheLocalDate) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char expected[16];
  std::snprintf(expected, sizeof(expected), "%d%02d%02d", st.wYear, st.wMonth, st.wDay);
  EXPECT_EQ(GetDateString(), expected);
}

// Each test runs in a process of its own, so this one sees the clocks before InitTickTimer.
TEST(Clock, TickCountUntilInitThenThePerformanceCounter) {
  DWORD before = GetTickCount();
  uint32_t ms = GetTickMs();
  double s = GetTickSeconds();
  DWORD after = GetTickCount();
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_GE(s, before * 0.001 - 1e-9);
  EXPECT_LE(s, after * 0.001 + 1e-9);

  ASSERT_TRUE(InitTickTimer());
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  double counter_s = static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
  EXPECT_NEAR(GetTickSeconds(), counter_s, 0.05);
  EXPECT_NEAR(static_cast<double>(GetTickMs()), std::fmod(counter_s * 1000.0, 4294967296.0), 50.0);
}
