// Saving the chosen device into the local store under the host's temp folder,
// and the named event other programs watch for microphone and speaker choices.
#include <windows.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Util/StoreEvents.h"
#include "Util/WinHandle.h"
#include "VideoEngine/BaseVideoEngine.h"
#include "tests/support/TestPaths.h"

namespace {

// The store lives under "zarn-temp-dir", read once when the host link is made.
class TempDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = zarn::test::Narrow(zarn::test::MakeTempDir(L"usedevice"));
    SetEnvironmentVariableA("zarn-temp-dir", dir.c_str());
  }
  void TearDown() override { zarn::test::RemoveTree(zarn::test::Widen(dir)); }
  std::string dir;
};
TempDirEnvironment* const g_env =
    static_cast<TempDirEnvironment*>(::testing::AddGlobalTestEnvironment(new TempDirEnvironment));

std::vector<std::string> UseDeviceRows() {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  std::string path = g_env->dir + "dbFile\\localstore.db";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select type, name, guid from UseDevice order by type", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < 3; ++i) {
          const unsigned char* text = sqlite3_column_text(st, i);
          row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace

TEST(SaveUseDevice, StoresTheGuidPartAndSignalsAudioChoices) {
  zarn::StoreEvents::Instance();  // the program makes it before its entry point
  // Watched as another program would.
  zarn::UniqueHandle watcher(OpenEventA(SYNCHRONIZE, FALSE, "UseDeviceChangedEvent"));
  ASSERT_TRUE(watcher);
  WaitForSingleObject(watcher.get(), 0);  // start unsignalled

  struct Case {
    const char* what;
    const char* name;
    const char* id;
    int type;
    bool saved;
    const char* error;  // null: SQLite's own text
    bool signalled;
    std::vector<std::string> rows;  // the table afterwards
  } const cases[] = {
      {"camera, two parts: the second with its braces",
       "Cam",
       "{0.0.1}.{aaaa-1}",
       kDeviceCamera,
       true,
       "successfully",
       false,
       {"camera|Cam|{aaaa-1}"}},
      {"microphone, whole id",
       "Mic",
       "{mic-guid-2}",
       kDeviceMic,
       true,
       "successfully",
       true,
       {"camera|Cam|{aaaa-1}", "mic|Mic|{mic-guid-2}"}},
      {"speaker, cut at the first joint",
       "Spk",
       "{a}.{b}.{c}",
       kDeviceSpeaker,
       true,
       "successfully",
       true,
       {"camera|Cam|{aaaa-1}", "mic|Mic|{mic-guid-2}", "speaker|Spk|{b}.{c}"}},
      {"speaker replaces the earlier choice",
       "Spk2",
       "{a}.{spk-3}",
       kDeviceSpeaker,
       true,
       "successfully",
       true,
       {"camera|Cam|{aaaa-1}", "mic|Mic|{mic-guid-2}", "speaker|Spk2|{spk-3}"}},
      {"empty id",
       "None",
       "",
       kDeviceMic,
       false,
       "info guid is empty",
       false,
       {"camera|Cam|{aaaa-1}", "mic|Mic|{mic-guid-2}", "speaker|Spk2|{spk-3}"}},
      {"unknown type",
       "Odd",
       "{odd}",
       8,
       false,
       "error param type",
       false,
       {"camera|Cam|{aaaa-1}", "mic|Mic|{mic-guid-2}", "speaker|Spk2|{spk-3}"}},
      {"id already stored for another type",
       "Mic2",
       "{mic-guid-2}",
       kDeviceSpeaker,
       false,
       nullptr,
       false,
       {"camera|Cam|{aaaa-1}", "mic|Mic|{mic-guid-2}", "speaker|Spk2|{spk-3}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(zarn::SaveUseDevice(c.name, c.id, c.type, error), c.saved);
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(WaitForSingleObject(watcher.get(), 0), c.signalled ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(UseDeviceRows(), c.rows);
  }
}
