// Flattened saves judged by tools we did not write: qpdf --check for structure,
// pdftotext for note texts, signatures and page order, pdftoppm for where and
// in which colour the markup landed.
#include <gtest/gtest.h>

#include "opened_source_test.h"
#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/flatten.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace pdf::source {
namespace {

using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::Signature;
using pdf_actions::Swatch;
using testing::kClient;
using testing::kDocument;
using testing::TempDir;

// Builds a highlight annotation by "You" on the given page, with the rectangle x, y, w, h as its
// geometry. The id is taken from x, so highlights that share an x also share an id.
Annotation highlight(std::uint64_t page, Swatch colour, double x, double y, double w, double h) {
  return Annotation{"h-" + std::to_string(x), page, colour, "You", AnnoGeom::Highlight{x, y, w, h}};
}
// Note annotations are always yellow and authored by "You". Only the anchor point is given, so the
// marker's size is set by the flattening code.
Annotation note(std::string id, std::uint64_t page, double x, double y) {
  return Annotation{std::move(id), page, Swatch::Yellow, "You", AnnoGeom::Note{x, y}};
}
// A comment attaches to an annotation through `anno`. Its own id is built from the body text.
Comment comment(std::string anno, std::string body) {
  Comment c;
  c.id = "c-" + body;
  c.anno = std::move(anno);
  c.body = std::move(body);
  return c;
}
// A typed signature has no strokes (the last field is nullopt), so flattening has to render the
// signer's name as text.
Signature typed(std::uint64_t page, double x, double y, double w, double h, std::string signer, std::string date) {
  return Signature{"s-" + signer, page, x, y, w, h, std::move(signer), std::move(date), std::nullopt};
}

// The fixture supplies the open document through `doc()`, its state, the temporary directory
// `dir_` and a `save` helper that returns the written path or an error.
class FlattenTest : public testing::OpenedSourceTest {};

// One save covers every markup kind, and the checks go through external tools: qpdf for structure
// and page count, pdftotext for text, and pdftoppm rasters for pixel colours.
TEST_F(FlattenTest, MarkupIsDrawnIntoThePagesAsPeerToolsSeeIt) {
  ReviewSnapshot review;
  review.annotations = {
      highlight(1, Swatch::Yellow, 100, 200, 200, 40),
      highlight(1, Swatch::Blue, 100, 400, 100, 30),
      Annotation{"ink-1", 1, Swatch::Pink, "You", AnnoGeom::Ink{{{50, 600}}}},  // one point: nothing
      Annotation{"ink-2", 1, Swatch::Green, "You", AnnoGeom::Ink{{{300, 600}, {500, 600}, {500, 650}}}},
      note("note-1", 2, 300, 300),
      note("note-2", 2, 300, 500),  // only white space in its comment: marker only
  };
  // Both comments belong to note-1, but the assertions below expect only the first to be drawn. It
  // must also appear without its surrounding white space.
  review.comments = {comment("note-1", "  Check this figure \n"), comment("note-1", "Second thoughts"),
                     comment("note-2", " \t ")};
  // The second signer name is blank, yet its "Signed" date line must still appear. The drawn
  // signature has stroke points at x -1 and 2, outside the unit range, which exercises clamping to
  // its box.
  review.signatures = {
      typed(3, 100, 500, 200, 60, "Ada Lovelace", "2024-05-01"),
      typed(3, 350, 500, 200, 60, "   ", "2024-06-02"),
      Signature{"s-drawn", 3, 100, 650, 200, 60, "Grace Hopper", "2024-07-03",
                std::vector<pdf_actions::Stroke>{{{-1, 0.5}, {2, 0.5}}, {{0.5, 0.5}}}},
  };
  auto saved = save(review, dir_ / "out.pdf");
  ASSERT_TRUE(saved) << saved.error().message;

  std::string report;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved, &report)) << report;
  EXPECT_EQ(testing::qpdf_page_count(*saved), 3);
  const std::string page2 = testing::pdf_text(*saved, 2);
  EXPECT_NE(page2.find("Page 2"), std::string::npos) << page2;
  EXPECT_NE(page2.find("Check this figure"), std::string::npos) << page2;
  // A second comment on the same note must not reach the page text.
  EXPECT_EQ(page2.find("Second thoughts"), std::string::npos) << page2;
  const std::string page3 = testing::pdf_text(*saved, 3);
  for (const char* expected : {"Page 3", "Ada Lovelace", "Signed 2024-05-01", "Signed 2024-06-02", "Grace Hopper",
                               "Signed 2024-07-03"}) {
    EXPECT_NE(page3.find(expected), std::string::npos) << expected << " in " << page3;
  }

  // Colours over white: yellow at alpha 90, blue at 90, green ink, the note marker at 235.
  const testing::Raster p1 = testing::render_page(*saved, 1);
  ASSERT_EQ(p1.width, 612);
  // The point (200, 220) lies inside the yellow highlight, which covers x 100..300 and y 200..240.
  EXPECT_TRUE(testing::near(p1.at(200, 220), {253, 237, 172}, 8));
  // The point (150, 415) lies inside the blue highlight, which covers x 100..200 and y 400..430.
  EXPECT_TRUE(testing::near(p1.at(150, 415), {186, 210, 251}, 8));
  EXPECT_TRUE(testing::near(p1.at(90, 220), {255, 255, 255}, 2));  // left of the highlight
  // The point (400, 600) sits on the first ink segment, from (300, 600) to (500, 600). The wide
  // tolerance allows for anti-aliased stroke edges.
  EXPECT_TRUE(testing::near(p1.at(400, 600), {34, 197, 94}, 40));
  EXPECT_TRUE(testing::near(p1.at(50, 600), {255, 255, 255}, 2));  // the one-point ink
  const testing::Raster p2 = testing::render_page(*saved, 2);
  // Both note markers are anchored at (300, y). Sampling 8 points right of and below the anchor
  // must land inside the marker.
  EXPECT_TRUE(testing::near(p2.at(308, 308), {250, 208, 39}, 8));
  EXPECT_TRUE(testing::near(p2.at(308, 508), {250, 208, 39}, 8));
  // Twenty points below the anchor is already white, which bounds the marker's height.
  EXPECT_TRUE(testing::near(p2.at(308, 320), {255, 255, 255}, 2));  // below the marker
  // The drawn stroke, clamped into the ink area: x 112..288 at y 650 + 6 + 0.5 * 27.6.
  const testing::Raster p3 = testing::render_page(*saved, 3);
  // Both ends of the clamped stroke must be dark, meaning red below 120.
  EXPECT_LT(p3.at(113, 670).r, 120);
  EXPECT_LT(p3.at(286, 670).r, 120);
  // The box edge at x 100 stays white because clamping keeps the stroke inside its margin.
  EXPECT_TRUE(testing::near(p3.at(100, 670), {255, 255, 255}, 2));
}

// The plan lists output pages in order, each naming a source page. Here the pages are source 3,
// source 1, and "page-x" pointing at source 1 again. Source 2 is left out, which deletes it.
TEST_F(FlattenTest, PagesFollowThePlanAfterMoveDuplicateAndDelete) {
  // Page 3 moved to the front, page 1 duplicated, page 2 deleted.
  ASSERT_TRUE(resolve_plan(doc(), {PlanEntry{"source-3", 3, std::nullopt}, PlanEntry{"source-1", 1, std::nullopt},
                                   PlanEntry{"page-x", 1, std::nullopt}}));
  ReviewSnapshot review;
  // Annotation pages count output pages, so page 3 is the duplicate of source page 1. Page 9 does
  // not exist in the output; it is dropped and the save still succeeds.
  review.annotations = {note("n", 3, 100, 100), note("gone", 9, 100, 100)};  // page 9 does not exist
  review.comments = {comment("n", "On the duplicate"), comment("gone", "Never drawn")};
  auto saved = save(review, dir_ / "plan.pdf");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved));
  ASSERT_EQ(testing::qpdf_page_count(*saved), 3);
  const char* expected[] = {"Page 3", "Page 1", "Page 1"};
  for (int page = 1; page <= 3; ++page) {
    EXPECT_NE(testing::pdf_text(*saved, page).find(expected[page - 1]), std::string::npos) << page;
  }
  EXPECT_NE(testing::pdf_text(*saved, 3).find("On the duplicate"), std::string::npos);
  EXPECT_EQ(testing::pdf_text(*saved).find("Never drawn"), std::string::npos);
}

// With an empty snapshot, the text of every page must match the opened source exactly.
TEST_F(FlattenTest, WithoutMarkupTheOutputIsAPageForPageCopy) {
  auto saved = save({}, dir_ / "copy.pdf");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved));
  EXPECT_EQ(testing::pdf_text(*saved), testing::pdf_text(dir_ / "source.pdf"));
}

// This hash has no stored bytes, so output page 2 stays unresolved.
TEST_F(FlattenTest, AwaitingImportedContentRefusesTheSaveAndLeavesNothing) {
  const std::string hash(64, 'a');
  ASSERT_TRUE(resolve_plan(doc(), {PlanEntry{"source-1", 1, std::nullopt},
                                   PlanEntry{"import-1", 1, PlanImport{hash, "pdf", 1, 612000, 792000}}}));
  auto saved = save({}, dir_ / "awaiting.pdf");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "page 2 is still awaiting imported content");
  // A refused save must leave neither the target file nor any temporary file starting with
  // ".velyn-pdf-" in the directory. `rfind(prefix, 0)` only tests for that prefix.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "awaiting.pdf"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".velyn-pdf-", 0), std::string::npos) << entry.path();
  }
}

TEST_F(FlattenTest, LongReversedPlansKeepOrderAndMarkup) {
  // A plan that reverses every page of a long document, with markup on some
  // pages (the first, the last and two neighbours) and none on the rest: every
  // page keeps its place and only its own markup.
  constexpr int kPages = 53;
  testing::write_numbered_pdf(dir_ / "long.pdf", kPages);
  // This replaces the fixture's document with a fresh 53-page one, backed by its own blob
  // directory.
  state_ = testing::open_state(dir_ / "long.pdf", dir_ / "blobs");
  ASSERT_NE(state_, nullptr);
  std::vector<PlanEntry> reversed;
  // Entries run from source 53 down to 1, so output page p shows source page 54 - p. For example,
  // output page 1 shows "Page 53".
  for (int p = kPages; p >= 1; --p) reversed.push_back(PlanEntry{"source-" + std::to_string(p), std::uint64_t(p), {}});
  ASSERT_TRUE(resolve_plan(doc(), reversed));
  const int marked[] = {1, 16, 17, kPages};
  ReviewSnapshot review;
  for (int page : marked) {
    const std::string id = "note-" + std::to_string(page);
    review.annotations.push_back(note(id, static_cast<std::uint64_t>(page), 100, 100));
    review.comments.push_back(comment(id, "Remark on output page " + std::to_string(page)));
  }
  auto saved = save(review, dir_ / "long-out.pdf");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved));
  ASSERT_EQ(testing::qpdf_page_count(*saved), kPages);
  for (int page : {1, 2, 16, 17, 35, kPages}) {
    const std::string text = testing::pdf_text(*saved, page);
    // The trailing newline keeps a check like "Page 5" from matching inside "Page 53".
    EXPECT_NE(text.find("Page " + std::to_string(kPages + 1 - page) + "\n"), std::string::npos) << page << text;
    const bool has_note = std::find(std::begin(marked), std::end(marked), page) != std::end(marked);
    // A page must show a remark exactly when it is among the marked pages. Output pages 2 and 35
    // are unmarked and must show none.
    EXPECT_EQ(text.find("Remark on output page " + std::to_string(page)) != std::string::npos, has_note) << page;
  }
}

// Covers both clamping limits and one unclamped middle value. A box height of 0 falls to the 10
// minimum, and 100 is capped at 22.
TEST(TypedSignatureSize, IsClampedToTenAndTwentyTwo) {
  struct Case {
    double box_height, size;
  };
  for (const Case& c : {Case{10, 10}, Case{100, 22}, Case{50, 16.56}, Case{0, 10}}) {
    EXPECT_NEAR(typed_signature_size(c.box_height), c.size, 1e-9) << c.box_height;
  }
}

}  // namespace
}  // namespace pdf::source
