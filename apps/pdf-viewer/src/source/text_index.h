#pragma once
// The text of a PDF's pages, kept on disk so that a document is read for
// search once: one SQLite file per content hash under the user's cache folder
// ($XDG_CACHE_HOME/io.velyn.pdfviewer/text/<sha256>.sqlite3), holding each
// page's layer text and an FTS5 trigram index over it. The file is a cache:
// losing it loses nothing but time, so it is written without syncing and a
// damaged or foreign one is replaced.
//
// Invariants: a page is stored at most once, with exactly the text its layer
// has (so matching the stored text finds what matching the layer finds); the
// index is complete when every page of the source is stored. Pages stored
// since the last flush live in `pending_` and are searched like stored ones.
// Worker thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/text_match.h"
#include "velyn/error.h"

typedef struct sqlite3 sqlite3;

namespace pdf::source {

// Pages stored since the last flush are written together, in one transaction:
// few enough that the write (with its trigram indexing) stays a short idle step.
inline constexpr std::size_t kTextIndexFlushPages = 16;

// Where the index of content `hash` lives under the environment of the moment.
std::filesystem::path text_index_path(std::string_view hash);

class TextIndex {
 public:
  // Opens (creating when needed) the index at `path` for a source of
  // `page_count` pages; an empty path keeps it in memory only. A file that is
  // not an index of this layout, or of another page count, is started anew.
  static velyn::Result<TextIndex> open(const std::filesystem::path& path, std::size_t page_count);

  TextIndex(TextIndex&& other) noexcept;
  TextIndex& operator=(TextIndex&& other) noexcept;
  TextIndex(const TextIndex&) = delete;
  TextIndex& operator=(const TextIndex&) = delete;
  ~TextIndex();

  [[nodiscard]] std::size_t page_count() const { return page_count_; }
  [[nodiscard]] bool contains(std::size_t page) const { return page < stored_.size() && stored_[page]; }
  [[nodiscard]] bool complete() const { return stored_count_ == page_count_; }
  // The first page not stored yet, from `from` on.
  [[nodiscard]] std::optional<std::size_t> first_missing(std::size_t from = 0) const;

  // The stored text of `page`; none when it is not stored.
  [[nodiscard]] std::optional<std::string> text(std::size_t page) const;
  // Keeps the text of `page` (once); written with the next flush.
  void store(std::size_t page, std::string text);
  // Writes the pages stored since the last flush. A failed write keeps them
  // waiting (they are still found) for the next one.
  velyn::Result<void> flush();
  [[nodiscard]] std::size_t pending_pages() const { return pending_.size(); }
  [[nodiscard]] std::size_t pending_bytes() const { return pending_bytes_; }

  // The pages, ascending, whose text may hold `query` under `options`: a
  // superset of the pages where find_matches finds it. None when the index
  // cannot narrow the search (a query of fewer than three characters); the
  // caller then looks at every page.
  [[nodiscard]] std::optional<std::vector<std::size_t>> candidate_pages(std::string_view query,
                                                                        SearchOptions options) const;

 private:
  TextIndex(sqlite3* db, std::size_t page_count);
  velyn::Result<void> load_stored();

  sqlite3* db_ = nullptr;
  std::size_t page_count_ = 0;
  std::vector<bool> stored_;
  std::size_t stored_count_ = 0;
  std::map<std::size_t, std::string> pending_;
  std::size_t pending_bytes_ = 0;
};

}  // namespace pdf::source
