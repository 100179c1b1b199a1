#pragma once
// What the worker keeps for one opened document: its page sources (source 0 is
// the opened PDF), the resolved page plan, and the render and text caches.
// Worker thread only.
//
// Invariants: every ready plan slot names an existing source and a page index
// below that source's page count; plan_entries has one entry per slot; the render
// cache's total equals the sum of its entries' sizes and stays within its budget
// except transiently inside insert.
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "source/link_layer.h"
#include "source/page_image.h"
#include "source/rasterizer.h"
#include "source/source_protocol.h"
#include "source/source_text.h"
#include "velyn/error.h"

namespace pdf::source {

struct PageSource {
  Rasterizer rasterizer;
  std::optional<std::string> hash;  // imported content; none for the opened PDF
};

// A plan slot: ready (source, page within it) or awaiting imported content.
struct PlanSlot {
  std::size_t source = 0;
  std::size_t page = 0;
};

inline constexpr std::uint64_t kRenderCacheBudget = 192ull * 1024 * 1024;

// LRU cache of rendered images keyed by (source, page, pixel width).
class RenderCache {
 public:
  using Key = std::tuple<std::size_t, std::size_t, std::uint32_t>;
  explicit RenderCache(std::uint64_t budget = kRenderCacheBudget) : budget_(budget) {}

  // A new budget: the least recently used entries beyond it go at once.
  void set_budget(std::uint64_t budget);

  // The cached image, marked most recently used; nothing on a miss.
  std::optional<Image> find(const Key& key);
  // Stores `image` unless it alone exceeds the budget, evicting least recently
  // used entries until it fits.
  void insert(const Key& key, Image image);

  // Forgets every image of one page of one source (its annotations changed).
  void drop_page(std::size_t source, std::size_t page);

  std::uint64_t total_bytes() const { return total_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Image image;
    std::uint64_t bytes = 0;
    std::list<Key>::iterator recency;
  };
  void erase(std::map<Key, Entry>::iterator it);
  std::uint64_t budget_;
  std::uint64_t total_ = 0;
  std::map<Key, Entry> entries_;
  std::list<Key> recency_;  // least recently used first
};

// Text layers kept for re-requests (a page scrolled back into view, a plan
// applied): the least recently used go once their boxes exceed the budget.
// The text alone of every page read stays in the source's text index.
inline constexpr std::uint64_t kTextLayerCacheBudget = 24ull * 1024 * 1024;

class TextLayerCache {
 public:
  using Key = std::pair<std::size_t, std::size_t>;  // source, page within it
  explicit TextLayerCache(std::uint64_t budget = kTextLayerCacheBudget) : budget_(budget) {}

  // The cached layer, marked most recently used; none on a miss.
  SharedTextLayer find(const Key& key);
  void insert(const Key& key, SharedTextLayer layer);

  std::uint64_t total_bytes() const { return total_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    SharedTextLayer layer;
    std::uint64_t bytes = 0;
    std::list<Key>::iterator recency;
  };
  std::uint64_t budget_;
  std::uint64_t total_ = 0;
  std::map<Key, Entry> entries_;
  std::list<Key> recency_;  // least recently used first
};

// A link as read from its page, its destination still named by the page of
// the same source it leads to (the plan decides where that page shows).
struct SourceLink {
  PageLink link;  // page_index unset here
  std::optional<std::size_t> dest_page;
};
using SourceLinks = std::shared_ptr<const std::vector<SourceLink>>;

// Source pages whose links are kept for re-requests; past it the oldest go.
inline constexpr std::size_t kLinkCachePages = 512;

struct WorkerDocument {
  std::vector<PageSource> sources;
  std::vector<std::optional<PlanSlot>> plan;  // nothing: awaiting imported content
  std::vector<PlanEntry> plan_entries;        // the plan as applied, one entry per slot
  RenderCache render_cache;
  TextLayerCache text_cache;
  // Links by (source, page within it), and the order they were read in.
  std::map<std::pair<std::size_t, std::size_t>, SourceLinks> link_cache;
  std::list<std::pair<std::size_t, std::size_t>> link_cache_order;
  // Each source's text and content hash, made on first use (source_text()).
  std::map<std::size_t, SourceText> source_texts;
  // The opened file's content hash, taken at the open (source 0 keeps no hash
  // of its own: an import of the same file is content of its own).
  std::optional<std::string> opened_hash;
  // What the opened file holds of reviews (file_review.h), null when nothing.
  // It is read beside the open, which does not wait for it; the reading is
  // waited for the first time the file review is asked for.
  std::optional<std::future<std::shared_ptr<const FileReview>>> file_review_reading;
  std::shared_ptr<const FileReview> file_review;
  // The imports whose file annotations are out of source 0 already.
  std::set<std::string> taken_over_markers;
  // Idle work (hashing, indexing) waits until a page of this document has
  // been shown, so that opening stays fast.
  bool page_shown = false;

  // Source 0 with the identity plan: the seeded entry of each of its pages.
  explicit WorkerDocument(Rasterizer opened);

  // The file review, once its reading is over (waited for here the first
  // time); always null for a protected file.
  std::shared_ptr<const FileReview> file_review_now();
  // Size of every plan position, in plan order (see PagePlanApplied).
  std::vector<PageSize> plan_page_sizes() const;
  // The text state of source `source`, which exists.
  SourceText& source_text(std::size_t source);
  // The size of source `source`'s page `page`, if known.
  std::optional<PageSize> source_page_size(std::size_t source, std::size_t page) const;
};

// Resolves `plan` against the document's sources (plan_answer.h) and makes it
// the document's plan. An imported entry is served by content already loaded
// (plan_sources.h loads it) and otherwise stays awaiting. On failure, with
// kPlanNeedsUnavailableSource, the document keeps its previous plan.
velyn::Result<void> resolve_plan(WorkerDocument& doc, const std::vector<PlanEntry>& plan);

}  // namespace pdf::source
