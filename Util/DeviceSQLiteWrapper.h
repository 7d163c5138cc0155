#pragma once
// The valid-device table that the detection program fills; the engines read
// their device lists from it.
#include <string>

#include "Util/QDeviceInfo.h"
#include "Util/StoreTable.h"

namespace zarn {

class DeviceSQLiteWrapper : public StoreTable {
 public:
  explicit DeviceSQLiteWrapper(const std::string& path);
  ~DeviceSQLiteWrapper() override;

  static constexpr const char* kCreateSql =
      "CREATE TABLE IF NOT EXISTS ValidDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,"
      "name TEXT NOT NULL,updatetime INTEGER); ";

  // Fills records[0..count) with the devices of the type, most recently updated
  // first; count is the capacity on entry and the number filled on success.
  // text: "successfully" or why it failed ("error param type", "error param len",
  // not ready, SQLite's message); false and count left as it was on failure.
  bool QueryByType(int device_type, QDeviceInfo* records, int& count, std::string& text);
};

}  // namespace zarn
