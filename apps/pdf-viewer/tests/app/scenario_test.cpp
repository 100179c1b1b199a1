// The named start-up states, rendered as a screenshot renders them, each judged
// by the pixels that show its state: no golden images, only colours at places
// the viewer's own geometry names.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/demo_import.h"
#include "app/launch.h"
#include "app/markup_geometry.h"
#include "app/pdf_app.h"
#include "app/sample_document.h"
#include "app/scenarios.h"
#include "app/ui/page_canvas.h"
#include "pdf_fixtures.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/launch_args.h"
#include "velyn_ui/theme.h"

namespace {

using pdf_app::PdfApp;
using velyn_ui::Color;
using velyn_ui::Rect;
using velyn_ui::headless::FrameHarness;
namespace fixtures = pdf::source::testing;

const velyn_ui::Colors& colors() {
  static const velyn_ui::Theme theme = velyn_ui::Theme::light();  // what screenshots are drawn in
  return theme.colors;
}

Color blend(Color over, double alpha255, Color under) {
  const double a = alpha255 / 255;
  return {over.r * a + under.r * (1 - a), over.g * a + under.g * (1 - a), over.b * a + under.b * (1 - a), 1};
}
bool near(Color a, Color b, double tolerance = 3.0 / 255) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
Color rgb(pdf_app::Rgb8 c) { return Color::rgb8(c.r, c.g, c.b); }
double luma(Color c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// Pixels of `area` (clipped to the frame) that pass `test`, and how many it holds.
struct Count {
  int passing = 0, total = 0;
  [[nodiscard]] double share() const { return total ? double(passing) / total : 0; }
};
Count count(const FrameHarness& h, const Rect& area, const std::function<bool(Color)>& test) {
  Count c;
  const auto x0 = std::uint32_t(std::max(0.0, std::ceil(area.x0)));
  const auto y0 = std::uint32_t(std::max(0.0, std::ceil(area.y0)));
  const auto x1 = std::min(h.width(), std::uint32_t(std::max(0.0, std::floor(area.x1))));
  const auto y1 = std::min(h.height(), std::uint32_t(std::max(0.0, std::floor(area.y1))));
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      ++c.total;
      if (test(h.pixel(x, y))) ++c.passing;
    }
  }
  return c;
}
Color pixel_at(const FrameHarness& h, double x, double y) { return h.pixel(std::uint32_t(x), std::uint32_t(y)); }

// A PDF of three numbered pages and a private home for the content store.
class ScenarioShots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixtures::isolate_home(); }
  void SetUp() override { fixtures::write_numbered_pdf(pdf_, 3); }

  // The frame `pdf-viewer --screenshot … --scenario NAME [three.pdf]` captures.
  velyn::Result<FrameHarness> shot(const std::string& scenario, bool on_pdf) {
    std::vector<std::string> args{"--scenario", scenario, "--screenshot", (dir_ / "shot.png").string()};
    if (on_pdf) args.push_back(pdf_.string());
    static constexpr std::string_view kFlags[] = {pdf_app::kSampleFlag};
    auto parsed = velyn_ui::launch::LaunchArgs::parse(args, kFlags);
    if (!parsed) return std::unexpected(parsed.error());
    return pdf_app::screenshot_frame(*parsed);
  }

  fixtures::TempDir dir_;
  std::filesystem::path pdf_ = dir_ / "three.pdf";
};

using Check = std::function<void(FrameHarness&, PdfApp&)>;

void editor_open(FrameHarness& h, PdfApp& app) {
  ASSERT_TRUE(app.sidebar.editor);
  ASSERT_FALSE(app.review.comments.empty());
  EXPECT_EQ(app.sidebar.editor->target, app.review.comments.front().id);
  EXPECT_EQ(app.sidebar.editor->input.text(), app.review.comments.front().body);
  // Its caret is drawn in the sidebar, in accent.
  const auto caret = app.ime_cursor_rect();
  ASSERT_TRUE(caret);
  EXPECT_TRUE(app.regions.sidebar.contains(caret->center()));
  EXPECT_GE(count(h, caret->inset(-1, 0), [](Color c) { return near(c, colors().accent, 0.1); }).passing, 3);
}

void hud_shown(FrameHarness& h, PdfApp& app) {
  ASSERT_TRUE(app.input.selection);
  const auto& layer = *app.page_texts.at(1);
  const auto s = app.input.selection->start, e = app.input.selection->end;
  EXPECT_EQ(layer.text.substr(s, e - s + 1), pdf_app::kHudWord);
  // The word is shown selected: accent at 70 over the paper around its glyphs.
  const auto rects = pdf_app::selection_rects(layer, s, e);
  ASSERT_EQ(rects.size(), 1u);
  const Rect page = app.page_rect(0);
  const double z = app.viewport.zoom();
  const Rect word{page.x0 + rects[0].x * z, page.y0 + rects[0].y * z, page.x0 + (rects[0].x + rects[0].w) * z,
                  page.y0 + (rects[0].y + rects[0].h) * z};
  EXPECT_GT(count(h, word, [](Color c) { return near(c, blend(colors().accent, 70, pdf_app::kPaper)); }).share(), 0.3);
  // The HUD is drawn: its five swatch dots in their colours.
  ASSERT_EQ(app.input.hud.swatches.size(), 5u);
  const Color swatches[] = {colors().yellow, colors().green, colors().pink, colors().blue, colors().purple};
  for (const auto& [id, dot] : app.input.hud.swatches) {
    EXPECT_TRUE(near(pixel_at(h, dot.center().x, dot.center().y), swatches[id])) << "swatch " << id;
  }
}

void bubble_pinned(FrameHarness& h, PdfApp& app) {
  // Long after any poke has faded, the pinned bubble still shows.
  const double later = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + 60;
  h.state().set_clock([later] { return later; });
  h.frame();
  ASSERT_TRUE(app.bubble_pill.has_area());
  EXPECT_GT(count(h, app.bubble_pill.inset(14, 4), [](Color c) { return luma(c) < 0.35; }).share(), 0.5);
}

void menu_shown(FrameHarness& h, PdfApp& app) {
  ASSERT_TRUE(app.input.menu.is_open());
  ASSERT_TRUE(app.input.menu_target);
  const auto first_highlight = std::ranges::find_if(app.review.annotations, [](const auto& a) {
    return std::holds_alternative<pdf_actions::AnnoGeom::Highlight>(a.geom.value);
  });
  ASSERT_NE(first_highlight, app.review.annotations.end());
  EXPECT_EQ(app.input.menu_target->id, first_highlight->id);
  // The item's right half, clear of its label, is the menu's surface over the
  // page's text and highlights.
  const Rect item = app.input.menu.item_rect(0);
  const Rect clear{item.center().x, item.y0 + 2, item.x1 - 2, item.y1 - 2};
  EXPECT_GT(count(h, clear, [](Color c) { return near(c, colors().surface); }).share(), 0.98);
  EXPECT_TRUE(app.regions.canvas.contains(item.center()));
}

void hits_painted(FrameHarness& h, PdfApp& app) {
  EXPECT_EQ(app.search.field.text(), "the");
  EXPECT_EQ(app.search.field.cursor_pos(), 3u);
  ASSERT_FALSE(app.search.block_matches.empty());
  // Blocks holding a match are backed in accent at 26, the current one at 64.
  const Rect page = app.page_rect(app.current_page - 1);
  const auto backed = [&](double alpha) {
    return count(h, page, [alpha](Color c) { return near(c, blend(colors().accent, alpha, pdf_app::kPaper)); }).passing;
  };
  EXPECT_GT(backed(26), 2000);
  EXPECT_GT(backed(64), 1000);
}

void pad_strokes(FrameHarness& h, PdfApp& app) {
  EXPECT_EQ(app.tool, pdf_app::Tool::Sign);
  EXPECT_TRUE(app.panels.sidebar_open);
  EXPECT_EQ(app.sidebar.tab, pdf_app::SidebarTab::Signatures);
  EXPECT_EQ(app.signature_pad.mode, pdf_app::SignatureMode::Draw);
  EXPECT_EQ(app.signature_pad.strokes, pdf_app::demo_strokes());
  // The strokes are drawn in dark ink across the pad.
  const Rect pad = app.signature_pad.pad_rect;
  ASSERT_TRUE(pad.has_area());
  const auto dark = [](Color c) { return luma(c) < 0.3; };
  const double mid = pad.center().x;
  EXPECT_GT(count(h, {pad.x0, pad.y0, mid, pad.y1}, dark).passing, 100);
  EXPECT_GT(count(h, {mid, pad.y0, pad.x1, pad.y1}, dark).passing, 100);
  // The tab is the state's starting point, not a lock: a tab the user picks stays.
  const auto comments = std::ranges::find_if(app.sidebar.hits, [](const pdf_app::SidebarHit& hit) {
    return hit.kind == pdf_app::SidebarHitKind::Tab && hit.number == 0;
  });
  ASSERT_NE(comments, app.sidebar.hits.end());
  const auto at = comments->rect.center();
  h.send(velyn_ui::PointerPress{at});
  h.send(velyn_ui::PointerRelease{at});
  h.frame();
  EXPECT_EQ(app.sidebar.tab, pdf_app::SidebarTab::Comments);
}

void rail_dragging(FrameHarness& h, PdfApp& app) {
  EXPECT_FALSE(app.synthetic_rail_drag);
  EXPECT_TRUE(app.rail.dragging());
  const auto line = app.rail.drop_indicator();
  ASSERT_TRUE(line);
  // The drop line is accent at 35 % over the rail.
  EXPECT_GT(count(h, *line, [](Color c) { return c.b > c.r + 0.08; }).share(), 0.5);
}

void page_imported(FrameHarness& h, PdfApp& app) {
  ASSERT_EQ(app.plan.size(), 4u);
  EXPECT_TRUE(app.plan[1].imported);
  EXPECT_EQ(app.current_page, 2u);
  // Page 2 shows the picture: both of its colours, each over a good part of it.
  const Rect page = app.page_rect(1);
  const auto area = [&](pdf_app::Rgb8 colour) {
    return count(h, page, [colour](Color c) { return near(c, rgb(colour), 4.0 / 255); }).passing;
  };
  EXPECT_GT(area(pdf_app::kDemoImportUpper), 20000);
  EXPECT_GT(area(pdf_app::kDemoImportLower), 20000);
}

void loading_bar(FrameHarness& h, PdfApp& app) {
  EXPECT_FALSE(app.document_loaded);
  ASSERT_TRUE(app.pending_open);
  EXPECT_EQ(app.pending_open->display_name, "opening.pdf");
  // The track runs 108 wide under the text, its first 62 % filled in accent.
  const auto c = app.regions.canvas.center();
  EXPECT_TRUE(near(pixel_at(h, c.x - 44, c.y + 84), colors().accent));
  EXPECT_TRUE(near(pixel_at(h, c.x + 44, c.y + 84), colors().border));
}

void error_texts(FrameHarness& h, PdfApp& app) {
  EXPECT_FALSE(app.document_loaded);
  EXPECT_EQ(app.open_error, "Could not open inaccessible.pdf: the file is unavailable or is not a readable PDF");
  const Rect canvas = app.regions.canvas;
  const auto c = canvas.center();
  // The title in text colour, the body under it in danger.
  EXPECT_GT(count(h, {canvas.x0, c.y + 20, canvas.x1, c.y + 44}, [](Color p) { return luma(p) < 0.3; }).passing, 100);
  EXPECT_GT(count(h, {canvas.x0, c.y + 52, canvas.x1, c.y + 72}, [](Color p) { return p.r - p.g > 0.3; }).passing,
            100);
}

TEST_F(ScenarioShots, EachStateShowsWhatItSetsUp) {
  struct Case {
    std::string scenario;
    bool on_pdf;
    Check check;
  };
  const Case cases[] = {
      {"edit-comment", false, editor_open}, {"selection-hud", false, hud_shown},
      {"page-bubble", false, bubble_pinned}, {"context-menu", false, menu_shown},
      {"search", false, hits_painted},       {"sign", false, pad_strokes},
      {"reorder", false, rail_dragging},     {"import", true, page_imported},
      {"loading", false, loading_bar},       {"error", false, error_texts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto harness = shot(c.scenario, c.on_pdf);
    ASSERT_TRUE(harness) << harness.error().message;
    c.check(*harness, static_cast<PdfApp&>(harness->widget()));
  }
}

// The demo picture: split corner to corner, the diagonal itself below.
TEST(DemoImport, TwoTrianglesSplitByTheDiagonalWrittenAsAFile) {
  struct Case {
    std::uint32_t x, y;
    pdf_app::Rgb8 colour;
  };
  const Case cases[] = {
      {0, 0, pdf_app::kDemoImportLower},     {479, 0, pdf_app::kDemoImportUpper},
      {0, 359, pdf_app::kDemoImportLower},   {479, 359, pdf_app::kDemoImportUpper},
      {240, 180, pdf_app::kDemoImportLower}, {241, 180, pdf_app::kDemoImportUpper},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_app::demo_import_pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
  fixtures::TempDir dir;
  const auto written = pdf_app::write_demo_import_image(dir.path());
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, dir / std::string(pdf_app::kDemoImportFileName));
  EXPECT_GT(std::filesystem::file_size(*written), 0u);
  EXPECT_FALSE(pdf_app::write_demo_import_image(dir / "missing"));
}

}  // namespace
