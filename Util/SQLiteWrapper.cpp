#include "Util/SQLiteWrapper.h"

#include <map>

#include "ServiceUtil/TextConvert.h"
#include "Util/StoreLock.h"

namespace zarn {
namespace {

using ConnectionMap = std::map<std::string, std::shared_ptr<SQLiteWrapper>>;

ConnectionMap& Connections() {
  static ConnectionMap connections;
  return connections;
}

// Another program (the detection program) may be writing the same file.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SQLiteWrapper::SQLiteWrapper(const std::string& path) {
  if (!path.empty()) open_ = Open(path);
}

SQLiteWrapper::~SQLiteWrapper() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  open_ = false;
}

bool SQLiteWrapper::Open(const std::string& path) {
  if (db_) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  std::string utf8 = AnsiToUtf8String(path);
  if (utf8.empty()) return false;
  int rc =
      sqlite3_open_v2(utf8.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return false;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  return true;
}

std::shared_ptr<SQLiteWrapper> SQLiteWrapper::GetShared(const std::string& path) {
  StoreLock lock;
  std::shared_ptr<SQLiteWrapper>& slot = Connections()[path];
  if (!slot || !slot->IsOpen()) slot = std::make_shared<SQLiteWrapper>(path);
  return slot;
}

bool SQLiteWrapper::Exec(const char* sql, std::string* error) {
  if (!open_) {
    if (error) *error = "database is not open";
    return false;
  }
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK && error) *error = msg ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return rc == SQLITE_OK;
}

}  // namespace zarn
