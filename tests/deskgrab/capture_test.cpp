// Real captures of a window with known pixels on this machine's screen
// (Xvfb under Wine): DirectDraw reads exact screen pixels here; DXGI
// duplication is not implemented by Wine and must be refused, not faked.
// Each case waits until the screen shows the window (PatternWindow), then
// captures once: the first wrong picture fails.
#include <windows.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/WinHandle.h"
#include "deskgrab/IDeskgrab.h"
#include "deskgrab/ddraw/deskgrab_ddraw.h"
#include "deskgrab/dxgi/deskgrab_dxgi.h"
#include "tests/deskgrab/PatternWindow.h"
#include "tests/deskgrab/TestPictures.h"
#include "tests/support/TestPaths.h"

using deskgrab::test::kSentinel;
using deskgrab::test::PatternWindow;
using deskgrab::test::PixelIn;
namespace ddraw_code = deskgrab_ddraw_result;
namespace dxgi_code = deskgrab_dxgi_result;

namespace {

constexpr int kX = 1150, kY = 920, kW = 64, kH = 48;

// Compares a captured picture of the pattern window with the pattern: output
// column c shows window column c + first_column; columns before `first_column`
// of the output must still hold the sentinel. Returns the first mismatch.
std::string Mismatch(const std::vector<uint8_t>& buf, int width, int height, bool bottom_up, int skip_columns) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t got = PixelIn(buf, width, x, bottom_up ? height - 1 - y : y);
      if (x < skip_columns) {
        if (got != kSentinel) return "column " + std::to_string(x) + " was written";
        continue;
      }
      uint32_t want = PatternWindow::Expected(x, y);
      if ((got & 0xFFFFFF) != want) {
        char text[96];
        std::snprintf(text, sizeof(text), "pixel (%d,%d): got %06X want %06X", x, y, got & 0xFFFFFFu, want);
        return text;
      }
    }
  }
  return "";
}

// One capture into a buffer filled with the sentinel; what is wrong with it.
std::string CaptureOnce(const std::function<int(std::vector<uint8_t>&)>& capture, int width, int height, bool bottom_up,
                        int skip_columns = 0) {
  auto buf = deskgrab::test::SentinelBuffer(static_cast<size_t>(width) * height * 4);
  int rc = capture(buf);
  if (rc != 0) return "capture returned " + std::to_string(rc);
  return Mismatch(buf, width, height, bottom_up, skip_columns);
}

class RealCapture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.ok()) << "the test window is not on the screen"; }
  PatternWindow window_{kX, kY, kW, kH};
};

}  // namespace

TEST_F(RealCapture, DirectDrawCapturesTheWindowInBothRowOrders) {
  deskgrab::deskgrab_ddraw grab;
  ASSERT_EQ(grab.Init(), 0);
  grab.SetWindowName(window_.title().c_str());
  for (bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    EXPECT_EQ(
        CaptureOnce(
            [&](std::vector<uint8_t>& b) { return grab.Capture(b.data(), static_cast<int>(b.size()), bottom_up); }, kW,
            kH, bottom_up),
        "");
  }
  auto small = deskgrab::test::SentinelBuffer(kW * kH * 4);
  EXPECT_EQ(grab.Capture(small.data(), kW * kH * 4 - 4, false), ddraw_code::kBufferTooSmall);
  EXPECT_TRUE(deskgrab::test::AllSentinel(small));
}

TEST_F(RealCapture, DirectDrawWindowPartlyOffTheScreen) {
  // 16 columns hang off the left edge: those output columns stay untouched.
  ASSERT_TRUE(window_.MoveTo(-16, kY));
  deskgrab::deskgrab_ddraw grab;
  ASSERT_EQ(grab.Init(), 0);
  grab.SetWindowName(window_.title().c_str());
  EXPECT_EQ(
      CaptureOnce([&](std::vector<uint8_t>& b) { return grab.Capture(b.data(), static_cast<int>(b.size()), false); },
                  kW, kH, false, 16),
      "");
}

TEST_F(RealCapture, DirectDrawMinimisedOrMissingWindowIsNothingToCapture) {
  deskgrab::deskgrab_ddraw grab;
  ASSERT_EQ(grab.Init(), 0);
  grab.SetWindowName(window_.title().c_str());
  ASSERT_TRUE(window_.Minimise());
  auto buf = deskgrab::test::SentinelBuffer(kW * kH * 4);
  EXPECT_EQ(grab.Capture(buf.data(), static_cast<int>(buf.size()), false), kDeskgrabOk);
  deskgrab::deskgrab_ddraw other;
  ASSERT_EQ(other.Init(), 0);
  other.SetWindowName("no window has this title 7f3a");
  EXPECT_EQ(other.Capture(buf.data(), static_cast<int>(buf.size()), false), kDeskgrabOk);
  EXPECT_TRUE(deskgrab::test::AllSentinel(buf));
}

TEST_F(RealCapture, DirectDrawCaptureRectOfTheWindowsPlace) {
  deskgrab::deskgrab_ddraw grab;
  auto buf = deskgrab::test::SentinelBuffer(kW * kH * 4);
  EXPECT_EQ(grab.CaptureRect(kX, kY, kX + kW, kY + kH, buf.data(), static_cast<int>(buf.size()), false),
            ddraw_code::kNotInitialised);
  ASSERT_EQ(grab.Init(), 0);
  EXPECT_EQ(grab.CaptureRect(kX, kY, kX + kW, kY + kH, buf.data(), 10, false), ddraw_code::kBufferTooSmall);
  EXPECT_EQ(CaptureOnce(
                [&](std::vector<uint8_t>& b) {
                  return grab.CaptureRect(kX, kY, kX + kW, kY + kH, b.data(), static_cast<int>(b.size()), true);
                },
                kW, kH, true),
            "");
}

TEST_F(RealCapture, DxgiIsRefusedHereWithoutPretending) {
  deskgrab::deskgrab_dxgi grab;
  int init = grab.Init();
  grab.SetWindowName(window_.title().c_str());
  if (init == 0) {
    // Where duplication works, the picture must be the window's.
    EXPECT_EQ(CaptureOnce(
                  [&](std::vector<uint8_t>& b) {
                    // Until the desktop has a picture: 0 with nothing written before.
                    int rc = kDeskgrabOk;
                    for (int i = 0; i < 40 && rc == kDeskgrabOk && deskgrab::test::AllSentinel(b); ++i, Sleep(25))
                      rc = grab.Capture(b.data(), static_cast<int>(b.size()), false);
                    return rc;
                  },
                  kW, kH, false),
              "");
    return;
  }
  EXPECT_EQ(init, dxgi_code::kNoOutput) << "a D3D11 device works under Xvfb; only duplication is missing";
  auto buf = deskgrab::test::SentinelBuffer(kW * kH * 4);
  EXPECT_EQ(grab.Capture(buf.data(), static_cast<int>(buf.size()), false), dxgi_code::kNotInitialised);
  EXPECT_TRUE(deskgrab::test::AllSentinel(buf));
}

namespace {

struct DriverRun {
  nlohmann::json result;
  std::vector<uint8_t> pixels;
  std::string error;
};

// Runs the driver program in its own process, as the recorder would load the
// library; with a probe, through a caller built by the Windows compiler.
DriverRun RunDriver(const std::string& library, const std::string& title, bool bottom_up,
                    const std::string& probe = "") {
  DriverRun run;
  std::wstring dir = zarn::test::MakeTempDir(L"deskgrab");
  std::wstring out = dir + L"pixels.bin";
  std::wstring log = dir + L"stdout.txt";
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  zarn::UniqueHandle stdout_file(
      CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!stdout_file) {
    run.error = "no stdout file";
    return run;
  }
  std::wstring cmd = L"\"" + zarn::test::BinDir() + L"deskgrab-driver.exe\" " +
                     (probe.empty() ? L"" : L"--msvc \"" + zarn::test::Widen(probe) + L"\" ") +
                     zarn::test::Widen(library) + L" \"" + zarn::test::Widen(title) + L"\" \"" + out + L"\"" +
                     (bottom_up ? L" bottom-up" : L"");
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = stdout_file.get();
  si.hStdError = stdout_file.get();
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    run.error = "driver did not start";
    return run;
  }
  zarn::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    run.error = "driver timed out";
    return run;
  }
  stdout_file.reset();
  std::string text = zarn::test::ReadFileBytes(log);
  std::string bytes = zarn::test::ReadFileBytes(out);
  run.pixels.assign(bytes.begin(), bytes.end());
  zarn::test::RemoveTree(dir);
  try {
    run.result = nlohmann::json::parse(text.substr(0, text.find('\n')));
  } catch (const std::exception&) {
    run.error = "driver printed: " + text;
  }
  return run;
}

}  // namespace

TEST_F(RealCapture, DriverLoadsEachLibraryByNameAndCaptures) {
  for (bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    DriverRun run = RunDriver("deskgrab_ddraw.dll", window_.title(), bottom_up);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.result.value("init", -100), 0) << run.result.dump();
    ASSERT_EQ(run.result.value("capture", -100), 0) << run.result.dump();
    ASSERT_EQ(run.result.value("width", 0), kW);
    ASSERT_EQ(run.result.value("height", 0), kH);
    ASSERT_EQ(run.pixels.size(), static_cast<size_t>(kW * kH * 4));
    EXPECT_EQ(Mismatch(run.pixels, kW, kH, bottom_up, 0), "");
  }

  DriverRun run = RunDriver("deskgrab_dxgi.dll", window_.title(), false);
  ASSERT_EQ(run.error, "");
  int init = run.result.value("init", -100);
  int capture = run.result.value("capture", -100);
  if (init == 0) {
    EXPECT_EQ(capture, 0);
    EXPECT_EQ(Mismatch(run.pixels, kW, kH, false, 0), "");
  } else {
    EXPECT_EQ(init, dxgi_code::kNoOutput) << run.result.dump();
    EXPECT_EQ(capture, dxgi_code::kNotInitialised) << run.result.dump();
    EXPECT_TRUE(deskgrab::test::AllSentinel(run.pixels));
  }
}

// An older recorder, built by the Windows compiler against the slot table,
// drives each library: Init, SetWindowName, Capture and Uninit by their slots,
// then destroys the object through slot 0.
TEST_F(RealCapture, ACallerBuiltByTheWindowsCompilerUsesTheSlots) {
  for (bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    DriverRun run = RunDriver("deskgrab_ddraw.dll", window_.title(), bottom_up, DESKGRAB_CALLER_PROBE);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.result.value("init", -100), 0) << run.result.dump();
    ASSERT_EQ(run.result.value("capture", -100), 0) << run.result.dump();
    ASSERT_EQ(run.pixels.size(), static_cast<size_t>(kW * kH * 4));
    EXPECT_EQ(Mismatch(run.pixels, kW, kH, bottom_up, 0), "");
  }

  DriverRun run = RunDriver("deskgrab_dxgi.dll", window_.title(), false, DESKGRAB_CALLER_PROBE);
  ASSERT_EQ(run.error, "");
  int init = run.result.value("init", -100);
  int capture = run.result.value("capture", -100);
  if (init == 0) {
    EXPECT_EQ(capture, 0);
    EXPECT_EQ(Mismatch(run.pixels, kW, kH, false, 0), "");
  } else {
    EXPECT_EQ(init, dxgi_code::kNoOutput) << run.result.dump();
    EXPECT_EQ(capture, dxgi_code::kNotInitialised) << run.result.dump();
    EXPECT_TRUE(deskgrab::test::AllSentinel(run.pixels));
  }
}
