// Saved files keep their navigation: the outline of the copied pages and the
// PDF's own links (explicit, GoTo and named destinations), retargeted to the
// saved pages after moves, deletions and duplications; read back with
// qpdf --json and checked with qpdf --check. Marked pages keep their own
// content stream byte for byte.
#include <gtest/gtest.h>

#include "navigation_fixtures.h"
#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace pdf::source {
namespace {

using testing::kClient;
using testing::kDocument;
using testing::NavLink;
using testing::NavOutline;
using testing::NavTarget;
using testing::SeenLink;
using testing::SeenOutline;
using Form = NavTarget::Form;

NavTarget to(int page) { return {Form::Explicit, page, {}}; }
NavTarget go_to(int page) { return {Form::GoToAction, page, {}}; }
NavTarget named(std::string name, int page) { return {Form::NamedString, page, std::move(name)}; }
NavTarget named_name(std::string name, int page) { return {Form::NamedName, page, std::move(name)}; }

SeenLink link_to(int page) { return {page, {}}; }

class SavedNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_home();
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    // Five pages; every form of destination, forward and backward links.
    testing::write_navigation_pdf(
        source(), 5,
        {NavOutline{"Chapter 1", to(1), -1, true}, NavOutline{"Section 1.1", go_to(2), 0, true},
         NavOutline{"Section 1.2", named("sec-three", 3), 0, true},
         NavOutline{"Chapter 2", named_name("ChapterTwo", 4), -1, false}, NavOutline{"Section 2.1", to(5), 3, true},
         NavOutline{"Heading", {}, -1, true}},
        {NavLink{1, to(5)}, NavLink{1, named("sec-three", 3)}, NavLink{2, named_name("ChapterTwo", 4)},
         NavLink{3, to(2)}, NavLink{3, NavTarget{Form::Uri, 0, "https://example.org/"}}, NavLink{4, go_to(1)},
         NavLink{5, go_to(1)}});
    state_ = testing::open_state(source(), dir_ / "blobs");
    ASSERT_NE(state_, nullptr);
  }

  std::filesystem::path source() const { return dir_ / "source.pdf"; }
  WorkerDocument& doc() { return *state_->lookup_document(kClient, kDocument); }

  std::filesystem::path save(ReviewSnapshot review, const std::string& name, SaveForm form = SaveForm::Flattened) {
    SaveRequest request{std::make_shared<const ReviewSnapshot>(std::move(review)), dir_ / name, ++save_id_, kDocument,
                        form};
    SourceReply prepared = run_prepare_save(*state_, kClient, PrepareSave{request});
    if (auto* failed = std::get_if<SaveFailed>(&prepared)) ADD_FAILURE() << failed->message;
    SourceReply committed =
        run_commit_save(*state_, kClient, CommitSave{request, std::get<SavePrepared>(prepared).private_file});
    if (auto* failed = std::get_if<SaveFailed>(&committed)) ADD_FAILURE() << failed->message;
    return dir_ / name;
  }

  testing::TempDir dir_;
  std::unique_ptr<WorkerState> state_;
  std::uint64_t save_id_ = 0;
};

ReviewSnapshot note_on(std::uint64_t page) {
  ReviewSnapshot review;
  review.annotations = {pdf_actions::Annotation{"n", page, pdf_actions::Swatch::Blue, "You",
                                                pdf_actions::AnnoGeom::Note{300, 300}}};
  return review;
}

TEST_F(SavedNavigationTest, AnUnchangedPlanKeepsTheOutlineAndEveryLink) {
  const std::filesystem::path saved = save(note_on(1), "same.pdf");
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_ok(saved, &report)) << report;
  const testing::SeenNavigation original = testing::read_navigation(source());
  const testing::SeenNavigation seen = testing::read_navigation(saved);
  ASSERT_EQ(original.outline.size(), 3u);
  EXPECT_EQ(seen.outline, original.outline);
  const std::vector<std::vector<SeenLink>> expected = {
      {link_to(5), link_to(3)}, {link_to(4)}, {link_to(2), SeenLink{std::nullopt, "https://example.org/"}},
      {link_to(1)}, {link_to(1)}};
  EXPECT_EQ(seen.links, expected);
}

TEST_F(SavedNavigationTest, MovedDeletedAndDuplicatedPagesRetargetTheOutlineAndLinks) {
  // Page 5 first, then page 1, page 3 and a copy of page 1; pages 2 and 4 deleted.
  ASSERT_TRUE(resolve_plan(doc(), {PlanEntry{"source-5", 5, std::nullopt}, PlanEntry{"source-1", 1, std::nullopt},
                                   PlanEntry{"source-3", 3, std::nullopt}, PlanEntry{"page-x", 1, std::nullopt}}));
  // The markup goes on the first copy of page 1: drawn into it, or written
  // as annotations beside its links.
  for (const SaveForm form : {SaveForm::Flattened, SaveForm::Editable}) {
    SCOPED_TRACE(form == SaveForm::Editable ? "editable" : "flattened");
    const std::filesystem::path saved = save(note_on(2), "plan.pdf", form);
    std::string report;
    EXPECT_TRUE(testing::qpdf_check_ok(saved, &report)) << report;
    ASSERT_EQ(testing::qpdf_page_count(saved), 4);
    const testing::SeenNavigation seen = testing::read_navigation(saved);

    // Section 1.1 led to the deleted page 2 and is gone; Chapter 2 led to the
    // deleted page 4 but stays as the heading of Section 2.1; both copies of
    // page 1 count as its first copy.
    const std::vector<SeenOutline> outline = {
        {"Chapter 1", 2, {{"Section 1.2", 3, {}}}},
        {"Chapter 2", std::nullopt, {{"Section 2.1", 1, {}}}},
        {"Heading", std::nullopt, {}},
    };
    EXPECT_EQ(seen.outline, outline);
    const std::vector<std::vector<SeenLink>> links = {
        {link_to(2)},                                   // page 5's link back to page 1
        {link_to(1), link_to(3)},                       // page 1: to page 5 (forward) and "sec-three"
        {SeenLink{std::nullopt, "https://example.org/"}},  // page 3: its link to page 2 is gone
        {link_to(1), link_to(3)},                       // the copy of page 1
    };
    EXPECT_EQ(seen.links, links);
    for (const std::string& object : seen.link_objects[3]) {
      EXPECT_EQ(std::count(seen.link_objects[1].begin(), seen.link_objects[1].end(), object), 0)
          << "the copy of page 1 shares link " << object;
    }
    EXPECT_NE(testing::pdf_text(saved, 2).find("Page 1"), std::string::npos);
  }
}

TEST_F(SavedNavigationTest, AnOutlineThatLoopsIsReadOnceAndTheSaveSucceeds) {
  testing::loop_outline(source());
  state_ = testing::open_state(source(), dir_ / "blobs");
  ASSERT_NE(state_, nullptr);
  const std::filesystem::path saved = save({}, "loop.pdf");
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_ok(saved, &report)) << report;
  const testing::SeenNavigation seen = testing::read_navigation(saved);
  std::vector<std::string> titles;
  for (const SeenOutline& entry : seen.outline) titles.push_back(entry.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Chapter 1", "Chapter 2", "Heading"}));
  ASSERT_EQ(seen.outline.front().kids.size(), 2u);
  EXPECT_TRUE(seen.outline.front().kids.front().kids.empty());
}

// The content streams of `page` (from 1) of `pdf`, decoded.
std::vector<std::string> page_streams(const std::filesystem::path& pdf, int page) {
  const testing::CommandResult pages = testing::run_command("qpdf --show-pages '" + pdf.string() + "'");
  std::vector<std::string> streams;
  const std::string marker = "page " + std::to_string(page) + ": ";
  std::size_t at = pages.output.find(marker);
  if (at == std::string::npos) return streams;
  std::size_t end = pages.output.find("\npage ", at + 1);
  const std::string block = pages.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::size_t line = block.find("content:");
  while ((line = block.find("\n    ", line)) != std::string::npos) {
    line += 5;
    const std::string object = block.substr(line, block.find(' ', line) - line);
    streams.push_back(testing::run_command("qpdf --show-object=" + object + " --filtered-stream-data '" +
                                           pdf.string() + "'").output);
  }
  return streams;
}

TEST_F(SavedNavigationTest, MarkedPagesKeepTheirOwnContentStreamUntouched) {
  ASSERT_TRUE(resolve_plan(doc(), {PlanEntry{"source-1", 1, std::nullopt}, PlanEntry{"page-x", 1, std::nullopt}}));
  ReviewSnapshot review = note_on(1);
  review.annotations.push_back(review.annotations.front());
  review.annotations.back().page = 2;
  const std::filesystem::path saved = save(review, "content.pdf");
  const std::vector<std::string> original = page_streams(source(), 1);
  ASSERT_EQ(original.size(), 1u);
  ASSERT_GT(original.front().size(), 20u);
  for (int page : {1, 2}) {
    const std::vector<std::string> streams = page_streams(saved, page);
    EXPECT_GE(streams.size(), 2u) << page;  // its own stream and the markup after it
    EXPECT_EQ(std::count(streams.begin(), streams.end(), original.front()), 1) << page;
  }
}

}  // namespace
}  // namespace pdf::source
