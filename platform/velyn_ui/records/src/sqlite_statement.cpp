/*
 * Thin wrappers over the SQLite C API that the room code builds on: error texts, a one-shot exec,
 * a Statement owning one prepared statement, and a Transaction that begins IMMEDIATE and rolls
 * back on destruction unless committed. A Statement whose prepare failed holds a null handle. Text
 * and blob binds copy their bytes, so the caller's buffer may go away after binding. Error texts
 * are read from the connection, so they must be taken before a later call replaces its message.
 */
#include "velyn_ui/records/sqlite_statement.h"

#include <sqlite3.h>

#include <utility>

#include "velyn/storage_fault.h"

namespace velyn_ui::persist {

// A null connection means none could be allocated, hence the fixed text.
velyn::Error sqlite_error(sqlite3* db, std::string_view step) {
  return velyn::Error(std::string(step) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// The low byte is the primary code: SQLITE_IOERR_NOMEM falls under SQLITE_IOERR and reads as out
// of memory, other I/O errors as a disk error.
std::string sqlite_fault_text(sqlite3* db) {
  if (!db) return "out of memory";
  const int code = sqlite3_extended_errcode(db);
  switch (code & 0xff) {
    case SQLITE_FULL: return velyn::kDiskFullText;
    case SQLITE_IOERR: return code == SQLITE_IOERR_NOMEM ? "out of memory" : "disk error";
    case SQLITE_READONLY: return "read-only disk";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "the room is locked by another program";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "the room file is damaged";
    case SQLITE_NOMEM: return "out of memory";
    case SQLITE_CANTOPEN: return "the room file cannot be opened";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "no permission to write";
    default: return sqlite3_errstr(code);
  }
}

velyn::Result<void> sqlite_exec(sqlite3* db, const char* sql, std::string_view step) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(sqlite_error(db, step));
  return {};
}

Statement::Statement(sqlite3* db, const char* sql) {
  // On failure the handle is finalized and nulled, so the destructor and moves see null.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement& Statement::bind(int i, std::string_view text) {
  sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int i, std::int64_t value) {
  sqlite3_bind_int64(stmt_, i, value);
  return *this;
}

Statement& Statement::bind(int i, std::span<const std::uint8_t> blob) {
  sqlite3_bind_blob(stmt_, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  return *this;
}

int Statement::step() { return sqlite3_step(stmt_); }

// Keeps the compiled statement; clearing bindings stops a reuse from picking up the previous
// values.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// A NULL column and empty text both give an empty string.
std::string Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::span<const std::uint8_t> Statement::blob(int col) const {
  // The pointer first, then the size: asking for the size first could make
  // SQLite convert the value and move it.
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// IMMEDIATE takes the write lock at once, waiting up to the busy timeout, rather than at the first
// write inside the transaction.
Transaction::Transaction(sqlite3* db) : db_(db) {
  open_ = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

velyn::Result<void> Transaction::commit(std::string_view step) {
  // Cleared first: after a failed commit this method rolls back itself, so the destructor must not
  // do it again.
  open_ = false;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The text first: the ROLLBACK would replace SQLite's message.
    auto err = sqlite_error(db_, step);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(err);
  }
  return {};
}

}  // namespace velyn_ui::persist
