// The worker-thread object and the path helper of the program folders.
#include <windows.h>

#include <atomic>

#include <gtest/gtest.h>

#include "Util/AppFolders.h"
#include "Util/IThread.h"
#include "tests/ServiceUtil/LinkTestSupport.h"

using namespace zarn;
using zarn::test::WaitUntil;

namespace {

// State shared by a test and its callback. runs counts starts, and running is 1 only while a
// callback is inside. com starts at E_FAIL so that a probe which never ran can be seen.
struct Counter {
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  IThread* self = nullptr;
  DWORD sleep_ms = 0;
  DWORD wait_ms = 0;  // the callback sleeps on its own object this long
  std::atomic<DWORD> waited{0};
  HRESULT com = E_FAIL;
};

void CALLBACK Count(UINT_PTR data) {
  auto* c = reinterpret_cast<Counter*>(data);
  ++c->running;
  ++c->runs;
  if (c->sleep_ms) Sleep(c->sleep_ms);
  if (c->wait_ms) {
    ULONGLONG t = GetTickCount64();
    c->self->Wait(c->wait_ms);
    c->waited = static_cast<DWORD>(GetTickCount64() - t);
  }
  --c->running;
}

// Other adds 100, so a second Start that had replaced Count would show up in runs.
void CALLBACK Other(UINT_PTR data) { reinterpret_cast<Counter*>(data)->runs += 100; }

void CALLBACK ProbeCom(UINT_PTR data) {
  auto* c = reinterpret_cast<Counter*>(data);
  c->com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(c->com)) CoUninitialize();
  ++c->runs;
}

}  // namespace

TEST(IThread, RunsOncePerWakeAndASecondStartChangesNothing) {
  Counter c;
  IThread t;
  t.Start(&Count, reinterpret_cast<UINT_PTR>(&c));
  // This second Start must be ignored: only Count runs, so each wake adds 1 to runs and never 100.
  t.Start(&Other, reinterpret_cast<UINT_PTR>(&c));
  Sleep(50);
  EXPECT_EQ(c.runs, 0);  // infinite interval: nothing runs before a wake
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return c.runs == 2; }));
  Sleep(50);
  EXPECT_EQ(c.runs, 2);
}

TEST(IThread, WakesDuringARunAddUpToOneMoreRun) {
  Counter c;
  c.sleep_ms = 200;
  IThread t;
  t.Start(&Count, reinterpret_cast<UINT_PTR>(&c));
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return c.running == 1; }));
  // These two wakes come during one 200 ms run and must merge into a single further run, giving
  // two runs in all.
  t.Wake();
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return c.runs == 2 && c.running == 0; }));
  Sleep(300);
  EXPECT_EQ(c.runs, 2);
}

TEST(IThread, DestroyingEndsAWaitingCallbackAtOnce) {
  Counter c;
  c.wait_ms = 10000;
  auto t = std::make_unique<IThread>();
  c.self = t.get();
  t->Start(&Count, reinterpret_cast<UINT_PTR>(&c));
  t->Wake();
  ASSERT_TRUE(WaitUntil([&] { return c.running == 1; }));
  Sleep(50);
  ULONGLONG start = GetTickCount64();
  // The callback is inside a 10 s Wait on its own object. Destroying the object must end that wait
  // within 2 s and let the callback return.
  t.reset();
  EXPECT_LT(GetTickCount64() - start, 2000u);
  EXPECT_EQ(c.running, 0);
  EXPECT_EQ(c.runs, 1);  // stopping does not run the callback again
}

TEST(IThread, StopWithoutStartAndIntervals) {
  {
    IThread idle;
    idle.Stop();
    EXPECT_TRUE(idle.stopping());
    EXPECT_FALSE(idle.started());
  }  // returns at once: there is no thread
  Counter c;
  IThread periodic;
  // With a 20 ms interval the callback runs on its own, with no Wake.
  periodic.SetInterval(20);
  periodic.Start(&Count, reinterpret_cast<UINT_PTR>(&c));
  ASSERT_TRUE(WaitUntil([&] { return c.runs >= 3; }, 3000));
  periodic.Stop();
  // The first pause lets a run already under way finish. After Stop, runs must not change.
  Sleep(100);
  int after = c.runs;
  Sleep(100);
  EXPECT_EQ(c.runs, after);
}

TEST(IThread, ComApartmentOnlyWhenAsked) {
  struct Case {
    bool init_com;
    HRESULT expect;
  } cases[] = {{false, S_OK}, {true, S_FALSE}};  // S_FALSE: this thread already had one
  for (const Case& k : cases) {
    Counter c;
    // With init_com the worker thread enters an apartment itself, so the probe's own
    // CoInitializeEx finds one already there.
    IThread t(k.init_com);
    t.Start(&ProbeCom, reinterpret_cast<UINT_PTR>(&c));
    t.Wake();
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
    EXPECT_EQ(c.com, k.expect) << k.init_com;
  }
}

TEST(AppFolders, DirOfPathKeepsDriveAndFolder) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {{"C:\\plugins\\face\\face.dll", "C:\\plugins\\face\\"},
               {"face.dll", ""},
               {"C:face.dll", "C:"},
               {"\\\\server\\share\\face.dll", "\\\\server\\share\\"},
               {"D:\\dir\\", "D:\\dir\\"}};
  // GetDirOfPath keeps the path up to its last backslash, or up to the drive colon when there is
  // no backslash. A bare name gives an empty text, and a path ending in a backslash comes back
  // whole.
  for (const Case& c : cases) EXPECT_EQ(GetDirOfPath(c.path), c.dir) << c.path;
}
