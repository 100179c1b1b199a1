#include "source/text_search.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "source/page_text.h"

namespace pdf::source {

namespace {

// Pages read since the last write are written once this many bytes of their
// text wait in memory, so a long search does not hold every page twice.
constexpr std::size_t kPendingTextBytes = 8u << 20;
// A search hashes a source at once (to find its index) only up to this size:
// some tens of milliseconds. A larger one is hashed in idle slices, and its
// searches read every page until then.
constexpr std::size_t kSettleHashBytes = 32u << 20;

}  // namespace

TextSearched search_text_slice(WorkerDocument& doc, const SearchText& request,
                               std::chrono::steady_clock::time_point deadline) {
  TextSearched slice{request.document, request.search_id, request.first_page, request.first_page, {}, false, {}};
  const std::size_t pages = doc.plan.size();
  std::size_t found = static_cast<std::size_t>(std::min<std::uint64_t>(request.found, kMaxMatches));
  if (trim_query(request.query).empty() || found >= kMaxMatches) {
    slice.next_page = pages;
    slice.complete = true;
    return slice;
  }
  // Per source: the pages its complete index says may hold the query.
  std::map<std::size_t, std::optional<std::vector<std::size_t>>> candidates;
  const auto may_hold = [&](const PlanSlot& slot) {
    auto it = candidates.find(slot.source);
    if (it == candidates.end()) {
      std::optional<std::vector<std::size_t>> narrowed;
      SourceText& text = doc.source_text(slot.source);
      const auto bytes = doc.sources[slot.source].rasterizer.bytes();
      if (bytes.size() <= kSettleHashBytes) text.settle(bytes);
      TextIndex* index = text.index();
      if (index != nullptr && index->complete()) narrowed = index->candidate_pages(request.query, request.options);
      it = candidates.emplace(slot.source, std::move(narrowed)).first;
    }
    return !it->second || std::binary_search(it->second->begin(), it->second->end(), slot.page);
  };

  std::size_t page = static_cast<std::size_t>(std::min<std::uint64_t>(request.first_page, pages));
  bool read_one = false;
  for (; page < pages; ++page) {
    if (read_one && std::chrono::steady_clock::now() >= deadline) break;
    const auto& slot = doc.plan[page];
    if (!slot || slot->source >= doc.sources.size() || !may_hold(*slot)) continue;  // awaiting content: no text
    const std::string text = read_source_page_text(doc, slot->source, slot->page);
    read_one = true;
    const auto ranges = find_matches(text, request.query, request.options, kMaxMatches - found);
    const auto matches = text_match_chars(text, ranges, page + 1);
    slice.matches.insert(slice.matches.end(), matches.begin(), matches.end());
    found += matches.size();
    if (found >= kMaxMatches) {
      page = pages;
      break;
    }
  }
  slice.next_page = page;
  slice.complete = page >= pages;
  for (auto& [source, text] : doc.source_texts) {
    if (TextIndex* index = text.index(); index != nullptr && index->pending_bytes() >= kPendingTextBytes) {
      (void)index->flush();  // a cache: a failed write is read again later
    }
  }
  return slice;
}

bool index_step(WorkerDocument& doc) {
  if (!doc.page_shown) return false;
  for (std::size_t source = 0; source < doc.sources.size(); ++source) {
    SourceText& text = doc.source_text(source);
    if (text.advance(doc.sources[source].rasterizer.bytes())) return true;
    TextIndex* index = text.index();
    if (index == nullptr) continue;
    if (const auto missing = index->first_missing()) {
      (void)read_source_page_text(doc, source, *missing);
      if (index->pending_pages() >= kTextIndexFlushPages) (void)index->flush();
      return true;
    }
    if (index->pending_pages() > 0) {
      (void)index->flush();
      return true;
    }
  }
  return false;
}

}  // namespace pdf::source
