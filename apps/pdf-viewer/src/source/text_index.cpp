/*
 * Keeps each page's text in a SQLite FTS5 trigram table whose rowid is page + 1, next to a column
 * holding the fold_case form of the same text. open creates the folder, opens the database with a
 * short busy timeout and WAL without syncing, creates the schema, empties it when the recorded
 * layout version or page count differs, and then loads which rows exist into stored_. store only
 * marks a page and buffers its text in pending_, and flush writes every buffered page in one
 * transaction. text and candidate_pages read both the table and pending_, so a stored page is
 * found whether or not it has been flushed.
 */
#include "source/text_index.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "velyn/try.h"
#include "velyn_ui/records/sqlite_statement.h"

namespace pdf::source {

namespace persist = velyn_ui::persist;

namespace {

// Bumped whenever what a stored page holds changes, so that an old file is
// read again rather than trusted.
constexpr std::int64_t kLayoutVersion = 1;
// A second viewer writing the same index holds its lock briefly; the worker
// never waits longer than this for it (a page not written now is written with
// a later flush).
constexpr int kBusyTimeoutMs = 50;
// FTS5's trigram tokenizer cannot narrow a search for fewer characters.
constexpr glong kTrigramChars = 3;

// The trigram tokenizer is case-sensitive, so the text column matches exact case and the folded
// column matches an already folded needle as it stands.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS pages USING fts5(text, folded, tokenize='trigram case_sensitive 1');";

// XDG_CACHE_HOME is used only when it is an absolute path; otherwise HOME/.cache is used, or
// /.cache when HOME is unset or empty.
std::filesystem::path cache_home() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/") / ".cache";
}

// A missing key gives none, which never equals kLayoutVersion or a page count, so a fresh file is
// treated as a mismatch and initialised.
std::optional<std::int64_t> meta_value(sqlite3* db, std::string_view key) {
  persist::Statement read(db, "SELECT value FROM meta WHERE key = ?");
  read.bind(1, key);
  if (read.step() != SQLITE_ROW) return std::nullopt;
  return read.integer(0);
}

velyn::Result<void> set_meta(sqlite3* db, std::string_view key, std::int64_t value) {
  persist::Statement write(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
  write.bind(1, key).bind(2, value);
  if (write.step() != SQLITE_DONE) return std::unexpected(persist::sqlite_error(db, "recording the index layout"));
  return {};
}

// An FTS5 string: the text in double quotes, its own quotes doubled.
std::string fts_phrase(std::string_view text) {
  // Wrapping the needle as a single FTS5 phrase keeps its characters from being read as query
  // syntax; for example, ab"c becomes "ab""c".
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

velyn::Result<sqlite3*> open_database(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // An empty path gives an in-memory database that only this connection sees.
  const std::string name = path.empty() ? std::string(":memory:") : path.string();
  // NOMUTEX drops SQLite's per-connection locking, which relies on the index being used from the
  // worker thread only.
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // The error text is taken from the handle before it is closed, because sqlite3_open_v2 can
    // return a handle even when it fails.
    velyn::Error error = persist::sqlite_error(db, "opening the text index");
    sqlite3_close(db);
    return std::unexpected(std::move(error));
  }
  // When another process holds the write lock, a statement waits at most kBusyTimeoutMs and then
  // fails.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A cache: nothing here is worth a sync.
  if (auto tuned = persist::sqlite_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", "tuning the text index");
      !tuned) {
    sqlite3_close(db);
    return std::unexpected(tuned.error());
  }
  return db;
}

}  // namespace

std::filesystem::path text_index_path(std::string_view hash) {
  return cache_home() / "io.velyn.pdfviewer" / "text" / fmt::format("{}.sqlite3", hash);
}

TextIndex::TextIndex(sqlite3* db, std::size_t page_count)
    : db_(db), page_count_(page_count), stored_(page_count, false) {}

TextIndex::TextIndex(TextIndex&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      page_count_(other.page_count_),
      stored_(std::move(other.stored_)),
      stored_count_(other.stored_count_),
      pending_(std::move(other.pending_)),
      pending_bytes_(other.pending_bytes_) {}

// The index's own database is flushed and closed before it takes the other's, so its buffered
// pages are written or dropped, never leaked.
TextIndex& TextIndex::operator=(TextIndex&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) {
      (void)flush();
      sqlite3_close(db_);
    }
    db_ = std::exchange(other.db_, nullptr);
    page_count_ = other.page_count_;
    stored_ = std::move(other.stored_);
    stored_count_ = other.stored_count_;
    pending_ = std::move(other.pending_);
    pending_bytes_ = other.pending_bytes_;
  }
  return *this;
}

TextIndex::~TextIndex() {
  if (db_ == nullptr) return;
  (void)flush();  // a cache: what cannot be written is read again next time
  sqlite3_close(db_);
}

velyn::Result<TextIndex> TextIndex::open(const std::filesystem::path& path, std::size_t page_count) {
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return velyn::fail(fmt::format("creating {}: {}", path.parent_path().string(), ec.message()));
  }
  // Two tries: the second starts from an empty file when the first found one
  // it cannot use (damaged, or not a database at all).
  const auto remove_file = [&path] {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
  };
  // Attempt 0 uses whatever file exists; attempt 1 starts after the file and its -wal and -shm
  // companions have been deleted.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = open_database(path);
    if (!opened) {
      // An in-memory database has no file to delete, so its first failure is final.
      if (path.empty() || attempt == 1) return std::unexpected(opened.error());
      remove_file();
      continue;
    }
    sqlite3* db = *opened;
    TextIndex index(db, page_count);
    const auto ready = [&]() -> velyn::Result<void> {
      VELYN_TRY_VOID(persist::sqlite_exec(db, kSchema, "creating the text index"));
      const auto version = meta_value(db, "layout");
      const auto pages = meta_value(db, "pages");
      // For example, a file written for 12 pages and opened for 13 has its rows and meta deleted
      // and rewritten, so load_stored then finds no pages.
      if (version != kLayoutVersion || pages != static_cast<std::int64_t>(page_count)) {
        VELYN_TRY_VOID(persist::sqlite_exec(db, "DELETE FROM pages; DELETE FROM meta;", "emptying the text index"));
        VELYN_TRY_VOID(set_meta(db, "layout", kLayoutVersion));
        VELYN_TRY_VOID(set_meta(db, "pages", static_cast<std::int64_t>(page_count)));
      }
      return index.load_stored();
    }();
    if (ready) return index;
    if (path.empty() || attempt == 1) return std::unexpected(ready.error());
    // The handle is closed here, before the files are removed, instead of when index goes out of
    // scope; nulling db_ keeps its destructor from closing it again.
    sqlite3_close(std::exchange(index.db_, nullptr));
    remove_file();
  }
  return velyn::fail("opening the text index: unreachable");
}

velyn::Result<void> TextIndex::load_stored() {
  persist::Statement rows(db_, "SELECT rowid FROM pages");
  if (!rows.ok()) return std::unexpected(persist::sqlite_error(db_, "reading the text index"));
  int rc = SQLITE_ROW;
  while ((rc = rows.step()) == SQLITE_ROW) {
    const std::int64_t row = rows.integer(0);
    // Rows outside 1..page_count are skipped so that stored_ is never indexed out of range.
    if (row < 1 || static_cast<std::uint64_t>(row) > page_count_) continue;
    const auto page = static_cast<std::size_t>(row - 1);
    // The guard keeps stored_count_ equal to the number of set flags, which complete() compares
    // with page_count_.
    if (!stored_[page]) {
      stored_[page] = true;
      ++stored_count_;
    }
  }
  if (rc != SQLITE_DONE) return std::unexpected(persist::sqlite_error(db_, "reading the text index"));
  return {};
}

std::optional<std::size_t> TextIndex::first_missing(std::size_t from) const {
  for (std::size_t page = from; page < page_count_; ++page) {
    if (!stored_[page]) return page;
  }
  return std::nullopt;
}

std::optional<std::string> TextIndex::text(std::size_t page) const {
  if (!contains(page)) return std::nullopt;
  // Pending pages are not in the table yet, so their text is served from memory.
  if (const auto it = pending_.find(page); it != pending_.end()) return it->second;
  persist::Statement read(db_, "SELECT text FROM pages WHERE rowid = ?");
  read.bind(1, static_cast<std::int64_t>(page + 1));
  // If the row cannot be read, the result is none even though contains() was true.
  if (read.step() != SQLITE_ROW) return std::nullopt;
  return read.text(0);
}

void TextIndex::store(std::size_t page, std::string text) {
  // The first text kept for a page wins, and pending_bytes_ counts only the texts that are
  // accepted.
  if (page >= page_count_ || stored_[page]) return;
  stored_[page] = true;
  ++stored_count_;
  pending_bytes_ += text.size();
  pending_.emplace(page, std::move(text));
}

velyn::Result<void> TextIndex::flush() {
  if (pending_.empty()) return {};
  persist::Transaction transaction(db_);
  if (!transaction.ok()) return std::unexpected(persist::sqlite_error(db_, "writing the text index"));
  persist::Statement insert(db_, "INSERT OR REPLACE INTO pages(rowid, text, folded) VALUES (?, ?, ?)");
  for (const auto& [page, text] : pending_) {
    // The folded column is built with the same fold_case the matcher uses, so a case-insensitive
    // match always lies inside it.
    insert.bind(1, static_cast<std::int64_t>(page + 1)).bind(2, text).bind(3, fold_case(text));
    if (insert.step() != SQLITE_DONE) return std::unexpected(persist::sqlite_error(db_, "writing the text index"));
    // The statement is reset so it can be bound and stepped again for the next page.
    insert.reset();
  }
  VELYN_TRY_VOID(transaction.commit("writing the text index"));
  // pending_ is cleared only after the commit succeeds; an earlier return keeps every page waiting
  // for the next flush.
  pending_.clear();
  pending_bytes_ = 0;
  return {};
}

std::optional<std::vector<std::size_t>> TextIndex::candidate_pages(std::string_view query,
                                                                   SearchOptions options) const {
  const std::string_view trimmed = trim_query(query);
  // The index holds the text and its case folding exactly as the matcher
  // builds them, so a match is a substring of the one or the other.
  const std::string needle = options.case_sensitive ? std::string(trimmed) : fold_case(trimmed);
  // The length is counted in characters, not bytes: "ab" gives none, while a three-letter accented
  // word also counts as 3 although it takes more bytes.
  if (g_utf8_strlen(needle.data(), static_cast<gssize>(needle.size())) < kTrigramChars) return std::nullopt;
  persist::Statement find(db_, options.case_sensitive ? "SELECT rowid FROM pages WHERE text MATCH ? ORDER BY rowid"
                                                      : "SELECT rowid FROM pages WHERE folded MATCH ? ORDER BY rowid");
  find.bind(1, fts_phrase(needle));
  std::vector<std::size_t> pages;
  int rc = SQLITE_ROW;
  while ((rc = find.step()) == SQLITE_ROW) {
    const std::int64_t row = find.integer(0);
    if (row >= 1 && static_cast<std::uint64_t>(row) <= page_count_) pages.push_back(static_cast<std::size_t>(row - 1));
  }
  // If the query fails, the result is none rather than a partial list, because a partial list
  // would hide matches.
  if (rc != SQLITE_DONE) return std::nullopt;  // the caller looks at every page instead
  // Pages not written yet are not in the FTS index: they are candidates too.
  for (const auto& [page, text] : pending_) pages.push_back(page);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

}  // namespace pdf::source
