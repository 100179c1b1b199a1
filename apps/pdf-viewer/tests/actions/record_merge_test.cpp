// A review made under one record (the file's path) merged into the record of
// the same file's content, which others may have written to already.
#include <gtest/gtest.h>

#include "actions/record_merge.h"
#include "review_test_support.h"

namespace pdf_actions {
namespace {

using namespace viewer_action;
using testing::apply;
using testing::plan_ids;
using testing::seed;

AddAnnotation highlight(const std::string& id, std::uint64_t page) {
  return AddAnnotation{id, page, AnnoGeom::Highlight{10, 20, 30, 12}, "green", "Ann"};
}

bool merge(const docstore::Document& from, docstore::Document& into, std::string_view id = "old-record") {
  auto txn = into.begin();
  auto merged = merge_review(from, id, txn);
  EXPECT_TRUE(merged) << (merged ? "" : merged.error().message);
  txn.commit();
  return merged && *merged;
}

TEST(RecordMerge, AddsWhatTheTargetLacksOnceAndKeepsWhatItHas) {
  docstore::Document old_review;
  seed(old_review, 3);
  apply(old_review, PdfViewerAction{highlight("h-old", 2)});
  apply(old_review, PdfViewerAction{CreateNote{"n-old", "c-old", 1, 5, 6, "pink", "Ann", 101, "first thoughts"}});
  apply(old_review, PdfViewerAction{AddReply{"c-old", "r-old", "Ann", "and more"}});
  apply(old_review, PdfViewerAction{DuplicatePagePlan{"source-2", "page-dup", 2, std::nullopt}});
  apply(old_review, PdfViewerAction{DeletePagePlan{"source-3"}});
  apply(old_review, PdfViewerAction{AddSignature{"s-old", 1, 1, 2, 180, 56, "Ann", "2026-01-01", std::nullopt}});

  // The content record already holds a colleague's review, one id in common.
  docstore::Document shared;
  seed(shared, 3);
  apply(shared, PdfViewerAction{highlight("h-shared", 1)});
  apply(shared, PdfViewerAction{highlight("h-old", 1)});  // same id: the target's stays

  EXPECT_TRUE(merge(old_review, shared));
  const auto annotations = read_annotations(shared);
  ASSERT_EQ(annotations.size(), 3u);  // h-shared, h-old (the target's), n-old's note: nothing twice
  int h_old = 0;
  for (const auto& a : annotations) {
    if (a.id == "h-old") {
      ++h_old;
      EXPECT_EQ(a.page, 1u);
    }
  }
  EXPECT_EQ(h_old, 1);
  const auto comments = read_comments(shared);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].body, "first thoughts");
  ASSERT_EQ(comments[0].replies.size(), 1u);
  EXPECT_EQ(comments[0].replies[0].body, "and more");
  EXPECT_EQ(read_signatures(shared).size(), 1u);
  // The duplicate lands after its old predecessor; the deleted page stays deleted.
  EXPECT_EQ(plan_ids(shared), (std::vector<std::string>{"source-1", "source-2", "page-dup"}));
  EXPECT_TRUE(review_merged(shared, "old-record"));

  // Once: a later merge of the same record adds nothing, even what the target deleted since.
  apply(shared, PdfViewerAction{DeleteAnnotation{"h-shared"}});
  const auto changes = shared.change_count();
  EXPECT_FALSE(merge(old_review, shared));
  EXPECT_EQ(read_annotations(shared).size(), 2u);
  EXPECT_EQ(shared.change_count(), changes);
}

TEST(RecordMerge, IntoAnEmptyRecordCopiesTheWholeReview) {
  docstore::Document old_review;
  seed(old_review, 2);
  apply(old_review, PdfViewerAction{highlight("h", 2)});
  apply(old_review, PdfViewerAction{MovePagePlan{"source-2", std::nullopt}});
  docstore::Document fresh;
  EXPECT_TRUE(merge(old_review, fresh));
  EXPECT_EQ(plan_ids(fresh), plan_ids(old_review));
  EXPECT_EQ(read_annotations(fresh), read_annotations(old_review));
}

}  // namespace
}  // namespace pdf_actions
