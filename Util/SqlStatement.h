#pragma once
// One prepared SQLite statement. Values are always bound, never pasted into the
// SQL text: device names, ids, lesson ids and paths come from drivers, SDKs and
// the host.
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace zarn {

class SqlStatement {
 public:
  SqlStatement(sqlite3* db, const char* sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Parameters are numbered from 1.
  void BindText(int index, const std::string& value);
  void BindInt64(int index, int64_t value);
  // Values beyond the signed range are stored as a real, as a literal of that size would be.
  void BindUInt64(int index, uint64_t value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Runs to the end; true when it finished without error.
  bool Run();

  std::string ColumnText(int column) const;
  int ColumnInt(int column) const;

  // The connection's message for the last failure ("not an error" when none).
  std::string Error() const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int prepare_rc_ = SQLITE_OK;
};

}  // namespace zarn
