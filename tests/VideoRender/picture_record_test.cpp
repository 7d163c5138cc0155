// Periodic picture settings: who may configure them and where the folders go.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Messages/PictureRecordAck.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/PictureRecord.h"
#include "tests/VideoRender/GdiplusSession.h"
#include "tests/support/TestPaths.h"

using namespace zarn;

namespace {

// Registers a global gtest environment, so its setup runs before the first test and its teardown
// after the last; the constant exists only so the call runs during static initialisation.
const auto* const kGdiplus = ::testing::AddGlobalTestEnvironment(new zarn::test::GdiplusSession);

// True only for an existing directory. The INVALID_FILE_ATTRIBUTES test comes first because that
// value also has the directory bit set.
bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class PictureRecordTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temp base folder and a cleared room whose own user 1001 is present with
  // type 1. The saver's decisions depend on this room: a later test shows that type 2 stops it.
  void SetUp() override {
    base_ = test::Narrow(test::MakeTempDir(L"pictures"));
    CRoomContext& room = CRoomContext::GetInstance();
    room.Clear();
    room.SetUserId("1001");
    room.SetRoomId("77");
    room.AddUser("1001", 1);  // the teacher's side saves pictures
  }
  // Clearing the singleton room keeps one test's users out of the next. Removing the temp tree
  // takes away everything the saver wrote.
  void TearDown() override {
    CRoomContext::GetInstance().Clear();
    test::RemoveTree(test::Widen(base_));
  }
  // Paths are built by appending names without a separator, as in base_ + "lesson\\a\\", so the
  // expected values assume this ends in a backslash.
  std::string base_;
};

}  // namespace

TEST_F(PictureRecordTest, ConfiguresFoldersAndKeepsUnchangedSettings) {
  CPictureRecord saver(base_);
  // Both sides are requested, so a local and a remote subfolder must appear under the picture
  // folder. The folder itself is reported with a trailing backslash.
  saver.Configure("L1", 5000, "lesson\\a", "p-", CPictureRecord::kLocal | CPictureRecord::kRemote);
  CPictureRecord::Settings s = saver.settings();
  ASSERT_TRUE(s.running);
  EXPECT_EQ(s.pictureFolder, base_ + "lesson\\a\\");
  EXPECT_TRUE(IsFolder(base_ + "lesson\\a\\local"));
  EXPECT_TRUE(IsFolder(base_ + "lesson\\a\\remote"));

  // Waits so that a restarted interval gets a later lastLocalSave than the first configuration;
  // without it, the greater-than check below could see equal values.
  Sleep(20);
  // Sides given as 3 count as the same as kLocal | kRemote, and a changed folder alone does not
  // reconfigure: neither the timestamp nor the folder may move.
  saver.Configure("L1", 5000, "elsewhere", "p-", 3);
  EXPECT_EQ(saver.settings().lastLocalSave, s.lastLocalSave) << "same settings: the saver goes on unchanged";
  EXPECT_EQ(saver.settings().pictureFolder, s.pictureFolder);
  // Only the prefix differs from the first configuration, and that alone restarts the interval.
  saver.Configure("L1", 5000, "lesson\\a", "q-", 3);
  EXPECT_GT(saver.settings().lastLocalSave, s.lastLocalSave) << "a new prefix restarts the interval";

  // Stop takes a side mask and clears only those bits, so the local side keeps running.
  saver.Stop(CPictureRecord::kRemote);
  EXPECT_EQ(saver.settings().sides, CPictureRecord::kLocal);
}

TEST_F(PictureRecordTest, IgnoresIncompleteOrForeignConfigurations) {
  // Each case leaves one required value empty or zero while the others are valid.
  struct Case {
    const char* name;
    std::string lesson;
    int interval;
    std::string dir;
    int sides;
  } cases[] = {{"no folder", "L", 100, "", 1},
               {"no interval", "L", 0, "d", 1},
               {"no sides", "L", 100, "d", 0},
               {"no lesson", "", 100, "d", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh saver per case, so an earlier accepted configuration cannot hide a rejection.
    CPictureRecord saver(base_);
    saver.Configure(c.lesson, c.interval, c.dir, "p", c.sides);
    EXPECT_FALSE(saver.settings().running);
  }
  // The room is rebuilt with the own user at type 2 instead of 1. A complete configuration must
  // then be refused before any folder is created.
  CRoomContext::GetInstance().Clear();
  CRoomContext::GetInstance().SetUserId("1001");
  CRoomContext::GetInstance().SetRoomId("77");
  CRoomContext::GetInstance().AddUser("1001", 2);
  CPictureRecord student(base_);
  student.Configure("L", 100, "d", "p", 1);
  EXPECT_FALSE(student.settings().running) << "only the teacher's side saves pictures";
  EXPECT_FALSE(IsFolder(base_ + "d"));
}

namespace {

// The fields of one PictureRecordAck, copied by the ack sink under the test's mutex.
struct Saved {
  std::string file, userId, lessonId, engine;
  bool isFeman;
};

// Frames of both users at about 50 fps until `done` holds; false when it does
// not within a minute.
bool FeedUntil(CPictureRecord& saver, const std::function<bool()>& done) {
  // Two 32x24 pictures at 24 bits sized with the row stride. A row is 32 * 3 = 96 bytes, already a
  // multiple of 4, so there is no padding and stepping by 3 touches only pixels.
  std::vector<uint8_t> teacher(DibStride(32, 24) * 24), student(DibStride(32, 24) * 24);
  // The condition i + 2 < size keeps the last of the three writes inside the buffer.
  for (size_t i = 0; i + 2 < teacher.size(); i += 3) {
    teacher[i + 2] = 220;  // red (B,G,R)
    student[i] = 220;      // blue
  }
  // The deadline is checked before each round of frames, so a `done` that never holds fails the
  // test instead of hanging it.
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    // User 1001 is the room's own user and is treated as the local side; 2002 is the remote side.
    saver.PushFrame(32, 24, 24, teacher.data(), "1001");
    saver.PushFrame(32, 24, 24, student.data(), "2002");
    // One frame per user every 20 ms, about 50 per second.
    Sleep(20);
  }
  return true;
}

}  // namespace

TEST_F(PictureRecordTest, SavesBothSidesAtTheIntervalAndReportsEachFile) {
  // The student's type and sex feed the remote file names: sex false is expected as "f" in the
  // name and as isFeman true.
  RoomUserInfo student;
  student.id = "2002";
  student.type = 2;
  student.sex = false;
  CRoomContext::GetInstance().SetUsers({student});
  std::mutex lock;
  std::vector<Saved> saved;
  // Counts acks for user 1001 when is_local is true, or for every other user when false. It locks
  // because the sink may be appending at the same time.
  auto count = [&](bool is_local) {
    std::lock_guard<std::mutex> l(lock);
    return std::count_if(saved.begin(), saved.end(), [&](const Saved& s) { return (s.userId == "1001") == is_local; });
  };
  // Taken before the saver exists, so fed_ms overstates the feeding time; that only loosens the
  // upper bound checked below.
  const ULONGLONG start = GetTickCount64();
  uint64_t fed_ms = 0;
  {
    // Leaving this block destroys the saver before `saved` is read below without the lock.
    CPictureRecord saver(base_);
    saver.SetEngineName("rodi");
    saver.SetAckSink([&](PictureRecordAck& ack) {
      std::lock_guard<std::mutex> l(lock);
      saved.push_back({ack.file, ack.userId, ack.lessonId, ack.engine, ack.isFeman});
    });
    saver.Configure("L1", 300, "pics", "p-", CPictureRecord::kLocal | CPictureRecord::kRemote);
    // Feeds until at least three pictures of each side have been reported.
    ASSERT_TRUE(FeedUntil(saver, [&] { return count(true) >= 3 && count(false) >= 3; }));
    fed_ms = GetTickCount64() - start;
  }
  int local = 0, remote = 0;
  for (const Saved& s : saved) {
    SCOPED_TRACE(s.file);
    bool is_local = s.userId == "1001";
    (is_local ? local : remote)++;
    // The doubled backslash is expected because the picture folder already ends in one; each file
    // path must start with exactly this folder.
    std::string folder = base_ + "pics\\" + (is_local ? "\\local\\" : "\\remote\\");
    ASSERT_EQ(s.file.compare(0, folder.size(), folder), 0);
    std::string name = s.file.substr(folder.size());
    // Names start with the prefix, t or r for the side, the engine name, the lesson id, the user
    // id and m or f; whatever follows up to ".jpg" is not checked.
    std::string expected = is_local ? "p-t-rodi-L1-1001-m-" : "p-r-rodi-L1-2002-f-";
    EXPECT_EQ(name.compare(0, expected.size(), expected), 0) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
    EXPECT_EQ(s.isFeman, !is_local);
    EXPECT_EQ(s.lessonId, "L1");
    EXPECT_EQ(s.engine, "rodi");
    // The file decodes to the side's colour.
    int w = 0, h = 0;
    std::shared_ptr<uint8_t[]> pixels;
    uint32_t capacity = 0;
    // The saved JPEG is decoded back to 24 bits and its centre pixel, row 12 and column 16, is
    // compared with a tolerance of 24 for compression loss.
    ASSERT_TRUE(ReadPictureFilePixels(s.file, &w, &h, pixels, &capacity, 24, false));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    const uint8_t* p = pixels.get() + DibStride(32, 24) * 12 + 16 * 3;
    EXPECT_NEAR(p[2], is_local ? 220 : 0, 24);
    EXPECT_NEAR(p[0], is_local ? 0 : 220, 24);
  }
  // At most one picture of a side per 300 ms of feeding.
  EXPECT_GE(local, 3);
  // For example, 2000 ms of feeding with a 300 ms interval allows at most 6 pictures per side.
  EXPECT_LE(local, static_cast<int>(fed_ms / 300));
  EXPECT_GE(remote, 3);
  EXPECT_LE(remote, static_cast<int>(fed_ms / 300));
}

TEST_F(PictureRecordTest, ReportsOnlyPicturesThatWereSaved) {
  // The remote user 2002 joins with type 2.
  CRoomContext::GetInstance().AddUser("2002", 2);
  std::atomic<int> local{0}, remote{0};
  {
    CPictureRecord saver(base_);
    saver.SetAckSink([&](PictureRecordAck& ack) { (ack.userId == "1001" ? local : remote)++; });
    // An empty file prefix is accepted.
    saver.Configure("L1", 200, "pics", "", CPictureRecord::kLocal | CPictureRecord::kRemote);
    // The remote folder cannot take files.
    ASSERT_TRUE(RemoveDirectoryA((base_ + "pics\\remote").c_str()));
    ASSERT_TRUE(test::WriteFileBytes(test::Widen(base_ + "pics\\remote"), "not a folder"));
    // Pictures are saved in the order they were taken: by the second local
    // report the first remote picture was tried.
    ASSERT_TRUE(FeedUntil(saver, [&] { return local >= 2; }));
  }
  // A failed write must produce no ack at all.
  EXPECT_EQ(remote, 0) << "no report for a picture that was not written";
}

TEST_F(PictureRecordTest, NamesFromTheHostStayInsideThePictureFolder) {
  struct Case {
    const char* dir;
    bool accepted;
  } cases[] = {{"..\\outside", false},
               {"a\\..\\..\\b", false},
               {"C:\\elsewhere", false},
               {"a\\..\\b", true},
               {"lesson/7", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    CPictureRecord saver(base_);
    // A folder is accepted only when it stays inside the base folder: a leading "..", a path
    // climbing above base after resolving "..", and an absolute drive path are refused, while
    // forward slashes are allowed.
    saver.Configure("L1", 100, c.dir, "p", 1);
    EXPECT_EQ(saver.settings().running, c.accepted);
  }
  // A prefix and a lesson id with path pieces only make a file name.
  std::atomic<int> acks{0};
  std::string file;
  {
    CPictureRecord saver(base_);
    saver.SetAckSink([&](PictureRecordAck& ack) {
      // Only the first ack's file is kept; acks++ == 0 holds just once.
      if (acks++ == 0) file = ack.file;
    });
    // Both the lesson id and the prefix carry "..\\" pieces, yet the resulting file must contain
    // none and must lie directly in the local folder.
    saver.Configure("..\\..\\L", 100, "pics", "..\\..\\x", 1);
    ASSERT_TRUE(FeedUntil(saver, [&] { return acks >= 1; }));
  }
  EXPECT_EQ(file.find("..\\"), std::string::npos) << file;
  EXPECT_EQ(file.compare(0, (base_ + "pics\\\\local\\").size(), base_ + "pics\\\\local\\"), 0) << file;
}
