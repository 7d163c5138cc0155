/*
 * Stores the devices chosen in a selDevices command. ApplyAll walks the request array. ApplyOne
 * reads the type and index of each element and looks the device up in the device list. Upsert,
 * under the store lock, refreshes the row of a known guid or inserts a new row with the type's
 * name.
 */
#include "system-detect/detection_tool/SetSelectDev.h"

#include <ctime>

#include "Util/SqlStatement.h"
#include "Util/StoreLock.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {
namespace {

// Integers as the request gives them: booleans as 0/1, fractions cut off.
bool ReadInt(const nlohmann::json& element, const char* key, int& value) {
  auto it = element.find(key);
  if (it == element.end()) return false;
  // true is read as 1 and false as 0; strings and other types fail.
  if (it->is_boolean())
    value = it->get<bool>() ? 1 : 0;
  else if (it->is_number_integer())
    value = it->get<int>();
  else if (it->is_number_float())
    value = static_cast<int>(it->get<double>());
  else
    return false;
  return true;
}

}  // namespace

SetSelectDev::SetSelectDev(const std::string& path) : StoreTable(path, kCreateSql) {}

SetSelectDev::~SetSelectDev() = default;

const char* SetSelectDev::TypeName(int device_type) {
  switch (device_type) {
    case kSpeaker: return "speaker";
    case kMicrophone: return "mic";
    case kCamera: return "camera";
    default: return nullptr;
  }
}

bool SetSelectDev::ApplyAll(const nlohmann::json& data) {
  if (!data.is_array()) return false;
  for (const nlohmann::json& element : data) {
    // A null element ends the list. Non-objects and incomplete elements are skipped, and a failed
    // element does not change the true result.
    if (element.is_null()) break;
    ApplyOne(element);
  }
  return true;
}

void SetSelectDev::ApplyOne(const nlohmann::json& element) {
  if (!element.is_object()) return;
  int type = 0, index = 0;
  // "devname" must be present, but the name stored is the one from the device list, not the
  // request's.
  if (!ReadInt(element, "devtype", type) || !ReadInt(element, "index", index) || !element.contains("devname")) return;
  // For a speaker this also makes it the playback device of later microphone tests.
  DeviceEntry entry = DetectServices::Devices().FindDevice(type, index);
  SelectDevice(type, entry);
}

bool SetSelectDev::SelectDevice(int device_type, const DeviceEntry& entry) {
  std::string text;
  bool ok = Upsert(device_type, entry, text);
  if (!ok) ZLOG(Info) << "sqlite update error " << text;
  return ok;
}

bool SetSelectDev::Upsert(int device_type, const DeviceEntry& entry, std::string& text) {
  // The lock is held from the lookup through the write.
  StoreLock lock;
  if (!Usable(text)) return false;
  if (entry.id.empty()) {
    text = "info guid is empty";
    return false;
  }
  SqlStatement query(Db(), "select guid from ValidDevice where guid = ?");
  query.BindText(1, entry.id);
  int rc = query.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    text = query.Error();
    return false;
  }
  // A row means the guid is known and gets updated; done means it is new and gets inserted.
  if (rc == SQLITE_DONE) return InsertDevice(device_type, entry, text);
  // A known device keeps its type; its name and time are refreshed.
  SqlStatement update(Db(), "update ValidDevice set name = ?, updatetime = ? where guid = ?");
  update.BindText(1, entry.name);
  update.BindInt64(2, static_cast<int64_t>(time(nullptr)));
  update.BindText(3, entry.id);
  return RunWrite(update, text);
}

bool SetSelectDev::InsertDevice(int device_type, const DeviceEntry& entry, std::string& text) {
  const char* type = TypeName(device_type);
  // An unknown device type is refused without setting text.
  if (entry.id.empty() || !type) return false;
  SqlStatement insert(Db(), "insert into ValidDevice (guid, type, name, updatetime) VALUES (?, ?, ?, ?)");
  insert.BindText(1, entry.id);
  insert.BindText(2, type);
  insert.BindText(3, entry.name);
  insert.BindInt64(4, static_cast<int64_t>(time(nullptr)));
  return RunWrite(insert, text);
}

}  // namespace zarn::detect
