// Periodic picture settings: who may configure them and where the folders go.
#include <windows.h>

#include <gtest/gtest.h>

#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureRecord.h"
#include "tests/support/TestPaths.h"

using namespace zarn;

namespace {

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class PictureRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test::Narrow(test::MakeTempDir(L"pictures"));
    CRoomContext& room = CRoomContext::GetInstance();
    room.Clear();
    room.SetUserId("1001");
    room.SetRoomId("77");
    room.AddUser("1001", 1);  // the teacher's side saves pictures
  }
  void TearDown() override {
    CRoomContext::GetInstance().Clear();
    test::RemoveTree(test::Widen(base_));
  }
  std::string base_;
};

}  // namespace

TEST_F(PictureRecordTest, ConfiguresFoldersAndKeepsUnchangedSettings) {
  CPictureRecord saver(base_);
  saver.Configure("L1", 5000, "lesson\\a", "p-", CPictureRecord::kLocal | CPictureRecord::kRemote);
  CPictureRecord::Settings s = saver.settings();
  ASSERT_TRUE(s.running);
  EXPECT_EQ(s.pictureFolder, base_ + "lesson\\a\\");
  EXPECT_TRUE(IsFolder(base_ + "lesson\\a\\local"));
  EXPECT_TRUE(IsFolder(base_ + "lesson\\a\\remote"));

  Sleep(20);
  saver.Configure("L1", 5000, "elsewhere", "p-", 3);
  EXPECT_EQ(saver.settings().lastLocalSave, s.lastLocalSave) << "same settings: the saver goes on unchanged";
  EXPECT_EQ(saver.settings().pictureFolder, s.pictureFolder);
  saver.Configure("L1", 5000, "lesson\\a", "q-", 3);
  EXPECT_GT(saver.settings().lastLocalSave, s.lastLocalSave) << "a new prefix restarts the interval";

  saver.Stop(CPictureRecord::kRemote);
  EXPECT_EQ(saver.settings().sides, CPictureRecord::kLocal);
}

TEST_F(PictureRecordTest, IgnoresIncompleteOrForeignConfigurations) {
  struct Case {
    const char* name;
    std::string lesson;
    int interval;
    std::string dir;
    int sides;
  } cases[] = {{"no folder", "L", 100, "", 1}, {"no interval", "L", 0, "d", 1}, {"no sides", "L", 100, "d", 0},
               {"no lesson", "", 100, "d", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPictureRecord saver(base_);
    saver.Configure(c.lesson, c.interval, c.dir, "p", c.sides);
    EXPECT_FALSE(saver.settings().running);
  }
  CRoomContext::GetInstance().Clear();
  CRoomContext::GetInstance().SetUserId("1001");
  CRoomContext::GetInstance().SetRoomId("77");
  CRoomContext::GetInstance().AddUser("1001", 2);
  CPictureRecord student(base_);
  student.Configure("L", 100, "d", "p", 1);
  EXPECT_FALSE(student.settings().running) << "only the teacher's side saves pictures";
  EXPECT_FALSE(IsFolder(base_ + "d"));
}
