/*
 * Reads valid-device rows of one type from the store into a caller's array, holding the store lock
 * for the whole query.
 */
#include "Util/DeviceSQLiteWrapper.h"

#include "Util/SqlStatement.h"
#include "Util/StoreLock.h"

namespace zarn {

DeviceSQLiteWrapper::DeviceSQLiteWrapper(const std::string& path) : StoreTable(path, kCreateSql) {}

DeviceSQLiteWrapper::~DeviceSQLiteWrapper() = default;

bool DeviceSQLiteWrapper::QueryByType(int device_type, QDeviceInfo* records, int& count, std::string& text) {
  StoreLock lock;
  if (!Usable(text)) return false;
  const char* word = DeviceTypeName(device_type);
  // A null word from DeviceTypeName is treated as an unknown type.
  if (!word) {
    text = "error param type";
    return false;
  }
  if (count <= 0 || !records) {
    text = "error param len";
    return false;
  }
  SqlStatement query(Db(), "select guid, name from ValidDevice where type = ? ORDER BY updatetime desc");
  query.BindText(1, word);
  int filled = 0;
  int rc = SQLITE_DONE;
  // Stops at capacity without reading further rows: with count 3 and five matching rows, three are
  // filled and the call succeeds.
  while (filled < count && (rc = query.Step()) == SQLITE_ROW) {
    records[filled].id = query.ColumnText(0);
    records[filled].name = query.ColumnText(1);
    ++filled;
  }
  // Only when the loop ended before the array was full does rc tell why; anything but SQLITE_DONE
  // is a step error.
  if (filled < count && rc != SQLITE_DONE) {
    text = query.Error();
    return false;
  }
  count = filled;
  text = kSuccess;
  return true;
}

}  // namespace zarn
