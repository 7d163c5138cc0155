#pragma once
// Records the devices the user chose in the local store's ValidDevice table
// (the table the video call program reads its device lists from): new devices
// are inserted, known ones get their name and time refreshed. Values are bound,
// never pasted into the SQL: device names come from drivers. Names and ids are
// stored as the device tester lists them, in UTF-8, which is how the video
// call program reads them.
//
// One object per "selDevices" command, on the command engine's worker.
#include <string>

#include <nlohmann/json.hpp>

#include "Util/StoreTable.h"
#include "system-detect/detection_tool/DeviceRequest.h"

namespace zarn::detect {

class SetSelectDev : public StoreTable {
 public:
  static constexpr const char* kCreateSql =
      "create table IF NOT EXISTS ValidDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,"
      "name TEXT NOT NULL,updatetime INTEGER); ";

  // path in the ANSI code page.
  explicit SetSelectDev(const std::string& path);
  ~SetSelectDev() override;

  // data: an array of {"devtype", "index", "devname"}; applied in order up to the
  // first null element. False only when data is not an array.
  bool ApplyAll(const nlohmann::json& data);
  void ApplyOne(const nlohmann::json& element);
  bool SelectDevice(int device_type, const DeviceEntry& entry);
  // "speaker", "mic", "camera"; null for other types.
  static const char* TypeName(int device_type);

 private:
  bool Upsert(int device_type, const DeviceEntry& entry, std::string& text);
  bool InsertDevice(int device_type, const DeviceEntry& entry, std::string& text);
};

}  // namespace zarn::detect
