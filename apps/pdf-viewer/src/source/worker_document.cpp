/*
 * Keeps the worker's per-document state: two LRU caches, per-source text state, the file review,
 * and the resolved page plan. The render cache and the text layer cache work the same way: a map
 * from key to entry, and a list of keys with the least recently used first. Each entry stores its
 * own list iterator, so a hit moves the key to the back in constant time and eviction takes the
 * front key. Both caches keep a running byte total. resolve_plan maps plan entries to (source,
 * page) slots, and replaces the plan and its entries together only after resolution succeeds.
 */
#include "source/worker_document.h"

#include "actions/page_plan.h"
#include "source/plan_answer.h"
#include "velyn/try.h"

namespace pdf::source {

// The splice moves the key's list node to the back without invalidating it, so the iterator stored
// in the entry stays valid.
std::optional<Image> RenderCache::find(const Key& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  recency_.splice(recency_.end(), recency_, it->second.recency);
  return it->second.image;
}

// Every removal in RenderCache goes through here, so that total_, the recency list and the map
// stay in step; `it` must point at an existing entry.
void RenderCache::erase(std::map<Key, Entry>::iterator it) {
  total_ -= it->second.bytes;
  recency_.erase(it->second.recency);
  entries_.erase(it);
}

// Evicts from the front of the list, least recently used first, until the total fits; a budget of
// zero empties the cache.
void RenderCache::set_budget(std::uint64_t budget) {
  budget_ = budget;
  while (total_ > budget_ && !recency_.empty()) erase(entries_.find(recency_.front()));
}

// An image larger than the whole budget returns before anything else, so an older entry under the
// same key stays. Example: budget 100, A 40 then B 50, insert C 30: 90 + 30 > 100 evicts A, 50 +
// 30 fits, and C is stored with a total of 80.
void RenderCache::insert(const Key& key, Image image) {
  const std::uint64_t bytes = image.byte_size();
  if (bytes > budget_) return;
  // A replaced key is erased first, so its bytes are not counted twice and its old list node does
  // not linger.
  if (auto it = entries_.find(key); it != entries_.end()) erase(it);
  while (total_ + bytes > budget_ && !recency_.empty()) erase(entries_.find(recency_.front()));
  auto recency = recency_.insert(recency_.end(), key);
  entries_.emplace(key, Entry{std::move(image), bytes, recency});
  total_ += bytes;
}

// Keys are tuples ordered by source, then page, then width, so a lower bound at width 0 finds the
// page's first image and its images are contiguous; erase(it++) steps past the node before it is
// freed.
void RenderCache::drop_page(std::size_t source, std::size_t page) {
  auto it = entries_.lower_bound(Key{source, page, 0});
  while (it != entries_.end() && std::get<0>(it->first) == source && std::get<1>(it->first) == page) {
    erase(it++);
  }
}

// Like RenderCache::find, but a miss gives a null shared pointer.
SharedTextLayer TextLayerCache::find(const Key& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  recency_.splice(recency_.end(), recency_, it->second.recency);
  return it->second.layer;
}

// A null layer is not stored. Unlike RenderCache, nothing is refused for size: the loop below can
// empty the cache and then keep the new layer alone.
void TextLayerCache::insert(const Key& key, SharedTextLayer layer) {
  if (!layer) return;
  const std::uint64_t bytes = layer->byte_size();
  if (auto it = entries_.find(key); it != entries_.end()) {
    total_ -= it->second.bytes;
    recency_.erase(it->second.recency);
    entries_.erase(it);
  }
  // The newest layer stays even when it alone is over the budget: its page
  // was just asked for.
  while (total_ + bytes > budget_ && !recency_.empty()) {
    // This eviction repeats RenderCache::erase inline: it subtracts the bytes and drops both the
    // list node and the map entry.
    auto oldest = entries_.find(recency_.front());
    total_ -= oldest->second.bytes;
    recency_.pop_front();
    entries_.erase(oldest);
  }
  auto recency = recency_.insert(recency_.end(), key);
  entries_.emplace(key, Entry{std::move(layer), bytes, recency});
  total_ += bytes;
}

// The state is made on first use. An encrypted source gets TextKeeping::MemoryOnly instead of
// Cached. Source 0 takes opened_hash, because its PageSource hash is always empty.
SourceText& WorkerDocument::source_text(std::size_t source) {
  auto it = source_texts.find(source);
  if (it == source_texts.end()) {
    const Rasterizer& pdf = sources[source].rasterizer;
    const TextKeeping keeping = pdf.protection().encrypted ? TextKeeping::MemoryOnly : TextKeeping::Cached;
    const auto& known = source == 0 ? opened_hash : sources[source].hash;
    it = source_texts.emplace(source, SourceText(pdf.page_count(), known, keeping)).first;
  }
  return it->second;
}

// The first call after the open blocks in get(); the future is then cleared, so later calls only
// return the stored value.
std::shared_ptr<const FileReview> WorkerDocument::file_review_now() {
  if (file_review_reading) {
    file_review = file_review_reading->get();
    file_review_reading.reset();
    // A protected file's annotations are not read: qpdf sees them encrypted.
    if (sources.front().rasterizer.protection().encrypted) file_review.reset();
  }
  return file_review;
}

// Builds the identity plan: slot i is source 0, page i, and its entry is numbered i + 1 with the
// seeded id for that number.
WorkerDocument::WorkerDocument(Rasterizer opened) {
  const std::size_t pages = opened.page_count();
  sources.push_back(PageSource{std::move(opened), std::nullopt});
  plan.reserve(pages);
  plan_entries.reserve(pages);
  for (std::size_t i = 0; i < pages; ++i) {
    plan.push_back(PlanSlot{0, i});
    plan_entries.push_back(PlanEntry{pdf_actions::seeded_entry_id(i + 1), i + 1, std::nullopt});
  }
}

std::optional<PageSize> WorkerDocument::source_page_size(std::size_t source, std::size_t page) const {
  if (source >= sources.size()) return std::nullopt;
  const auto& sizes = sources[source].rasterizer.page_sizes();
  if (page >= sizes.size()) return std::nullopt;
  return sizes[page];
}

// A slot still awaiting content passes nullopt, and the free function decides what size that
// position gets.
std::vector<PageSize> WorkerDocument::plan_page_sizes() const {
  std::vector<std::optional<PageSize>> resolved;
  resolved.reserve(plan.size());
  for (const auto& slot : plan) resolved.push_back(slot ? source_page_size(slot->source, slot->page) : std::nullopt);
  // Qualified: the member's own name would hide the free function.
  return pdf::source::plan_page_sizes(plan_entries, resolved);
}

namespace {

// The slot of the first loaded content with the entry's hash, if that content
// has the entry's page; otherwise the entry awaits its content.
std::optional<PlanSlot> loaded_slot(const WorkerDocument& doc, const PlanImport& imported) {
  // Starts at 1 because source 0, the opened PDF, has no hash. Only the first source with a
  // matching hash is tried: if its page count is too small, the result is awaiting, even when a
  // later source has the same hash.
  for (std::size_t s = 1; s < doc.sources.size(); ++s) {
    if (doc.sources[s].hash != imported.hash) continue;
    // imported.page counts from 1, so page 0 and any page past the end, such as page 3 of a 2-page
    // source, leave the slot awaiting.
    if (imported.page >= 1 && imported.page - 1 < doc.sources[s].rasterizer.page_count()) {
      return PlanSlot{s, static_cast<std::size_t>(imported.page - 1)};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// VELYN_TRY returns the error before doc is touched, so on failure the previous plan and entries
// both remain. Pages with a source_index map to source 0; imported ones go through loaded_slot.
// Both are assigned last, keeping one entry per slot.
velyn::Result<void> resolve_plan(WorkerDocument& doc, const std::vector<PlanEntry>& plan) {
  const std::size_t source0_pages = doc.sources.empty() ? 0 : doc.sources.front().rasterizer.page_count();
  const auto resolved = VELYN_TRY(resolve_plan_entries(plan, source0_pages));
  std::vector<std::optional<PlanSlot>> slots;
  slots.reserve(resolved.size());
  for (const ResolvedPlanPage& page : resolved) {
    if (page.source_index) {
      slots.push_back(PlanSlot{0, static_cast<std::size_t>(*page.source_index)});
    } else {
      slots.push_back(loaded_slot(doc, *page.imported));
    }
  }
  doc.plan = std::move(slots);
  doc.plan_entries = plan;
  return {};
}

}  // namespace pdf::source
