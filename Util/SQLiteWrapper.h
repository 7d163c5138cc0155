#pragma once
// One connection to a local store database. Connections are shared: all
// wrappers of one path in the process use the same one (GetShared), and SQLite
// is built for serialised use of a connection from several threads. Every
// operation of the store classes runs under StoreLock.
#include <sqlite3.h>

#include <memory>
#include <string>

namespace zarn {

class SQLiteWrapper {
 public:
  // Opens the path (ANSI code page) unless it is empty.
  explicit SQLiteWrapper(const std::string& path);
  virtual ~SQLiteWrapper();
  SQLiteWrapper(const SQLiteWrapper&) = delete;
  SQLiteWrapper& operator=(const SQLiteWrapper&) = delete;

  // Read-write, created when missing. The handle is kept after a failure and closed by the destructor.
  bool Open(const std::string& path);

  // The process's connection for path; a connection that failed to open is replaced by a new attempt.
  static std::shared_ptr<SQLiteWrapper> GetShared(const std::string& path);

  bool IsOpen() const { return open_; }
  sqlite3* Handle() const { return db_; }

  // Runs SQL without parameters (table statements); on failure *error gets SQLite's message.
  bool Exec(const char* sql, std::string* error);

 private:
  sqlite3* db_ = nullptr;
  bool open_ = false;
};

}  // namespace zarn
