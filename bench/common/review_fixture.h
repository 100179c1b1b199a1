/*
 * Builds the review by applying viewer actions to one open transaction on `doc`, seeding the page
 * plan first so annotations can refer to pages 1 to 50, and commits once at the end.
 */
#pragma once
// A large shared review for benchmarks: 10,000 annotations on 50 pages (a
// third of them ink), 2,000 comments with 3 replies each and 200 drawn
// signatures, written into a shared document in one transaction.
#include <string>
#include <vector>

#include "actions/apply.h"
#include "actions/page_plan.h"
#include "docstore/document.h"

namespace bench_fixture {

constexpr int kAnnotations = 10'000;
constexpr int kComments = 2'000;
constexpr int kRepliesPerComment = 3;
constexpr int kSignatures = 200;
constexpr int kPages = 50;

inline void build_review(docstore::Document& doc) {
  using namespace pdf_actions;
  using A = PdfViewerAction;
  auto txn = doc.begin();
  seed_page_plan(txn, kPages);
  for (int i = 0; i < kAnnotations; ++i) {
    // Pages cycle round-robin: i = 0 goes to page 1, i = 49 to page 50, i = 50 back to page 1, so
    // each page gets 200 annotations.
    const auto page = static_cast<std::uint64_t>(i % kPages + 1);
    // Ink for i = 1, 4, 7, …, 9997, which is 3,333 annotations; the other 6,667 are highlights.
    if (i % 3 == 1) {
      apply_action(txn, A::AddAnnotation{"ink-" + std::to_string(i), page,
                                         AnnoGeom::Ink{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}, "blue", "Ann"});
    } else {
      apply_action(txn, A::AddAnnotation{"hl-" + std::to_string(i), page, AnnoGeom::Highlight{10, 20, 30, 40},
                                         "green", "Ann"});
    }
  }
  for (int i = 0; i < kComments; ++i) {
    const std::string c = "c-" + std::to_string(i);
    apply_action(txn, A::CreateNote{"n-" + std::to_string(i), c, 1, 5, 5, "pink", "Bo", 100 + i, "a comment"});
    // Replies name the comment id `c` created just above, so each note exists before its replies.
    for (int r = 0; r < kRepliesPerComment; ++r)
      apply_action(txn, A::AddReply{c, c + "-r" + std::to_string(r), "Cy", "a reply"});
  }
  for (int i = 0; i < kSignatures; ++i)
    apply_action(txn, A::AddSignature{"s-" + std::to_string(i), 1, 0, 0, 180, 56, "Dee", "2024-01-01",
                                      std::vector<Stroke>{{{0.1, 0.2}, {0.3, 0.4}}}});
  txn.commit();
}

}  // namespace bench_fixture
