// Undo and redo of this viewer's own gestures: every kind of gesture taken back
// and made again, as seen by this viewer and by a second replica that only
// receives the changes; steps refused because another reviewer changed or
// deleted the target since; page entries that come back under new ids.
#include "actions/undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "actions/action_json.h"
#include "actions/viewer_dispatch.h"
#include "review_test_support.h"

namespace pdf_actions {
namespace {

using A = PdfViewerAction;
using docstore::Document;
using testing::imported;

// What a person sees: the pages in order (by what they show) and the review
// with page positions, records in id order (restored records are appended).
struct View {
  std::vector<std::pair<std::uint64_t, std::optional<ImportedPage>>> pages;
  ReviewModel review;
  friend bool operator==(const View&, const View&) = default;
};

View view_of(const Document& doc) {
  View v;
  for (const auto& e : derive_page_plan(doc)) v.pages.emplace_back(e.source_page, e.imported);
  v.review = read_review_model(doc);
  std::ranges::sort(v.review.annotations, {}, &Annotation::id);
  std::ranges::sort(v.review.comments, {}, &Comment::id);
  std::ranges::sort(v.review.signatures, {}, &Signature::id);
  return v;
}

// Two replicas of one review: the viewer under test ("mine", with its
// history) and another reviewer's ("theirs"); sync() exchanges every change
// both ways, as the room does.
class TwoReplicas {
 public:
  TwoReplicas() : mine(docstore::ActorId::random()), theirs(docstore::ActorId::random()) {}

  void sync() {
    auto to_theirs = mine.changes_since({});
    auto to_mine = theirs.changes_since({});
    ASSERT_TRUE(theirs.apply_changes(to_theirs));
    ASSERT_TRUE(mine.apply_changes(to_mine));
  }
  // Through the same dispatch as the viewer's, so every action crosses as JSON could.
  static void dispatch(Document& doc, std::span<const PdfViewerAction> actions) {
    velyn_actions::LocalTransport transport;
    ASSERT_TRUE(dispatch_viewer_actions(doc, transport, "test", actions));
  }
  void their_change(std::vector<PdfViewerAction> actions) {
    sync();
    dispatch(theirs, actions);
    sync();
  }
  void my_gesture(std::vector<PdfViewerAction> actions) {
    auto pending = UndoHistory::begin(mine, actions);
    dispatch(mine, actions);
    history.record(mine, std::move(pending));
    sync();
  }
  // The step, dispatched as one change; the refusal when there is one.
  std::optional<StepRefusal> step(HistoryStep step) {
    auto plan = history.plan(mine, step, mine.actor(), [this] { return "n" + std::to_string(++ids); });
    if (!plan) {
      if (plan.error() != StepRefusal::NothingThere) history.drop(step);
      return plan.error();
    }
    if (!plan->actions.empty()) dispatch(mine, plan->actions);
    history.finish(mine, *plan);
    sync();
    return std::nullopt;
  }

  Document mine;
  Document theirs;
  UndoHistory history;
  int ids = 0;
};

const AnnoGeom kLine = AnnoGeom::Highlight{10, 20, 200, 12};

struct GestureCase {
  const char* name;
  std::vector<PdfViewerAction> setup;  // by the other reviewer, before
  std::vector<PdfViewerAction> gesture;
};

std::vector<GestureCase> gesture_cases() {
  const A::CreateNote their_note{"note", "thread", 2, 40, 50, "blue", "Bo", 7, "first"};
  const A::AddReply their_reply{"thread", "r1", "Cy", "agreed"};
  return {
      {"highlight_over_three_lines", {},
       {A::AddAnnotation{"l1", 1, AnnoGeom::Highlight{10, 20, 200, 12}, "yellow", "Me"},
        A::AddAnnotation{"l2", 1, AnnoGeom::Highlight{10, 34, 200, 12}, "yellow", "Me"},
        A::AddAnnotation{"l3", 1, AnnoGeom::Highlight{10, 48, 120, 12}, "yellow", "Me"}}},
      {"note_with_comment", {}, {A::CreateNote{"n", "c", 2, 30, 40, "green", "Me", 101, "look"}}},
      {"ink_stroke", {}, {A::AddAnnotation{"ink", 3, AnnoGeom::Ink{{{1, 2}, {3.5, 4.25}, {9, 9}}}, "pink", "Me"}}},
      {"colour_change", {A::AddAnnotation{"h", 1, kLine, "yellow", "Bo"}}, {A::SetAnnotationColor{"h", "purple"}}},
      {"note_move", {their_note}, {A::SetAnnotationPosition{"note", 90, 95}}},
      {"comment_edit", {their_note}, {A::SetCommentBody{"thread", "second thoughts"}}},
      {"resolve", {their_note}, {A::SetCommentResolved{"thread", true}}},
      {"reply", {their_note}, {A::AddReply{"thread", "mine", "Me", "yes"}}},
      {"delete_annotation", {their_note, their_reply}, {A::DeleteAnnotation{"note"}}},
      {"delete_comment_with_replies", {their_note, their_reply, A::AddReply{"thread", "r2", "Di", "no"}},
       {A::DeleteComment{"thread"}}},
      {"signature_drawn", {},
       {A::AddSignature{"s", 2, 300, 600, 180, 56, "Me", "2026-12-13", std::vector<Stroke>{{{0.1, 0.2}, {0.5, 0.75}}}}}},
      {"signature_delete", {A::AddSignature{"s", 1, 30, 60, 180, 56, "Bo", "2026-12-01", std::nullopt}},
       {A::DeleteSignature{"s"}}},
      {"page_duplicate", {}, {A::DuplicatePagePlan{"source-2", "page-copy", 2, std::nullopt}}},
      {"page_move", {}, {A::MovePagePlan{"source-1", "source-3"}}},
      {"page_delete_with_its_markup",
       {A::AddAnnotation{"h2", 2, kLine, "green", "Bo"}, their_note, their_reply,
        A::AddSignature{"s2", 2, 1, 2, 3, 4, "Bo", "2026-12-01", std::nullopt},
        A::AddAnnotation{"h1", 1, kLine, "yellow", "Bo"}},
       {A::DeletePagePlan{"source-2"}}},
      {"page_import", {},
       {A::ImportPages{"source-1", {PagePlanEntry{"import-a", 1, imported('a', 1)},
                                    PagePlanEntry{"import-b", 1, imported('a', 2)}}}}},
  };
}

TEST(UndoHistory, EveryGestureIsUndoneAndRedoneOnBothReplicas) {
  for (const auto& c : gesture_cases()) {
    SCOPED_TRACE(c.name);
    TwoReplicas room;
    testing::seed(room.mine, 3);
    room.sync();
    for (const auto& a : c.setup) room.their_change({a});
    const View before = view_of(room.mine);
    room.my_gesture(c.gesture);
    const View after = view_of(room.mine);
    ASSERT_NE(after, before) << "the gesture changed nothing";
    ASSERT_EQ(view_of(room.theirs), after);
    ASSERT_TRUE(room.history.can(HistoryStep::Undo));

    // Undone, redone, and undone once more (page entries come back under new ids each time).
    for (const auto& [step, expected] : {std::pair{HistoryStep::Undo, before}, std::pair{HistoryStep::Redo, after},
                                         std::pair{HistoryStep::Undo, before}}) {
      ASSERT_EQ(room.step(step), std::nullopt);
      EXPECT_EQ(view_of(room.mine), expected);
      EXPECT_EQ(view_of(room.theirs), expected);
    }
    EXPECT_FALSE(room.history.can(HistoryStep::Undo));
    EXPECT_EQ(room.step(HistoryStep::Undo), StepRefusal::NothingThere);
  }
}

// The exact records come back: authors, creation numbers, replies, stored pages.
TEST(UndoHistory, ADeletedCommentComesBackWithItsRepliesAuthorsAndCreation) {
  TwoReplicas room;
  testing::seed(room.mine, 2);
  room.their_change({A::CreateNote{"note", "thread", 2, 40, 50, "blue", "Bo", 7, "first"}});
  room.their_change({A::AddReply{"thread", "r1", "Cy", "agreed"}});
  room.their_change({A::SetCommentResolved{"thread", true}});
  const auto before = read_comments(room.theirs);
  room.my_gesture({A::DeleteComment{"thread"}});
  ASSERT_TRUE(read_comments(room.theirs).empty());
  ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt);
  EXPECT_EQ(read_comments(room.theirs), before);
  EXPECT_EQ(read_comment_state(room.theirs, "thread")->page_id, "source-2");
}

TEST(UndoHistory, ADeletedPageComesBackAsANewEntryInItsPlaceWithItsMarkup) {
  TwoReplicas room;
  testing::seed(room.mine, 3);
  room.their_change({A::AddAnnotation{"h", 2, kLine, "green", "Bo"}});
  room.my_gesture({A::DeletePagePlan{"source-2"}});
  ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt);
  const auto ids = testing::plan_ids(room.theirs);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], "source-1");
  EXPECT_TRUE(ids[1].starts_with("page-")) << ids[1];
  EXPECT_EQ(ids[2], "source-3");
  EXPECT_EQ(derive_page_plan(room.theirs)[1].source_page, 2u);
  // The markup sits on the new entry; the old id stays deleted.
  EXPECT_EQ(read_annotation_state(room.theirs, "h")->record.page_id, ids[1]);
  testing::apply(room.theirs, A::RestorePagePlan{"source-2", std::nullopt, 2, std::nullopt});
  EXPECT_EQ(testing::plan_ids(room.theirs).size(), 3u);
}

TEST(UndoHistory, RedoneImportsAreNewImportEntries) {
  TwoReplicas room;
  testing::seed(room.mine, 1);
  room.my_gesture({A::ImportPages{std::nullopt, {PagePlanEntry{"import-a", 1, imported('b', 3)}}}});
  ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt);
  ASSERT_EQ(room.step(HistoryStep::Redo), std::nullopt);
  const auto plan = derive_page_plan(room.theirs);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_TRUE(plan[1].id.starts_with("import-") && plan[1].id != "import-a") << plan[1].id;
  EXPECT_EQ(plan[1].imported, imported('b', 3));
}

// An earlier gesture on a page that was deleted and brought back follows the
// page to its new entry.
TEST(UndoHistory, EarlierStepsFollowAPageToItsNewEntry) {
  TwoReplicas room;
  testing::seed(room.mine, 3);
  room.my_gesture({A::AddAnnotation{"h", 2, kLine, "yellow", "Me"}});
  room.my_gesture({A::SetAnnotationColor{"h", "blue"}});
  room.my_gesture({A::DeletePagePlan{"source-2"}});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt) << i;
  EXPECT_TRUE(read_annotations(room.theirs).empty());
  EXPECT_EQ(testing::plan_ids(room.theirs).size(), 3u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(room.step(HistoryStep::Redo), std::nullopt) << i;
  EXPECT_EQ(testing::plan_ids(room.theirs).size(), 2u);
  EXPECT_TRUE(read_annotations(room.theirs).empty());
  ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt);
  ASSERT_EQ(read_annotations(room.theirs).size(), 1u);
  EXPECT_EQ(read_annotations(room.theirs)[0].page, 2u);
  EXPECT_EQ(read_annotations(room.theirs)[0].color, Swatch::Blue);
}

struct ConcurrentCase {
  const char* name;
  std::vector<PdfViewerAction> mine;    // my gesture
  std::vector<PdfViewerAction> theirs;  // then the other reviewer's change
  StepRefusal refusal;
};

TEST(UndoHistory, NeverUndoesAnotherReviewersChange) {
  const std::vector<ConcurrentCase> cases = {
      {"they_delete_my_highlight", {A::AddAnnotation{"h", 1, kLine, "yellow", "Me"}}, {A::DeleteAnnotation{"h"}},
       StepRefusal::DeletedByOthers},
      {"they_recolour_my_highlight", {A::AddAnnotation{"h", 1, kLine, "yellow", "Me"}},
       {A::SetAnnotationColor{"h", "green"}}, StepRefusal::ChangedByOthers},
      {"they_reply_to_my_note", {A::CreateNote{"n", "c", 1, 5, 5, "yellow", "Me", 101, ""}},
       {A::AddReply{"c", "r", "Bo", "hm"}}, StepRefusal::ChangedByOthers},
      {"they_edit_what_i_edited", {A::SetCommentBody{"base-c", "mine"}}, {A::SetCommentBody{"base-c", "theirs"}},
       StepRefusal::ChangedByOthers},
      {"they_delete_the_page_i_moved", {A::MovePagePlan{"source-1", "source-3"}}, {A::DeletePagePlan{"source-1"}},
       StepRefusal::DeletedByOthers},
      {"they_move_the_page_i_moved", {A::MovePagePlan{"source-1", "source-3"}}, {A::MovePagePlan{"source-1", std::nullopt}},
       StepRefusal::ChangedByOthers},
      {"they_mark_up_the_page_i_duplicated", {A::DuplicatePagePlan{"source-1", "page-d", 1, std::nullopt}},
       {A::AddAnnotation{"theirs", 2, kLine, "yellow", "Bo"}}, StepRefusal::ChangedByOthers},
      {"they_delete_my_signature", {A::AddSignature{"s", 1, 1, 2, 3, 4, "Me", "2026-12-13", std::nullopt}},
       {A::DeleteSignature{"s"}}, StepRefusal::DeletedByOthers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoReplicas room;
    testing::seed(room.mine, 3);
    testing::apply(room.mine, A::CreateNote{"base-n", "base-c", 1, 1, 1, "yellow", "Bo", 1, "base"});
    room.sync();
    room.my_gesture(c.mine);
    room.their_change(c.theirs);
    const View theirs_now = view_of(room.theirs);
    EXPECT_EQ(room.step(HistoryStep::Undo), c.refusal);
    EXPECT_EQ(view_of(room.theirs), theirs_now);  // nothing went out
    EXPECT_EQ(view_of(room.mine), theirs_now);
    // The refused step left the history: there is nothing further back.
    EXPECT_FALSE(room.history.can(HistoryStep::Undo));
    EXPECT_FALSE(room.history.can(HistoryStep::Redo));
  }
}

TEST(UndoHistory, RefusalsAreWordedPlainly) {
  EXPECT_EQ(refusal_text(HistoryStep::Undo, StepRefusal::NothingThere), "Nothing to undo");
  EXPECT_EQ(refusal_text(HistoryStep::Redo, StepRefusal::NothingThere), "Nothing to redo");
  EXPECT_EQ(refusal_text(HistoryStep::Undo, StepRefusal::ChangedByOthers),
            "Can't undo: someone else has changed it since");
  EXPECT_EQ(refusal_text(HistoryStep::Redo, StepRefusal::DeletedByOthers),
            "Can't redo: someone else has deleted it since");
}

// My own steps in a row undo whatever order they touched a record in; a
// change of theirs to something else does not stand in the way.
TEST(UndoHistory, MyOwnLaterStepsAndTheirUnrelatedChangesDoNotBlock) {
  TwoReplicas room;
  testing::seed(room.mine, 3);
  room.my_gesture({A::AddAnnotation{"h", 1, kLine, "yellow", "Me"}});
  room.my_gesture({A::SetAnnotationColor{"h", "green"}});
  room.my_gesture({A::MovePagePlan{"source-3", std::nullopt}});
  room.their_change({A::AddAnnotation{"other", 2, kLine, "pink", "Bo"}});
  room.their_change({A::MovePagePlan{"source-2", "source-1"}});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt) << i;
  const auto annotations = read_annotations(room.theirs);
  ASSERT_EQ(annotations.size(), 1u);
  EXPECT_EQ(annotations[0].id, "other");
  EXPECT_EQ(testing::plan_ids(room.theirs), (std::vector<std::string>{"source-1", "source-2", "source-3"}));
}

TEST(UndoHistory, KeepsTheLastTwoHundredAndANewGestureClearsRedo) {
  TwoReplicas room;
  testing::seed(room.mine, 1);
  for (std::size_t i = 0; i < kUndoHistoryLimit + 5; ++i) {
    room.my_gesture({A::AddAnnotation{"h" + std::to_string(i), 1, kLine, "yellow", "Me"}});
  }
  EXPECT_EQ(room.history.size(HistoryStep::Undo), kUndoHistoryLimit);
  ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt);
  ASSERT_EQ(room.step(HistoryStep::Undo), std::nullopt);
  EXPECT_EQ(room.history.size(HistoryStep::Redo), 2u);
  // A gesture that changes nothing is not one to undo and keeps the redo stack.
  room.my_gesture({A::DeleteAnnotation{"missing"}});
  EXPECT_EQ(room.history.size(HistoryStep::Redo), 2u);
  room.my_gesture({A::SetAnnotationColor{"h0", "blue"}});
  EXPECT_FALSE(room.history.can(HistoryStep::Redo));
  EXPECT_EQ(room.history.next_label(HistoryStep::Undo), "colour change");
}

}  // namespace
}  // namespace pdf_actions
