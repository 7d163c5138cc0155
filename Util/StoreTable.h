#pragma once
// Common part of the local store's table classes: the shared connection of the
// database path and whether the table statement succeeded on it.
#include <memory>
#include <string>

#include "Util/SQLiteWrapper.h"

namespace zarn {

class SqlStatement;

class StoreTable {
 public:
  virtual ~StoreTable();
  StoreTable(const StoreTable&) = delete;
  StoreTable& operator=(const StoreTable&) = delete;

  bool IsConnected() const { return db_ && db_->IsOpen(); }
  bool IsTableReady() const { return table_ready_; }
  // The shared connection (null for an empty path).
  const std::shared_ptr<SQLiteWrapper>& Connection() const { return db_; }

  static constexpr const char* kSuccess = "successfully";
  static constexpr const char* kNotReady = "connect table or create table file failed";

 protected:
  // Opens the shared connection of path (none for an empty path) and runs create_sql on it.
  StoreTable(const std::string& path, const char* create_sql);
  // Common entry check of every operation; on false *text says why.
  bool Usable(std::string& text) const;
  sqlite3* Db() const { return db_ ? db_->Handle() : nullptr; }
  // Runs a write statement to its end; text: "successfully" or SQLite's message.
  static bool RunWrite(SqlStatement& statement, std::string& text);

 private:
  std::shared_ptr<SQLiteWrapper> db_;
  bool table_ready_ = false;
};

}  // namespace zarn
