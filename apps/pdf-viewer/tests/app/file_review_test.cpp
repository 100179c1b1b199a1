// What the viewer does with the reviews an opened PDF holds: other readers'
// markup comes in once by itself, a carried review is offered on a banner
// until restored (here or anywhere) or dismissed, restored ids come from the
// review's, and the worker is told which file markup the review now draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "actions/action_json.h"
#include "actions/resource_tree.h"
#include "actions/review_store.h"
#include "app/access_ids.h"
#include "app/file_review_flow.h"
#include "app/keyboard_focus.h"
#include "app/markup_geometry.h"
#include "app/resource_context.h"
#include "app/ui/restore_banner.h"
#include "file_test_support.h"

namespace {

namespace source = pdf::source;
using pdf_actions::AnnoGeom;
using pdf_actions::MarkupOrigin;
using pdf_app::PdfApp;

// The content hash the opened document reports; the file-markup marker built from it is what the
// tests expect in taken_over and in file_import_done.
constexpr std::string_view kHash = "c0ffee";
// The carried review's id: each restored id is derived from it together with the record's own id,
// and the carried-review marker in the takeover list is built from it.
constexpr std::string_view kReviewId = "6f1c1f7e-5c55-4d0e-9d8f-2c3a5e1b7a10";

// Builds a carried review with two annotations, two comments and one signature, one annotation and
// one comment of them already flattened, so the origin table below can tell the two save forms
// apart. Comment c1 hangs on note n1 and has reply r1, which lets a restore be checked for
// remapping the anchor and the reply id as well as the record ids.
source::CarriedReview carried(source::SaveForm form) {
  source::CarriedReview c;
  c.review_id = std::string(kReviewId);
  c.form = form;
  auto& m = c.review;
  m.annotations.push_back({"n1", 1, pdf_actions::Swatch::Blue, "Ann", AnnoGeom::Note{40, 50}, MarkupOrigin::Here});
  m.annotations.push_back(
      {"h1", 2, pdf_actions::Swatch::Pink, "Ann", AnnoGeom::Highlight{1, 2, 3, 4}, MarkupOrigin::Flattened});
  m.comments.push_back({"c1", "n1", 1, "Ann", "first", 101, false, {{"r1", "Bo", "agreed"}}, MarkupOrigin::Here});
  m.comments.push_back({"c2", std::nullopt, 2, "Bo", "second", 102, true, {}, MarkupOrigin::Flattened});
  m.signatures.push_back({"s1", 2, 10, 20, 180, 56, "Ann", "2026-01-02", std::nullopt, MarkupOrigin::Here});
  return c;
}

// Builds the worker's answer for an opened file; the flags choose a carried review, foreign
// markup, both or neither, and each part comes with the takeover entries that name its marker.
std::shared_ptr<const source::FileReview> file_review(bool with_carried, bool with_foreign) {
  auto found = std::make_shared<source::FileReview>();
  if (with_carried) {
    found->carried = carried(source::SaveForm::Editable);
    // Only this entry carries the review's marker, and the flow tests expect that marker in
    // taken_over only after a restore.
    found->takeover.push_back({0, 0, "Text", source::carried_review_marker(kReviewId)});
  }
  if (with_foreign) {
    found->foreign.annotations.push_back(
        {"f-a", 2, pdf_actions::Swatch::Green, "Other", AnnoGeom::Highlight{5, 6, 7, 8}, MarkupOrigin::File});
    found->foreign.comments.push_back({"f-c", "f-a", 2, "Other", "from elsewhere", 0, false, {}, MarkupOrigin::File});
    // The highlight and its popup are two file objects under one file-markup marker; taken_over is
    // a set, so the test expects that marker in it once.
    found->takeover.push_back({1, 0, "Highlight", source::file_markup_marker(kHash)});
    found->takeover.push_back({1, 1, "Popup", source::file_markup_marker(kHash)});
  }
  return found;
}

// Linear search by id that returns null instead of an end iterator, so callers can ASSERT_TRUE on
// it; the pointer stays valid only while the list is not changed.
template <class T>
const T* find_id(const std::vector<T>& list, std::string_view id) {
  const auto it = std::ranges::find_if(list, [&](const T& r) { return r.id == id; });
  return it == list.end() ? nullptr : &*it;
}

class FileReviewFlow : public ::testing::Test {
 protected:
  // The worker's jobs record requests and answer nothing, so every reply the viewer needs is
  // handed to it here through handle_reply; jobs_ keeps a raw pointer because ownership moves into
  // the worker.
  void SetUp() override {
    auto jobs = std::make_unique<file_test::RecordingJobs>();
    jobs_ = jobs.get();
    worker_ = source::SourceWorker::start(std::move(jobs));
    app_ = std::make_unique<PdfApp>(*source::SourceClient::open(*worker_));
    driver_ = std::make_unique<file_test::Driver>(*app_);
  }
  // The driver holds a reference to the app, so it goes first; the worker is dropped after the app
  // by the fixture's reverse declaration order, so it outlives the client the app was built on.
  void TearDown() override {
    driver_.reset();
    app_.reset();
  }

  // Opens `path` holding `found`, binds its record and lets the frame follow it.
  void open(const std::string& path, std::shared_ptr<const source::FileReview> found) {
    // The pending open's request id is reused for the Opened reply, as the raster document id and
    // for the review read, which ties all three answers to this one open.
    app_->start_open(path);
    const auto id = app_->pending_open->request_id;
    source::Opened o;
    o.request_id = id;
    o.opened.document = source::Document::blank_pages("T", "", 2, 612, 792);
    o.opened.file_name = "a.pdf";
    o.opened.raster_document = id;
    o.opened.page_sizes.assign(2, source::PageSize{612, 792});
    o.opened.content_hash = std::string(kHash);
    // The opened document has two blank 612 by 792 pages, matching the page sizes, with the
    // content hash kHash.
    app_->handle_reply(std::move(o));
    // What the worker answers once the first page is shown.
    app_->handle_reply(source::FileReviewRead{id, std::move(found)});
    // The assert sits in a helper that returns void, so a failure only returns from open; the test
    // body goes on and later checks fail in its place.
    driver_->frame();
    ASSERT_FALSE(app_->waiting_for_record);
    driver_->frame();
  }
  // True only when a resource context exists and the first node of its resource tree has a
  // restore-review action; the tests use it both to see the action offered and to see it
  // withdrawn.
  bool offers_restore_action() {
    const auto context = pdf_app::resource_context(*app_);
    return context && pdf_actions::resource_tree(*context).front().find_action("restore-review") != nullptr;
  }

  // Declared first, so the private home and its environment are in place before SetUp starts the
  // worker, and it is removed last.
  file_test::TempHome home_;
  file_test::RecordingJobs* jobs_ = nullptr;
  std::unique_ptr<source::SourceWorker> worker_;
  std::unique_ptr<PdfApp> app_;
  std::unique_ptr<file_test::Driver> driver_;
};

// carried_restore turns a carried review into import records under the marker "review:" plus the
// review id, with every record, anchor and reply id passed through restored_id.
TEST(FileReviewImport, RestoredIdsComeFromTheReviewAndOriginsFromTheSavedForm) {
  const auto editable = pdf_app::carried_restore(carried(source::SaveForm::Editable));
  EXPECT_EQ(editable.marker, "review:" + std::string(kReviewId));
  ASSERT_EQ(editable.annotations.size(), 2u);
  ASSERT_EQ(editable.comments.size(), 2u);
  ASSERT_EQ(editable.signatures.size(), 1u);
  const auto id = [](std::string_view original) { return pdf_app::restored_id(kReviewId, original); };
  EXPECT_EQ(editable.annotations[0].id, id("n1"));
  EXPECT_EQ(editable.comments[0].id, id("c1"));
  EXPECT_EQ(editable.comments[0].anno, id("n1"));  // the thread stays on its note
  EXPECT_EQ(editable.comments[0].replies.at(0).id, id("r1"));
  EXPECT_EQ(editable.signatures[0].id, id("s1"));
  // Page numbers become page ids: page 1 gives "source-1" and page 2 gives "source-2".
  EXPECT_EQ(editable.annotations[0].page_id, "source-1");
  EXPECT_EQ(editable.comments[1].page_id, "source-2");
  // UUIDs, the same wherever the review is restored, and another review's differ.
  EXPECT_EQ(id("n1").size(), 36u);
  // Two restores of the same review compare equal, so the derived ids do not vary from call to
  // call.
  EXPECT_EQ(pdf_app::carried_restore(carried(source::SaveForm::Editable)), editable);
  EXPECT_NE(pdf_app::restored_id("another-review", "n1"), id("n1"));

  // From an editable save the markup is the file's, except what was flattened
  // already; from a flattened save all of it is in the pages.
  struct Case {
    source::SaveForm form;
    std::vector<std::optional<std::string>> annotations, comments, signatures;
  };
  // Traced: in an editable save n1, c1 and s1 come from the Here origin and read "file", while h1
  // and c2 were flattened and stay "flattened"; in a flattened save all five read "flattened".
  const Case cases[] = {
      {source::SaveForm::Editable, {"file", "flattened"}, {"file", "flattened"}, {"file"}},
      {source::SaveForm::Flattened, {"flattened", "flattened"}, {"flattened", "flattened"}, {"flattened"}},
  };
  for (const auto& c : cases) {
    const auto import = pdf_app::carried_restore(carried(c.form));
    const auto origins = [](const auto& records) {
      std::vector<std::optional<std::string>> out;
      for (const auto& r : records) out.push_back(r.origin);
      return out;
    };
    EXPECT_EQ(origins(import.annotations), c.annotations);
    EXPECT_EQ(origins(import.comments), c.comments);
    EXPECT_EQ(origins(import.signatures), c.signatures);
  }
}

TEST(FileReviewImport, TheBannerCountsComments) {
  source::CarriedReview c;
  const std::pair<std::size_t, std::string> cases[] = {
      {0, "This PDF carries a review with 0 comments"},
      {1, "This PDF carries a review with 1 comment"},
      {12, "This PDF carries a review with 12 comments"}};
  for (const auto& [n, text] : cases) {
    // assign replaces the list, so each case holds exactly n comments whatever the previous case
    // left.
    c.review.comments.assign(n, pdf_actions::Comment{});
    EXPECT_EQ(pdf_app::restore_banner_text(c), text);
  }
}

TEST_F(FileReviewFlow, ForeignMarkupComesInOnceAndACarriedReviewIsRestoredOnce) {
  const std::string path = (home_.dir() / "carried.pdf").string();
  open(path, file_review(true, true));
  auto& doc = driver_->document();

  // Other readers' markup came in by itself, as the file's, and cannot be undone.
  const auto* foreign = find_id(app_->review.annotations, "f-a");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->origin, MarkupOrigin::File);
  EXPECT_EQ(foreign->page, 2u);
  ASSERT_TRUE(find_id(app_->review.comments, "f-c"));
  // The automatic import adds no undo step and no unexported change.
  EXPECT_FALSE(app_->history.can(pdf_actions::HistoryStep::Undo));
  EXPECT_FALSE(app_->has_unexported_changes()) << "the file's own markup is no change to save";
  EXPECT_TRUE(pdf_actions::file_import_done(doc, source::file_markup_marker(kHash)));
  // ... and the worker is told once to take the file's objects of it out.
  EXPECT_EQ(app_->file_review.taken_over, (std::set<std::string>{source::file_markup_marker(kHash)}));

  // The carried review is offered: the banner, its buttons for assistive
  // technology and the keyboard, and the document's action.
  ASSERT_TRUE(pdf_app::restore_banner_shown(*app_));
  const auto tree = app_->accessibility();
  ASSERT_TRUE(tree);
  // The banner's buttons are reached by their fixed accessibility ids rather than by position.
  const auto* restore = find_node(*tree, pdf_app::access_id::kReviewBannerRestore);
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->label, "Restore");
  EXPECT_TRUE(find_node(*tree, pdf_app::access_id::kReviewBannerDismiss));
  const auto order = pdf_app::focus_order(*app_);
  EXPECT_TRUE(std::ranges::any_of(order, [](const auto& t) { return t.name == "banner.restore"; }));
  EXPECT_TRUE(offers_restore_action());

  // A click on Restore adds the review with its own ids, as the file's markup.
  const auto layout = pdf_app::restore_banner_layout(app_->regions.canvas);
  driver_->send(velyn_ui::PointerPress{layout.restore.center()});
  driver_->send(velyn_ui::PointerRelease{layout.restore.center()});
  driver_->frame();
  const auto id = [](std::string_view original) { return pdf_app::restored_id(kReviewId, original); };
  const auto* note = find_id(app_->review.annotations, id("n1"));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->origin, MarkupOrigin::File);
  const auto* thread = find_id(app_->review.comments, id("c1"));
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->anno, id("n1"));
  EXPECT_EQ(thread->replies.at(0).id, id("r1"));
  // c2 was already flattened in the review, so even an editable save leaves it Flattened.
  EXPECT_EQ(find_id(app_->review.comments, id("c2"))->origin, MarkupOrigin::Flattened);
  // Three annotations are the foreign f-a plus the restored n1 and h1; three comments are f-c plus
  // c1 and c2.
  EXPECT_EQ(app_->review.annotations.size(), 3u);
  EXPECT_EQ(app_->review.comments.size(), 3u);
  EXPECT_EQ(app_->review.signatures.size(), 1u);
  EXPECT_FALSE(pdf_app::restore_banner_shown(*app_));
  EXPECT_FALSE(offers_restore_action());
  // Like the foreign import, the restore is neither undoable nor a change to save.
  EXPECT_FALSE(app_->history.can(pdf_actions::HistoryStep::Undo));
  EXPECT_FALSE(app_->has_unexported_changes());
  EXPECT_EQ(app_->file_review.taken_over, (std::set<std::string>{source::file_markup_marker(kHash),
                                                                   source::carried_review_marker(kReviewId)}));

  // Flattened markup is in the page's pixels: it is listed, never picked on the canvas.
  const auto* flattened = find_id(app_->review.annotations, id("h1"));
  ASSERT_TRUE(flattened);
  // A point on page 2 taken from h1's own numbers returns no hit, because flattened markup is not
  // picked on the canvas.
  EXPECT_EQ(pdf_app::annotation_at(app_->review, 2, {2, 3}), nullptr);

  // Opening the file again adds nothing and offers nothing.
  const auto changes = doc.change_count();
  open(path, file_review(true, true));
  EXPECT_EQ(driver_->document().change_count(), changes);
  EXPECT_FALSE(pdf_app::restore_banner_shown(*app_));
  EXPECT_EQ(app_->review.annotations.size(), 3u);
}

TEST_F(FileReviewFlow, DismissHidesTheBannerForThisOpenOnly) {
  const std::string path = (home_.dir() / "dismissed.pdf").string();
  open(path, file_review(true, false));
  ASSERT_TRUE(pdf_app::restore_banner_shown(*app_));
  auto ctx = driver_->context();
  // The dismissal goes through the semantic Click action on the dismiss button's id instead of a
  // pointer click.
  ASSERT_TRUE(app_->perform_semantic_action(
      {std::string(pdf_app::access_id::kReviewBannerDismiss), velyn_ui::a11y::ActionKind::Click, {}},
      driver_->document(), ctx));
  driver_->frame();
  EXPECT_FALSE(pdf_app::restore_banner_shown(*app_));
  EXPECT_FALSE(offers_restore_action());
  EXPECT_TRUE(app_->review.annotations.empty());
  EXPECT_TRUE(app_->file_review.taken_over.empty()) << "nothing was imported: the file draws its own markup";

  // The next open offers it again, and the document's action restores it.
  open(path, file_review(true, false));
  ASSERT_TRUE(pdf_app::restore_banner_shown(*app_));
  const auto context = pdf_app::resource_context(*app_);
  ASSERT_TRUE(context);
  const auto tree = pdf_actions::resource_tree(*context);
  const auto* action = tree.front().find_action("restore-review");
  ASSERT_TRUE(action);
  // The action's JSON has to decode back into a viewer action before it can be dispatched; on
  // failure the message shows both the error and the raw JSON.
  const auto decoded = pdf_actions::decode_action(action->action().json);
  ASSERT_TRUE(decoded) << decoded.error().text() << "\n" << action->action().json;
  auto ctx2 = driver_->context();
  // A change of this viewer's own stays one to save after the restore.
  ASSERT_TRUE(app_->dispatch_action(driver_->document(), ctx2,
                                    pdf_actions::PdfViewerAction::AddAnnotation{
                                        "mine", 1, AnnoGeom::Highlight{1, 1, 9, 9}, "green", "Me"}));
  ASSERT_TRUE(app_->has_unexported_changes());
  ASSERT_TRUE(app_->dispatch_action(driver_->document(), ctx2, *decoded));
  driver_->frame();
  // Two comments are c1 and c2; this file has no foreign markup.
  EXPECT_EQ(app_->review.comments.size(), 2u);
  EXPECT_FALSE(pdf_app::restore_banner_shown(*app_));
  EXPECT_TRUE(app_->has_unexported_changes());
}

TEST_F(FileReviewFlow, PagesWhoseFileMarkupWasTakenOverAreDrawnAgain) {
  open((home_.dir() / "taken.pdf").string(), file_review(false, true));
  const auto document = *app_->doc->raster_document;
  // A 2 by 2 RGBA image needs 16 bytes; all 255 makes it opaque white.
  const velyn_ui::Image image = velyn_ui::Image::from_rgba(2, 2, std::vector<std::uint8_t>(16, 255));
  for (const char* entry : {"source-1", "source-2"}) {
    // Each page is cached under two keys, 96 and 480, giving four entries.
    app_->rasters.insert({entry, 96}, image);
    app_->rasters.insert({entry, 480}, image);
  }
  // A reply for another raster document id leaves every entry in place.
  app_->handle_reply(source::FileMarkupTakenOver{document + 1, {1}});  // another document: nothing
  EXPECT_EQ(app_->rasters.size(), 4u);
  // Page index 1 is the second page, so both source-2 entries are dropped while the two source-1
  // entries stay, leaving 2.
  app_->handle_reply(source::FileMarkupTakenOver{document, {1}});
  EXPECT_TRUE(app_->rasters.lookup({"source-1", 96}));
  EXPECT_FALSE(app_->rasters.lookup({"source-2", 96}));
  EXPECT_FALSE(app_->rasters.lookup({"source-2", 480}));
  EXPECT_EQ(app_->rasters.size(), 2u);
}

}  // namespace
