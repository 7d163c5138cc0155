// The local store: tables, results and texts of each operation, bound values,
// the shared connection and the lock across threads and processes.
#include <windows.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Util/DeviceSQLiteWrapper.h"
#include "Util/LogLine.h"
#include "Util/LogWriter.h"
#include "Util/StoreEvents.h"
#include "Util/StoreLock.h"
#include "Util/UseDeviceSQLiteWrapper.h"
#include "Util/VideoRecordWrapper.h"
#include "Util/WinHandle.h"
#include "tests/support/TestPaths.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Each test gets its own folder with localstore.db in it. Exec and Query open a raw sqlite3
// connection per call, apart from the wrappers, so they see the file as another program would.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(L"store");
    db_ = Narrow(dir_) + "localstore.db";
  }
  void TearDown() override { RemoveTree(dir_); }

  // Raw access, as another program would have it.
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT_EQ inside a void helper only returns from Exec; the test goes on.
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // sqlite3_free accepts null, so err is freed whether or not an error text was set.
    sqlite3_free(err);
    sqlite3_close(db);
  }
  // Joins each row's columns with '|' and writes SQL NULL as "NULL". A statement that fails to
  // prepare yields no rows instead of failing the test, and finalizing a null statement does
  // nothing.
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_open(db_.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          // sqlite3_column_text also gives integers in text form, which is how rows like
          // "a.mp4|0|10|10|..." come out.
          const unsigned char* t = sqlite3_column_text(st, i);
          row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  std::wstring dir_;
  std::string db_;
};

using Rows = std::vector<std::string>;

}  // namespace

TEST_F(StoreTest, ValidDeviceQueryReturnsTheNewestUpToTheCapacity) {
  { DeviceSQLiteWrapper create(db_); }
  // Ten mics with times 1000 to 1009 against a capacity of 8. The newest eight come back newest
  // first: got[0] is {m9} (1009), got[7] is {m2} (1002).
  for (int i = 0; i < 10; ++i)
    Exec("insert into ValidDevice values('{m" + std::to_string(i) + "}','mic','Mic " + std::to_string(i) + "'," +
         std::to_string(1000 + i) + ")");
  Exec("insert into ValidDevice values('{c}','camera','Cam',5)");

  DeviceSQLiteWrapper valid(db_);
  QDeviceInfo got[8];
  std::string text;
  int count = 8;
  ASSERT_TRUE(valid.QueryByType(kDeviceMic, got, count, text));
  EXPECT_EQ(text, "successfully");
  ASSERT_EQ(count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i].id, "{m" + std::to_string(9 - i) + "}");
    EXPECT_EQ(got[i].name, "Mic " + std::to_string(9 - i));
  }

  struct Case {
    int type;
    int capacity;
    bool ok;
    int count_after;
    const char* text;
  } cases[] = {
      {kDeviceCamera, 8, true, 1, "successfully"},
      {kDeviceSpeaker, 8, true, 0, "successfully"},
      {3, 8, false, 8, "error param type"},
      {kDeviceMic, 0, false, 0, "error param len"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // count is in and out: capacity in, rows found out. A bad type leaves it at 8 and a capacity
    // of 0 stays 0, both with a failure text.
    int n = c.capacity;
    EXPECT_EQ(valid.QueryByType(c.type, got, n, text), c.ok);
    EXPECT_EQ(n, c.count_after);
    EXPECT_EQ(text, c.text);
  }
}

// Each Upsert either inserts or replaces the single row of its type. An empty guid or an unknown
// type is refused before SQL runs. A guid held by another row fails with sqlite's own message and
// leaves the table unchanged.
TEST_F(StoreTest, UseDeviceKeepsOneRowPerTypeAndReportsEveryFailure) {
  UseDeviceSQLiteWrapper use(db_);
  struct Step {
    int type;
    QDeviceInfo device;
    bool ok;
    const char* text;
    Rows rows_after;  // type|guid|name
  } steps[] = {
      {kDeviceCamera, {"Cam A", "{a}"}, true, "successfully", {"camera|{a}|Cam A"}},
      {kDeviceCamera, {"Cam B", "{b}"}, true, "successfully", {"camera|{b}|Cam B"}},
      {kDeviceMic, {"Mic", "{m}"}, true, "successfully", {"camera|{b}|Cam B", "mic|{m}|Mic"}},
      {kDeviceSpeaker, {"Spk", ""}, false, "info guid is empty", {"camera|{b}|Cam B", "mic|{m}|Mic"}},
      {3, {"Odd", "{o}"}, false, "error param type", {"camera|{b}|Cam B", "mic|{m}|Mic"}},
      // The id is the table's key: the camera's id cannot become the speaker's too.
      {kDeviceSpeaker,
       {"Spk", "{b}"},
       false,
       "UNIQUE constraint failed: UseDevice.guid",
       {"camera|{b}|Cam B", "mic|{m}|Mic"}},
      // Same for an update of an existing row.
      {kDeviceMic,
       {"Mic 2", "{b}"},
       false,
       "UNIQUE constraint failed: UseDevice.guid",
       {"camera|{b}|Cam B", "mic|{m}|Mic"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.device.name);
    std::string text;
    EXPECT_EQ(use.Upsert(s.type, s.device, text), s.ok);
    EXPECT_EQ(text, s.text);
    EXPECT_EQ(Query("select type, guid, name from UseDevice order by type"), s.rows_after);
  }
  // After all steps both rows carry an integer updatetime above 1600000000.
  Rows times = Query("select typeof(updatetime), updatetime > 1600000000 from UseDevice");
  EXPECT_EQ(times, (Rows{"integer|1", "integer|1"}));
}

TEST_F(StoreTest, ValuesWithQuotesAreStoredAsTheyAreAndNeverRunAsSql) {
  const std::string evil[] = {"O'Brien \"USB\" mic", "x'); DROP TABLE UseDevice; --", "\" OR \"1\"=\"1"};
  UseDeviceSQLiteWrapper use(db_);
  VideoRecordWrapper clips(db_);
  std::string text;
  ASSERT_TRUE(use.Upsert(kDeviceMic, {evil[0], evil[1]}, text)) << text;
  // Each evil string goes into a different column than it was in the Upsert, to show values land
  // where they are bound.
  ASSERT_TRUE(clips.Insert(evil[2], evil[0], evil[1], 1, 2, true, 3, text)) << text;
  // A lesson id that is also a column name must count that lesson, not compare two columns.
  ASSERT_TRUE(clips.Insert("file", "rodi", "C:\\f.mp4", 1, 2, false, 3, text)) << text;

  EXPECT_EQ(Query("select guid, name from UseDevice"), Rows{evil[1] + "|" + evil[0]});
  EXPECT_EQ(Query("select file, lessonId, engine from VideoRecord where isAiTrigger = 1"),
            Rows{evil[1] + "|" + evil[2] + "|" + evil[0]});
  // The counts match lessonId against the bound value, so each matches exactly one row. The
  // quote-laden string at 800 matches none, instead of turning the condition true.
  EXPECT_EQ(clips.CountByLesson(evil[2], text), 1);
  EXPECT_EQ(clips.CountByLesson("file", text), 1);
  EXPECT_EQ(clips.CountAiTriggeredByLesson("file", text), 0);
  EXPECT_EQ(clips.CountByLesson("x\" OR \"1\"=\"1", text), 0);
}

TEST_F(StoreTest, VideoRecordInsertAndCounts) {
  VideoRecordWrapper clips(db_);
  struct Case {
    const char* lesson;
    const char* file;
    uint64_t start, stop;
    bool ai;
    bool ok;
    // Cases run in order against one table: the fourth reuses "a.mp4", which the second stored, so
    // it hits the UNIQUE constraint on file.
    const char* text;
  } cases[] = {
      {"L1", "a.mp4", 10, 9, false, false, "error param stopTime is before startTime"},
      {"L1", "a.mp4", 10, 10, false, true, "successfully"},
      {"L1", "b.mp4", 10, 20, true, true, "successfully"},
      {"L1", "a.mp4", 30, 40, false, false, "UNIQUE constraint failed: VideoRecord.file"},
      {"", "c.mp4", 1, 2, false, false, "error param lessonId or file is empty"},
      {"L2", "", 1, 2, false, false, "error param lessonId or file is empty"},
      {"L2", "big.mp4", 1, 18446744073709551615ULL, false, true, "successfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lesson) + " " + c.file);
    std::string text;
    EXPECT_EQ(clips.Insert(c.lesson, "rodi", c.file, c.start, c.stop, c.ai, 1700000000000ULL, text), c.ok);
    EXPECT_EQ(text, c.text);
  }
  // New rows start with isUploaded 0, and updateTime is the value passed to Insert.
  EXPECT_EQ(Query("select file, isAiTrigger, startTime, stopTime, isUploaded, updateTime from VideoRecord "
                  "where lessonId = 'L1' order by file"),
            (Rows{"a.mp4|0|10|10|0|1700000000000", "b.mp4|1|10|20|0|1700000000000"}));

  std::string text;
  EXPECT_EQ(clips.CountByLesson("L1", text), 2);
  EXPECT_EQ(clips.CountAiTriggeredByLesson("L1", text), 1);
  EXPECT_EQ(clips.CountByLesson("none", text), 0);
  EXPECT_EQ(text, "successfully");
  // A count that failed is 0, never a negative number the host would read as 4294967295.
  EXPECT_EQ(clips.CountByLesson("", text), 0);
  EXPECT_EQ(text, "error param lessonId is empty");
  EXPECT_EQ(clips.CountAiTriggeredByLesson("", text), 0);
  EXPECT_EQ(text, "error param lessonId is empty");
}

TEST_F(StoreTest, WithoutADatabaseEveryOperationFails) {
  // An empty path and a path inside a missing folder both leave every wrapper unconnected.
  const std::string paths[] = {"", Narrow(dir_) + "no\\such\\folder\\localstore.db"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    DeviceSQLiteWrapper valid(path);
    UseDeviceSQLiteWrapper use(path);
    VideoRecordWrapper clips(path);
    EXPECT_FALSE(valid.IsConnected());
    std::string text;
    QDeviceInfo got[1];
    int n = 1;
    EXPECT_FALSE(valid.QueryByType(kDeviceMic, got, n, text));
    EXPECT_EQ(text, "connect table or create table file failed");
    // text is cleared before each call, so each expectation shows that call wrote the failure text
    // itself.
    text.clear();
    EXPECT_FALSE(use.Upsert(kDeviceMic, {"m", "{m}"}, text));
    EXPECT_EQ(text, "connect table or create table file failed");
    text.clear();
    EXPECT_FALSE(clips.Insert("L", "rodi", "f", 1, 2, false, 3, text));
    EXPECT_EQ(text, "connect table or create table file failed");
    text.clear();
    EXPECT_EQ(clips.CountByLesson("L", text), 0);
    EXPECT_EQ(text, "connect table or create table file failed");
  }
}

TEST_F(StoreTest, WrappersOfOnePathShareOneConnection) {
  VideoRecordWrapper a(db_);
  UseDeviceSQLiteWrapper b(db_);
  VideoRecordWrapper other(Narrow(dir_) + "other.db");
  ASSERT_TRUE(a.IsConnected());
  // Wrappers opened on one path share one connection object, a different path gets its own, and an
  // empty path gets none.
  EXPECT_EQ(a.Connection().get(), b.Connection().get());
  EXPECT_NE(a.Connection().get(), other.Connection().get());
  EXPECT_EQ(VideoRecordWrapper("").Connection(), nullptr);
}

TEST_F(StoreTest, TheLockIsANamedMutexThatHoldsOffOtherHolders) {
  { VideoRecordWrapper warm(db_); }
  UniqueHandle mutex(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, StoreLock::kMutexName));
  ASSERT_TRUE(mutex) << "the store lock is not a named kernel object";
  // Owning the mutex from the test thread should hold off the writer thread's Insert until
  // ReleaseMutex below. ReleaseMutex must come from this same thread.
  ASSERT_EQ(WaitForSingleObject(mutex.get(), 5000), WAIT_OBJECT_0);  // as another program would

  std::atomic<bool> done{false};
  std::thread writer([&] {
    VideoRecordWrapper clips(db_);
    std::string text;
    clips.Insert("L", "rodi", "held.mp4", 1, 2, false, 3, text);
    done = true;
  });
  // The Insert must not finish in this 300 ms while the lock is held elsewhere.
  Sleep(300);
  EXPECT_FALSE(done) << "a store operation ran while another holder had the lock";
  ReleaseMutex(mutex.get());
  writer.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(Query("select file from VideoRecord"), Rows{"held.mp4"});
}

// 3 processes and 6 threads each add 60 clips of lesson "L", 540 in all. The file names ("procP-i"
// and "tT-i") never repeat, so any failure or missing row points at the locking.
TEST_F(StoreTest, ThreadsAndProcessesWritingAndLoggingAtOnceLoseNothing) {
  std::string log = Narrow(dir_) + "store.log";
  ASSERT_TRUE(LogInit(log, 6, kLogSinkFile));
  constexpr int kThreads = 6, kRows = 60, kProcesses = 3;

  std::vector<PROCESS_INFORMATION> children;
  for (int p = 0; p < kProcesses; ++p) {
    std::wstring exe = BinDir() + L"util_store_child.exe";
    std::wstring cmd =
        L"\"" + exe + L"\" insert \"" + Widen(db_) + L"\" proc" + std::to_wstring(p) + L" " + std::to_wstring(kRows);
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    children.push_back(pi);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        std::string text;
        VideoRecordWrapper clips(db_);
        // i % 2 alternates the AI-trigger flag between rows.
        if (!clips.Insert("L", "rodi", "t" + std::to_string(t) + "-" + std::to_string(i), 1, 2, i % 2, 3, text))
          ++failures;
        UseDeviceSQLiteWrapper use(db_);
        // Every Upsert is for the mic type, so each one replaces the single mic row. That row
        // swaps between the threads' guids and never clashes on the unique guid.
        if (!use.Upsert(kDeviceMic, {"mic", "{mic-" + std::to_string(t) + "}"}, text)) ++failures;
        ZARN_LOG(6) << "store t=" << t << " i=" << i;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& pi : children) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    // A child exits 0 only if all of its inserts succeeded.
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  EXPECT_EQ(failures, 0);
  std::string text;
  EXPECT_EQ(VideoRecordWrapper(db_).CountByLesson("L", text), (kThreads + kProcesses) * kRows) << text;
  EXPECT_EQ(Query("select count(*) from UseDevice"), Rows{"1"});

  ASSERT_TRUE(CLogWriter::GetInstance().Flush(10000));
  std::string bytes = ReadFileBytes(Widen(log));
  size_t lines = 0;
  // Counts occurrences, one per logged line: 6 threads × 60 = 360.
  for (size_t at = 0; (at = bytes.find("store t=", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kRows));
}

// Opens each event by name, as another program would. It checks that the event starts unsignalled,
// becomes visible as set, and behaves as auto-reset (UseDeviceChanged) or manual-reset (the two
// feature events).
TEST(StoreEvents, NamedEventsAreVisibleToOtherPrograms) {
  StoreEvents& events = StoreEvents::Instance();
  struct Case {
    const char* name;
    HANDLE mine;
    bool manual;
  } cases[] = {
      {"UseDeviceChangedEvent", events.UseDeviceChanged(), false},
      {"UseMicChangedFeature", events.UseMicChangedFeature(), true},
      {"UseSpeakerChangedFeature", events.UseSpeakerChangedFeature(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueHandle theirs(OpenEventA(SYNCHRONIZE, FALSE, c.name));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(WaitForSingleObject(theirs.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // created unsignalled
    SetEvent(c.mine);
    EXPECT_EQ(WaitForSingleObject(theirs.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Auto reset: one wait consumed it; manual reset: it stays set.
    EXPECT_EQ(WaitForSingleObject(theirs.get(), 0), c.manual ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
    // Returns the manual-reset events to unsignalled. The auto-reset one was already cleared by
    // the wait.
    ResetEvent(c.mine);
  }
}
