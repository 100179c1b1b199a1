// Arbitrary bytes as an opened PDF read for reviews: reading must never crash,
// and what it finds must hold together: foreign records from the file, each
// comment on a record that exists, every take-over named by one of the two
// markers, and no entry taken over twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "source/file_review.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pdf_actions::MarkupOrigin;
  const std::string hash(64, 'f');
  const pdf::source::FileReview review = pdf::source::read_file_review(std::span(data, size), hash);
  std::set<std::string> ids;
  for (const auto& a : review.foreign.annotations) {
    if (a.origin != MarkupOrigin::File || a.id.empty() || a.page == 0) std::abort();
    if (!ids.insert(a.id).second) std::abort();
  }
  for (const auto& c : review.foreign.comments) {
    if (c.origin != MarkupOrigin::File || !c.anno || !ids.contains(*c.anno)) std::abort();
    if (!ids.insert(c.id).second) std::abort();
  }
  const std::string file_marker = pdf::source::file_markup_marker(hash);
  const std::string carried_marker =
      review.carried ? pdf::source::carried_review_marker(review.carried->review_id) : file_marker;
  std::set<std::pair<std::size_t, std::size_t>> taken;
  for (const auto& t : review.takeover) {
    if (t.marker != file_marker && t.marker != carried_marker) std::abort();
    if (t.index >= pdf::source::kFileReviewAnnotationsPerPage) std::abort();
    if (!taken.emplace(t.page, t.index).second) std::abort();
  }
  return 0;
}
