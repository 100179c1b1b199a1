/*
 * Builds search-catalogue entries for the open document (the document, each page, bookmarks,
 * annotations, signatures, comments, replies and current find results) and publishes them
 * gradually. refresh_catalog, run from the viewer, hashes what the entries are made of. When that
 * hash differs from the published one, it waits for the change to settle, snapshots the viewer
 * into a pending publication, then writes at most kCatalogEntriesPerFrame entries per call. After
 * the last slice, it retracts the keys the new set lacks. A failure to open or write the catalogue
 * sets the status and a retry time.
 */
#include "app/catalog_publication.h"

#include <fmt/format.h>

#include "actions/resource_address.h"
#include "app/launch.h"
#include "app/pdf_app.h"
#include "app/resource_context.h"
#include "app/search_run.h"
#include "velyn/fnv1a.h"
#include "velyn/try.h"

#include <algorithm>
#include <span>
#include <variant>

namespace pdf_app {

namespace source = pdf::source;
using velyn_ui::search::CatalogEntry;

namespace {

// Only these kinds contribute words to a page's entry.
bool is_text_block(source::BlockKind kind) {
  using K = source::BlockKind;
  return kind == K::Title || kind == K::Heading || kind == K::Subheading || kind == K::Paragraph ||
         kind == K::Byline || kind == K::Quote;
}

std::string page_text(const source::Document* doc, std::uint64_t source_page) {
  // source_page is one-based; 0, a page past the end, or a null document (a protected PDF) yields
  // empty text.
  if (!doc || source_page == 0 || source_page > doc->pages.size()) return {};
  std::string out;
  for (const auto& b : doc->pages[source_page - 1]) {
    if (!is_text_block(b.kind)) continue;
    if (!out.empty()) out.push_back(' ');
    out += b.text;
  }
  return out;
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size()) {
    // Only bytes that are not continuation bytes (10xxxxxx) are counted, so a multibyte character
    // counts once. For example, "héllo" with n = 2 counts h and é, keeps é's second byte, breaks
    // at 'l' with i = 3, and returns "hé".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

std::string terms(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (const auto p : parts) {
    // Parts are joined with NUL bytes, so the end of one part never runs into the start of the
    // next.
    if (!first) out.push_back('\0');
    out += p;
    first = false;
  }
  return out;
}

CatalogEntry entry(std::string_view scope, std::string key, std::string indexed, std::string title, std::string detail, std::string action) {
  CatalogEntry e;
  e.scope = std::string(scope);
  // The key is copied into the action address here, before the next line moves it into e.key;
  // swapping the two lines would copy a moved-from string.
  e.result.action_address = {key, std::move(action)};
  e.key = std::move(key);
  e.indexed_text = std::move(indexed);
  e.result.app_name = std::string(kCatalogAppName);
  e.result.title = std::move(title);
  e.result.detail = std::move(detail);
  return e;
}

std::string_view kind_name(const pdf_actions::AnnoGeom& g) {
  if (std::holds_alternative<pdf_actions::AnnoGeom::Highlight>(g.value)) return "highlight";
  if (std::holds_alternative<pdf_actions::AnnoGeom::Ink>(g.value)) return "ink";
  return "note";
}

}  // namespace

std::vector<CatalogEntry> catalog_entries(const CatalogSnapshot& s) {
  std::vector<CatalogEntry> out;
  const std::string& dk = s.document_key;
  const std::string scope = fmt::format("pdf:{}", dk);
  out.push_back(entry(scope, pdf_actions::document_address(dk), terms({s.title, "pdf document", "find", "save annotated PDF"}),
                      s.title, "Open PDF document", "find"));
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    const std::string text = page_text(s.document, s.pages[i].source_page);
    // Pages are numbered by their one-based position in the plan, not by their source page.
    const std::string n = fmt::format("{}", i + 1);
    out.push_back(entry(scope, pdf_actions::page_address(dk, s.pages[i].plan_id),
                        terms({fmt::format("Page {}", n), "pdf page", "open", text}), fmt::format("Page {}", n),
                        first_chars(text, kPageDetailChars), "open"));
  }
  if (s.document) {
    const auto& outline = s.document->outline;
    // Each bookmark's address uses the key at its own index in keys.
    const auto keys = pdf_actions::outline_keys(outline_items(outline));
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const auto& o = outline[i];
      out.push_back(entry(scope, pdf_actions::outline_address(dk, keys[i]),
                          terms({"bookmark", "outline", "contents", o.title, fmt::format("page {}", o.page),
                                 fmt::format("level {}", o.level + 1), "open"}),
                          fmt::format("Bookmark — {}", o.title), fmt::format("Contents · page {}", o.page), "open"));
    }
  }
  for (const auto& a : s.review.annotations) {
    const auto kind = kind_name(a.geom);
    out.push_back(entry(scope, pdf_actions::annotation_address(a.id),
                        terms({"annotation", kind, fmt::format("page {}", a.page), a.author, "open"}),
                        fmt::format("{} annotation", kind), fmt::format("Page {} · {}", a.page, a.author), "open"));
  }
  for (const auto& g : s.review.signatures) {
    out.push_back(entry(scope, pdf_actions::signature_address(g.id),
                        terms({"signature", g.signer, g.date, fmt::format("page {}", g.page), "open"}),
                        fmt::format("Signature by {}", g.signer), fmt::format("Page {} · {}", g.page, g.date), "open"));
  }
  for (const auto& c : s.review.comments) {
    out.push_back(entry(scope, pdf_actions::comment_address(c.id),
                        terms({"comment", c.author, c.body, fmt::format("page {}", c.page), "open", "reply", "resolve"}),
                        fmt::format("Comment — {}", c.author), c.body, "open"));
    for (const auto& r : c.replies) {
      out.push_back(entry(scope, pdf_actions::reply_address(c.id, r.id),
                          terms({"reply", r.author, r.body, fmt::format("page {}", c.page), "open"}),
                          fmt::format("Reply — {}", r.author), r.body, "open"));
    }
  }
  // Find results are listed only for a query that is not blank. Their addresses include a key
  // built from the query and its options, so different searches give different addresses.
  if (!pdf_actions::trim_spaces(s.query).empty()) {
    const std::string key = pdf_actions::search_key(s.query, {s.options.whole_word, s.options.case_sensitive});
    for (std::size_t i = 0; i < s.match_pages.size(); ++i) {
      const auto page = s.match_pages[i];
      out.push_back(entry(scope, pdf_actions::search_result_address(dk, key, i, page),
                          terms({"find result", s.query, fmt::format("page {}", page), fmt::format("match {}", i + 1),
                                 "open"}),
                          fmt::format("Match {} · page {}", i + 1, page), fmt::format("Find result for “{}”", s.query),
                          "open"));
    }
  }
  return out;
}

velyn::Result<std::set<std::string>> publish_catalog(velyn_ui::search::SearchCatalog& catalog,
                                                     const CatalogSnapshot& snapshot) {
  const auto entries = catalog_entries(snapshot);
  VELYN_TRY_VOID(catalog.upsert_all(entries));
  std::set<std::string> keys;
  for (const auto& e : entries) keys.insert(e.key);
  return keys;
}

// Gives the seconds until the catalogue needs attention. A pending publication makes it 0. A
// settling change gives its deadline instead, so with settling_since + kCatalogSettleSeconds = 12
// and now = 10, the answer is 2. retry_after only pushes it later, and nullopt means nothing is
// waiting.
std::optional<double> CatalogPublisher::due_in(double now) const {
  std::optional<double> at;
  if (pending) at = now;
  if (settling_key) at = settling_since + kCatalogSettleSeconds;
  if (!at) return std::nullopt;
  if (retry_after) at = std::max(*at, *retry_after);
  return std::max(*at - now, 0.0);
}

}  // namespace pdf_app

namespace pdf_app {

namespace {

CatalogPublication start_publication(const PdfApp& app, std::uint64_t key) {
  CatalogSnapshot s;
  s.document_key = document_key(app);
  // A protected PDF's own words (its title, its bookmarks) stay out of the
  // catalogue, which lies on disk unprotected: it is listed by file name.
  const bool protected_pdf = app.doc->protection.encrypted;
  s.title = app.doc->document.title.empty() || protected_pdf ? app.doc->file_name : app.doc->document.title;
  s.pages.reserve(app.plan.size());
  for (const auto& e : app.plan) s.pages.push_back({e.id, e.source_page});
  // A null document keeps page text and bookmarks out of the entries.
  s.document = protected_pdf ? nullptr : &app.doc->document;
  s.review = app.review;
  s.query = app.search.field.text();
  s.options = {.whole_word = app.search.whole_word, .case_sensitive = app.search.case_sensitive};
  s.match_pages = search_match_pages(app);
  return CatalogPublication{key, fmt::format("pdf:{}", s.document_key), catalog_entries(s), 0};
}

// Writes the next slice of the publication; once all are written, retracts
// what the last publication held and this one does not.
velyn::Result<bool> continue_publication(CatalogPublisher& pub) {
  auto& p = *pub.pending;
  // written counts entries already upserted, and each call adds at most kCatalogEntriesPerFrame
  // more. If that constant were 100, 250 entries would return false twice, and the third call
  // would write 50 and finish.
  const std::size_t n = std::min(kCatalogEntriesPerFrame, p.entries.size() - p.written);
  VELYN_TRY_VOID(pub.catalog->upsert_all(std::span(p.entries).subspan(p.written, n)));
  p.written += n;
  if (p.written < p.entries.size()) return false;

  std::set<std::string> keys;
  // The entries are moved from once the last slice is written.
  for (auto& e : p.entries) keys.insert(std::move(e.key));
  // Within the same scope, only keys from the last publication that are now absent are removed.
  // For a new scope, everything in it except these keys is removed.
  if (pub.published_scope == p.scope) {
    for (const auto& old : pub.published_keys) {
      if (!keys.contains(old)) VELYN_TRY_VOID(pub.catalog->remove(old));
    }
  } else {
    // Entries this viewer did not write (an earlier run's) are found by scope.
    const std::vector<std::string> keep(keys.begin(), keys.end());
    VELYN_TRY_VOID(pub.catalog->remove_scope_except(p.scope, keep));
  }
  pub.published_scope = std::move(p.scope);
  pub.published_keys = std::move(keys);
  return true;
}

}  // namespace

void refresh_catalog(PdfApp& app) {
  auto& pub = app.catalog;
  // Nothing is published until a document is loaded and bound to its record.
  if (!app.document_loaded || !app.doc || !app.record || app.waiting_for_record) return;
  // The key: generations of what the entries are made of, and the search as
  // typed, hashed without building anything, so an unchanged frame costs
  // a few comparisons and no allocation.
  const std::size_t n = search_result_count(app);
  velyn::Fnv1a key;
  key.add(app.record->id.bytes());
  key.add(app.doc->document.title.empty() ? app.doc->file_name : app.doc->document.title);
  key.add_number(app.plan_generation).add_number(app.review_generation);
  key.add_number(app.doc->document.outline.size());  // the outline comes after the first page
  key.add(app.search.field.text());
  // Both flags are packed into one number from 0 to 3.
  key.add_number((app.search.whole_word ? 1u : 0u) | (app.search.case_sensitive ? 2u : 0u));
  // Match pages are hashed too, so results that move to other pages change the key.
  for (std::size_t i = 0; i < n; ++i) key.add_number(search_result_page(app, i));
  const std::uint64_t h = key.value();
  // Entries already written by the dropped publication stay until a newer one retracts them.
  if (pub.pending && pub.pending->key != h) pub.pending.reset();  // outdated: start again
  if (pub.published_key == h && !pub.pending) {
    pub.settling_key.reset();
    return;
  }
  // After a failure, nothing is attempted until the retry time.
  if (pub.retry_after && app.last_now < *pub.retry_after) return;

  if (!pub.pending) {
    // What was published stays until the change settles.
    if (pub.published_key) {
      // A new key restarts the timer, so publishing begins only after the key has held for
      // kCatalogSettleSeconds. With nothing published yet, publishing starts at once.
      if (pub.settling_key != h) {
        pub.settling_key = h;
        pub.settling_since = app.last_now;
      }
      if (app.last_now - pub.settling_since < kCatalogSettleSeconds) return;
    }
    pub.settling_key.reset();
    pub.pending = start_publication(app, h);
  }
  if (!pub.catalog) {
    // The catalogue is opened on first use, and again after a failed open.
    auto opened = velyn_ui::search::SearchCatalog::open_for_application(kApplicationId);
    if (!opened) {
      app.status = fmt::format("Search index unavailable: {}", opened.error().message);
      pub.retry_after = app.last_now + kCatalogRetrySeconds;
      return;
    }
    pub.catalog = std::move(*opened);
  }
  auto done = continue_publication(pub);
  // A failed write leaves pending and its written count as they were, so the retry resumes from
  // the slice that failed.
  if (!done) {
    app.status = fmt::format("Search index unavailable: {}", done.error().message);
    pub.retry_after = app.last_now + kCatalogRetrySeconds;
    return;
  }
  pub.retry_after.reset();
  // False means more slices remain for later calls.
  if (!*done) return;
  pub.pending.reset();
  pub.published_key = h;
}

}  // namespace pdf_app
