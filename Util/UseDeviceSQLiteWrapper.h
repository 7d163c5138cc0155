#pragma once
// The chosen device per device type: at most one row per type word.
#include <string>

#include "Util/QDeviceInfo.h"
#include "Util/StoreTable.h"

namespace zarn {

class UseDeviceSQLiteWrapper : public StoreTable {
 public:
  explicit UseDeviceSQLiteWrapper(const std::string& path);
  ~UseDeviceSQLiteWrapper() override;

  static constexpr const char* kCreateSql =
      "CREATE TABLE IF NOT EXISTS UseDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,"
      "name TEXT NOT NULL,updatetime INTEGER); ";

  // Stores the device as the chosen one of its type: replaces name, id and time
  // of the type's row, or adds the row. True only when the row was written;
  // text: "successfully" or why not (an id already stored for another type
  // fails on the table's key).
  bool Upsert(int device_type, const QDeviceInfo& device, std::string& text);
  // Adds a row for the type; used by Upsert.
  bool Insert(int device_type, const QDeviceInfo& device, std::string& text);
};

}  // namespace zarn
