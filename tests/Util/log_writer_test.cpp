// The log writer: line header, levels, rotations, shutdown and many threads at once.
#include <windows.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceUtil/LinkLog.h"
#include "Util/LogLine.h"
#include "Util/LogWriter.h"
#include "Util/LogWriterLinkSink.h"
#include "tests/support/TestPaths.h"

using zarn::CLogWriter;
using zarn::test::MakeTempDir;
using zarn::test::Narrow;
using zarn::test::ReadFileBytes;
using zarn::test::Widen;

namespace {

class LogWriterTest : public ::testing::Test {
 protected:
  // Each test gets a new temporary folder. Read and Exists join dir_ and the bare file name by
  // plain concatenation, the same way the tests build the paths they hand to the writer.
  void SetUp() override { dir_ = Narrow(MakeTempDir(L"log")); }
  void TearDown() override { zarn::test::RemoveTree(Widen(dir_)); }
  std::string Read(const std::string& name) { return ReadFileBytes(Widen(dir_ + name)); }
  // GetFileAttributesA also succeeds for a folder, and any failure counts as "absent".
  bool Exists(const std::string& name) { return GetFileAttributesA((dir_ + name).c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::string dir_;
};

// Splits on '\n' only, so every line keeps the '\r' of its CR LF. That is why the expected texts
// below end in "\r". A last line without '\n' is still returned, and empty input gives no lines.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

TEST_F(LogWriterTest, WritesHeaderAndFiltersByLevel) {
  ASSERT_TRUE(zarn::LogInit(dir_ + "video-win-", 6, zarn::kLogSinkFile));
  // Levels 0 to 9 go in at threshold 6. Levels 0 to 6 come out in order, so lines[level] below is
  // the line of that level.
  for (int level = 0; level <= 9; ++level) ZARN_LOG(level) << "level " << level;
  // Lines are written from the writer's queue, so the file is read only after Flush reports the
  // queue emptied within 5000 ms.
  ASSERT_TRUE(CLogWriter::GetInstance().Flush(5000));

  std::string bytes = Read("video-win-");
  // Text mode: every line ends in CR LF.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));
  std::vector<std::string> lines = Lines(bytes);
  // Indexed by level. Level 0 has no name of its own and shows as five question marks; shorter
  // names are padded to five characters.
  const char* names[] = {"?????", "FATAL", "CRIT ", "ERROR", "WARN ", "NOTIC", "INFO "};
  ASSERT_EQ(lines.size(), 7u) << bytes;  // levels 7, 8 and 9 leave no trace at threshold 6

  char tid[16];
  // The header shows the thread id left-aligned in five columns, so thread 1234 appears as "1234
  // ".
  snprintf(tid, sizeof tid, "%-5u", static_cast<unsigned>(GetCurrentThreadId()));
  for (int level = 0; level <= 6; ++level) {
    SCOPED_TRACE(level);
    // The '?' of the level-0 name is escaped to match literally. The source position is the file
    // name cut to eight characters ("log_writ"), then ':' and the line number right-aligned in
    // four columns.
    std::regex header(R"(^\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \[)" +
                      std::regex_replace(names[level], std::regex(R"(\?)"), R"(\?)") + R"(\] \[)" + std::string(tid) +
                      R"(\] \[log_writ:[ \d]{4}\] level )" + std::to_string(level) + "\r$");
    EXPECT_TRUE(std::regex_match(lines[level], header)) << lines[level];
  }
}

TEST_F(LogWriterTest, ThresholdOfANewWriterLetsOnlyFatalThrough) {
  CLogWriter writer;
  // A writer that was never given a threshold by init passes only levels 0 and 1.
  EXPECT_TRUE(writer.Passes(0));
  EXPECT_TRUE(writer.Passes(1));
  EXPECT_FALSE(writer.Passes(2));
}

TEST(LogSourcePos, CutsAndPadsTheFileName) {
  struct Case {
    const char* file;
    int line;
    const char* expected;
  } cases[] = {
      {"..\\apps\\MainWindow", 7, "MainWind:   7"},
      {"C:\\src\\abc.cpp", 12, "abc     :  12"},
      {"/work/zarn/Util/LogWriter.cpp", 100, "LogWrite: 100"},
      {"x.h", 12345, "x       :12345"},
      {"D:noext", 1, "noext   :   1"},
  };
  // Worked cases: the name after the last '\', '/' or ':' is cut at its first '.' and then to
  // eight characters ("MainWindow" gives "MainWind"), and padded with spaces when shorter. The
  // line number is right-aligned in four columns but never cut: 12345 takes five.
  for (const auto& c : cases) EXPECT_EQ(CLogWriter::FormatSourcePos(c.file, c.line), c.expected) << c.file;
}

TEST_F(LogWriterTest, PrintfFormWritesLongTextWhole) {
  ASSERT_TRUE(zarn::LogInit(dir_ + "p", 6, zarn::kLogSinkFile));
  std::string big(5000, 'x');
  // The last character differs from the rest, so a line cut anywhere before 5000 characters would
  // fail the find below.
  big[4999] = 'E';
  ZARN_LOGF(6, "big %s|%d", big.c_str(), 42);
  ZARN_LOGF(7, "filtered %s", "out");
  ASSERT_TRUE(CLogWriter::GetInstance().Flush(5000));
  std::vector<std::string> lines = Lines(Read("p"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("big " + big + "|42\r"), std::string::npos);
}

// The old file holds "before" when rotate runs. Move renames it to the new name; Copy leaves it
// and starts the new file with its content; Delete removes it; Keep leaves it and starts the new
// file empty.
TEST_F(LogWriterTest, RotationAppliesItsFileOperationInQueueOrder) {
  struct Case {
    int op;
    bool old_exists;
    const char* old_content;
    const char* new_content;
  } cases[] = {
      {zarn::kLogMove, false, "", "before\r\nafter\r\n"},
      {zarn::kLogCopy, true, "before\r\n", "before\r\nafter\r\n"},
      {zarn::kLogDelete, false, "", "after\r\n"},
      {zarn::kLogKeep, true, "before\r\n", "after\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    std::string old_name = "old" + std::to_string(c.op), new_name = "new" + std::to_string(c.op);
    // A fresh writer per case, not the process-wide instance, so each case starts from its own
    // file.
    CLogWriter writer;
    writer.init(dir_ + old_name, 6, zarn::kLogSinkFile);
    writer.push("before\n");
    writer.rotate(dir_ + new_name, c.op);
    writer.push("after\n");  // no Flush in between: the order of the queue decides
    writer.shutdown();
    EXPECT_EQ(Exists(old_name), c.old_exists);
    if (c.old_exists) {
      EXPECT_EQ(Read(old_name), c.old_content);
    }
    EXPECT_EQ(Read(new_name), c.new_content);
  }
}

TEST_F(LogWriterTest, RotationToTheSamePathInOtherCaseDoesNothing) {
  CLogWriter writer;
  writer.init(dir_ + "video-win-", 6, zarn::kLogSinkFile);
  writer.push("one\n");
  // A target that differs from the current path only in letter case names the same file on
  // Windows. Neither delete nor switch happens, and both lines stay in the one file.
  writer.rotate(dir_ + "VIDEO-WIN-", zarn::kLogDelete);
  writer.push("two\n");
  writer.shutdown();
  EXPECT_EQ(Read("video-win-"), "one\r\ntwo\r\n");
}

TEST_F(LogWriterTest, SecondMoveFindsNothingAndContinuesInANewFile) {
  CLogWriter writer;
  writer.init(dir_ + "video-win-", 6, zarn::kLogSinkFile);
  writer.push("a\n");
  writer.rotate(dir_ + "first", zarn::kLogMove);
  writer.push("b\n");
  // The second Move does not carry "first" along: "first" keeps a and b, and c starts "second" on
  // its own.
  writer.rotate(dir_ + "second", zarn::kLogMove);
  writer.push("c\n");
  writer.shutdown();
  EXPECT_FALSE(Exists("video-win-"));
  EXPECT_EQ(Read("first"), "a\r\nb\r\n");
  EXPECT_EQ(Read("second"), "c\r\n");
}

TEST_F(LogWriterTest, ShutdownWritesEveryQueuedLineThenDropsLaterOnes) {
  CLogWriter writer;
  writer.init(dir_ + "s", 6, zarn::kLogSinkFile);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&writer, t] {
      // 4 threads × 5000 lines = 20000 lines are queued before shutdown.
      for (int i = 0; i < 5000; ++i) writer.push("t" + std::to_string(t) + " " + std::to_string(i) + "\n");
    });
  }
  for (auto& th : threads) th.join();
  writer.shutdown();  // right away: most lines are still queued
  // Pushed after shutdown; this line must not appear in the file.
  writer.push("late\n");
  std::vector<std::string> lines = Lines(Read("s"));
  EXPECT_EQ(lines.size(), 20000u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "late\r"), 0);
}

TEST_F(LogWriterTest, ManyThreadsLoseNoLineAndKeepTheirOrder) {
  ASSERT_TRUE(zarn::LogInit(dir_ + "mt", 6, zarn::kLogSinkFile));
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) ZARN_LOG(6) << "t=" << t << " i=" << i;
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(CLogWriter::GetInstance().Flush(10000));

  // operator[] starts each thread's entry at 0, so each thread's first line must carry i=0. Each
  // following line must carry the previous i plus one, which catches loss, duplication and
  // reordering within a thread.
  std::map<int, int> next;
  std::regex body(R"(t=(\d+) i=(\d+)\r$)");
  int total = 0;
  for (const std::string& line : Lines(Read("mt"))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, body)) << line;
    int t = std::stoi(m[1]), i = std::stoi(m[2]);
    EXPECT_EQ(next[t], i) << "thread " << t;
    next[t] = i + 1;
    ++total;
  }
  // Every line had to match the body pattern, so this total also rules out stray lines.
  EXPECT_EQ(total, kThreads * kLines);
}

TEST_F(LogWriterTest, HostLinkLinesArriveThroughTheSink) {
  ASSERT_TRUE(zarn::LogInit(dir_ + "link", 6, zarn::kLogSinkFile));
  zarn::LogWriterLinkSink sink;
  // From here on, link log lines go through this sink into the writer's file.
  zarn::SetLinkLogSink(&sink);
  ZARN_LINK_LOG(zarn::LogLevel::Warn, "pipe busy, retry " << 3);
  // A line below the threshold is not even built (the link serialises every message for one).
  int built = 0;
  // ++built is inside the message, so built staying 0 shows the message was never evaluated.
  ZARN_LINK_LOG(zarn::LogLevel::Debug, "SendData: below the threshold " << ++built);
  EXPECT_EQ(built, 0);
  // The sink follows the writer's threshold 6: Debug is held back, Info passes.
  EXPECT_FALSE(sink.Enabled(zarn::LogLevel::Debug));
  EXPECT_TRUE(sink.Enabled(zarn::LogLevel::Info));
  const char* nothing = nullptr;
  // A null C string writes nothing, and the text after it still appears.
  ZARN_LOG(6) << "null text [" << nothing << "] and the rest " << 7;
  // The sink is a local object whose address the link was given, so it is unset before it goes out
  // of scope.
  zarn::SetLinkLogSink(nullptr);
  ASSERT_TRUE(CLogWriter::GetInstance().Flush(5000));
  std::vector<std::string> lines = Lines(Read("link"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("null text [] and the rest 7\r"), std::string::npos) << lines[1];
  // A looser header pattern than in the first test: the thread id is digits followed by padding
  // spaces.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(^\d\d/\d\d [\d:.]{12} \[WARN \] \[\d+ *\] \[log_writ:[ \d]{4}\] pipe busy, retry 3\r$)")))
      << lines[0];
}
