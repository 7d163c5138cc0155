#include "Util/SqlStatement.h"

#include <limits>

namespace zarn {

SqlStatement::SqlStatement(sqlite3* db, const char* sql) : db_(db) {
  prepare_rc_ = db ? sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) : SQLITE_MISUSE;
  if (prepare_rc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

void SqlStatement::BindText(int index, const std::string& value) {
  if (stmt_) sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void SqlStatement::BindInt64(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void SqlStatement::BindUInt64(int index, uint64_t value) {
  if (!stmt_) return;
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    sqlite3_bind_double(stmt_, index, static_cast<double>(value));
  else
    sqlite3_bind_int64(stmt_, index, static_cast<int64_t>(value));
}

int SqlStatement::Step() { return stmt_ ? sqlite3_step(stmt_) : prepare_rc_; }

bool SqlStatement::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

std::string SqlStatement::ColumnText(int column) const {
  const unsigned char* text = stmt_ ? sqlite3_column_text(stmt_, column) : nullptr;
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

int SqlStatement::ColumnInt(int column) const { return stmt_ ? sqlite3_column_int(stmt_, column) : 0; }

std::string SqlStatement::Error() const {
  if (!db_) return "no database connection";
  const char* msg = sqlite3_errmsg(db_);
  return msg ? msg : "unknown error";
}

}  // namespace zarn
