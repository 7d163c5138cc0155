#include "Util/UseDeviceSQLiteWrapper.h"

#include <ctime>

#include "Util/SqlStatement.h"
#include "Util/StoreLock.h"

namespace zarn {
namespace {

bool CheckDevice(int device_type, const QDeviceInfo& device, std::string& text) {
  if (device.id.empty()) {
    text = "info guid is empty";
    return false;
  }
  if (!DeviceTypeName(device_type)) {
    text = "error param type";
    return false;
  }
  return true;
}

}  // namespace

UseDeviceSQLiteWrapper::UseDeviceSQLiteWrapper(const std::string& path) : StoreTable(path, kCreateSql) {}

UseDeviceSQLiteWrapper::~UseDeviceSQLiteWrapper() = default;

bool UseDeviceSQLiteWrapper::Upsert(int device_type, const QDeviceInfo& device, std::string& text) {
  StoreLock lock;
  if (!Usable(text) || !CheckDevice(device_type, device, text)) return false;
  const char* word = DeviceTypeName(device_type);

  SqlStatement find(Db(), "select * from UseDevice where type = ?;");
  find.BindText(1, word);
  int rc = find.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    text = find.Error();
    return false;
  }
  if (rc == SQLITE_DONE) return Insert(device_type, device, text);

  SqlStatement update(Db(), "update UseDevice set name = ?, guid = ?, updatetime = ? where type = ?;");
  update.BindText(1, device.name);
  update.BindText(2, device.id);
  update.BindInt64(3, static_cast<int64_t>(time(nullptr)));
  update.BindText(4, word);
  return RunWrite(update, text);
}

bool UseDeviceSQLiteWrapper::Insert(int device_type, const QDeviceInfo& device, std::string& text) {
  StoreLock lock;
  if (!Usable(text) || !CheckDevice(device_type, device, text)) return false;
  SqlStatement insert(Db(), "insert into UseDevice (guid, type, name, updatetime) VALUES (?, ?, ?, ?);");
  insert.BindText(1, device.id);
  insert.BindText(2, DeviceTypeName(device_type));
  insert.BindText(3, device.name);
  insert.BindInt64(4, static_cast<int64_t>(time(nullptr)));
  return RunWrite(insert, text);
}

}  // namespace zarn
