#pragma once
// What the viewer publishes to the platform's search catalogue about the open
// document: the document, its pages, bookmarks, markup, comments, replies and
// the matches of the current search. UI thread only.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/review_model.h"
#include "source/document.h"
#include "source/text_match.h"
#include "velyn/error.h"
#include "velyn_ui/search/search_catalog.h"

namespace pdf_app {

inline constexpr std::string_view kCatalogAppName = "PDF Viewer";
inline constexpr std::size_t kPageDetailChars = 120;

struct CatalogPage {
  std::string plan_id;
  std::uint64_t source_page = 1;  // from 1
};

// A copy of what publication reads, taken on the UI thread.
struct CatalogSnapshot {
  std::string document_key;
  std::string title;
  std::vector<CatalogPage> pages;
  const pdf::source::Document* document = nullptr;  // blocks and outline; borrowed for the call
  pdf_actions::ReviewModel review;
  std::string query;
  pdf::source::SearchOptions options;
  std::vector<std::uint64_t> match_pages;  // the page of each match, in match order
};

// Entries carry the addresses of the viewer's resources (actions/resource_address.h),
// so that a search hit leads to the resource the automation surface resolves.

// The entries in publication order.
std::vector<velyn_ui::search::CatalogEntry> catalog_entries(const CatalogSnapshot& snapshot);
// Upserts every entry; the first error ends publication. Returns the keys written.
velyn::Result<std::set<std::string>> publish_catalog(velyn_ui::search::SearchCatalog& catalog,
                                                     const CatalogSnapshot& snapshot);

// The viewer's side of the catalogue: opened on first use, written only when
// what it would publish changed.
// A catalogue that failed (to open or to take the entries) is tried again on
// a frame at least kCatalogRetrySeconds later: the entries are published once
// it works, without a write attempt on every frame while it does not.
inline constexpr double kCatalogRetrySeconds = 1;
// A document of thousands of pages has thousands of entries, and moving one
// page renumbers the pages after it: the entries go out a bounded slice per
// frame, in one transaction each (entries that did not change cost a read).
inline constexpr std::size_t kCatalogEntriesPerFrame = 32;
// Once a document's entries are out, a change is written when the key has held
// still this long, so that a run of gestures (pages dragged one after another,
// a query typed) is written once and no gesture's frame waits for the catalogue.
inline constexpr double kCatalogSettleSeconds = 0.25;

// A publication under way: the entries of one key, written slice by slice.
struct CatalogPublication {
  std::uint64_t key = 0;
  std::string scope;
  std::vector<velyn_ui::search::CatalogEntry> entries;
  std::size_t written = 0;
};

struct CatalogPublisher {
  std::optional<velyn_ui::search::SearchCatalog> catalog;
  std::optional<std::uint64_t> published_key;
  std::optional<double> retry_after;  // frame clock; set while the catalogue fails
  std::optional<CatalogPublication> pending;
  // The keys of the last finished publication and its scope: what a new one
  // retracts is what they hold and it does not.
  std::string published_scope;
  std::set<std::string> published_keys;
  // The key last seen changing, and when (frame clock): the settle time runs from there.
  std::optional<std::uint64_t> settling_key;
  double settling_since = 0;

  // When the next frame is wanted for the catalogue's sake: now while entries
  // remain to be written, at the end of the settle time while a change
  // settles, else none.
  [[nodiscard]] std::optional<double> due_in(double now) const;
};

struct PdfApp;
// The frame update's step: publishes the bound document's entries when the
// catalogue key changed, kCatalogEntriesPerFrame a frame, and retracts the
// entries it no longer has once all are written. Shows "Search index
// unavailable: {}" when the catalogue fails.
void refresh_catalog(PdfApp& app);

}  // namespace pdf_app
