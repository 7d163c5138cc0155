// Writes and reads the local store from its own process, for the cross-process
// lock test and for checks of the file with the Linux sqlite3 tool.
//   util_store_child insert <db> <tag> <n>   n clips "<tag>-<i>" of lesson "L"
//   util_store_child fill <db>               the rows store_check.sh expects
//   util_store_child query <db> <type>       valid devices of the type, "name|id" per line
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Util/DeviceSQLiteWrapper.h"
#include "Util/UseDeviceSQLiteWrapper.h"
#include "Util/VideoRecordWrapper.h"

using namespace zarn;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1], db = argv[2], text;
  if (mode == "insert" && argc >= 5) {
    int n = atoi(argv[4]);
    bool ok = true;
    for (int i = 0; i < n; ++i) {
      VideoRecordWrapper clips(db);
      ok &= clips.Insert("L", "rodi", std::string(argv[3]) + "-" + std::to_string(i), 1, 2, false, 3, text);
    }
    return ok ? 0 : 1;
  }
  if (mode == "fill") {
    bool ok = true;
    UseDeviceSQLiteWrapper use(db);
    ok &= use.Upsert(kDeviceCamera, {"Cam 'A'", "{cam-1}"}, text);
    ok &= use.Upsert(kDeviceCamera, {"Cam \"B\"", "{cam-2}"}, text);  // replaces the camera row
    ok &= use.Upsert(kDeviceMic, {"Mic'); DROP TABLE UseDevice; --", "{mic-1}"}, text);
    VideoRecordWrapper clips(db);
    ok &= clips.Insert("les'son\"1", "zego", "C:\\rec\\a'1.mp4", 1000, 2000, true, 1700000000123ULL, text);
    ok &= clips.Insert("file", "rodi", "C:\\rec\\b.mp4", 5, 5, false, 6, text);
    DeviceSQLiteWrapper valid(db);  // creates the table the detection program fills
    ok &= valid.IsTableReady();
    if (!ok) fprintf(stderr, "fill failed: %s\n", text.c_str());
    return ok ? 0 : 1;
  }
  if (mode == "query" && argc >= 4) {
    DeviceSQLiteWrapper valid(db);
    QDeviceInfo devices[8];
    int count = 8;
    if (!valid.QueryByType(atoi(argv[3]), devices, count, text)) {
      fprintf(stderr, "%s\n", text.c_str());
      return 1;
    }
    for (int i = 0; i < count; ++i) printf("%s|%s\n", devices[i].name.c_str(), devices[i].id.c_str());
    return 0;
  }
  return 2;
}
