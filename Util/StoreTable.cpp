#include "Util/StoreTable.h"

#include "Util/SqlStatement.h"
#include "Util/StoreLock.h"

namespace zarn {

StoreTable::StoreTable(const std::string& path, const char* create_sql) {
  if (path.empty()) return;
  StoreLock lock;
  db_ = SQLiteWrapper::GetShared(path);
  if (db_->IsOpen()) table_ready_ = db_->Exec(create_sql, nullptr);
}

StoreTable::~StoreTable() {
  // The shared reference is released under the lock: the last one closes the connection.
  StoreLock lock;
  db_.reset();
}

bool StoreTable::RunWrite(SqlStatement& statement, std::string& text) {
  if (!statement.Run()) {
    text = statement.Error();
    return false;
  }
  text = kSuccess;
  return true;
}

bool StoreTable::Usable(std::string& text) const {
  if (!IsConnected() || !table_ready_) {
    text = kNotReady;
    return false;
  }
  return true;
}

}  // namespace zarn
