// Links in the viewer, headless with the real worker on a generated PDF: what
// a click on each kind of link does, the places Alt+Left and Alt+Right go
// back and forward to, the question a web link asks before the desktop opens
// it (a fake launcher records the launch), links under a markup tool, the
// hand cursor, and the links a screen reader is offered. The policy and the
// history are checked on their own first.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../source/navigation_fixtures.h"
#include "../source/pdf_fixtures.h"
#include "app/access_ids.h"
#include "app/executor.h"
#include "app/launch.h"
#include "app/link_policy.h"
#include "app/navigation_history.h"
#include "app/pdf_app.h"
#include "app/ui/link_prompt.h"
#include "source/pdfium_library.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/widget/uri_launcher.h"

namespace {

using pdf::source::LinkKind;
using pdf::source::PageLink;
using pdf_app::LinkAsk;
using pdf_app::LinkGoTo;
using pdf_app::LinkOutcome;
using pdf_app::LinkRefused;
using pdf_app::PdfApp;
using pdf_app::ViewPlace;
using velyn_ui::Point;
namespace testing_fx = pdf::source::testing;

// Builds a bare link of the given kind; `page` is a zero-based page index, so the policy table's
// `link(Internal, 2, 72.0)` expects `LinkGoTo{3, 72.0}`, a one-based page.
PageLink link(LinkKind kind, std::optional<std::uint64_t> page = std::nullopt, std::optional<double> y = std::nullopt) {
  PageLink l;
  l.kind = kind;
  l.page_index = page;
  l.target_y = y;
  return l;
}
// A URI link carries its address in `uri` and nothing in `page_index` or `target_y`.
PageLink uri(std::string address) {
  PageLink l = link(LinkKind::Uri);
  l.uri = std::move(address);
  return l;
}
// Expected refusals are built the way the policy builds them: `kLinkRefusedPrefix` followed by the
// reason, so each table row names only the reason.
LinkRefused refused(std::string_view why) { return {std::string(pdf_app::kLinkRefusedPrefix) + std::string(why)}; }

// Checks the policy on its own, with no viewer: scheme matching ignores case ("HTTP",
// "JavaScript"), while spaces, control bytes, non-ASCII hosts, a missing host and an empty address
// are all refused as not valid.
TEST(LinkPolicy, EachKindOfLinkGoesAsksOrIsRefusedWithItsReason) {
  // The address is empty, yet the expected reason is "too long", not the "not valid" that
  // `uri("")` gets further down: the `uri_too_long` flag is decided before the address is looked
  // at.
  PageLink too_long = uri("");
  too_long.uri_too_long = true;
  const std::vector<std::pair<PageLink, LinkOutcome>> cases = {
      {link(LinkKind::Internal, 2, 72.0), LinkGoTo{3, 72.0}},
      {link(LinkKind::Internal, 0), LinkGoTo{1, std::nullopt}},
      {link(LinkKind::Internal), LinkRefused{std::string(pdf_app::kLinkMissingPageText)}},
      {uri("https://example.org/a?b=c#d"), LinkAsk{"https://example.org/a?b=c#d"}},
      {uri("HTTP://EXAMPLE.ORG/"), LinkAsk{"HTTP://EXAMPLE.ORG/"}},
      {uri("mailto:team@example.org"), LinkAsk{"mailto:team@example.org"}},
      {uri("javascript:alert(1)"), refused("script links are not run")},
      {uri("JavaScript:alert(1)"), refused("script links are not run")},
      {uri("file:///etc/passwd"), refused("file links are not followed")},
      {uri("ftp://example.org/x"), refused("ftp links are not followed")},
      {uri("https://"), refused("its address is not valid")},
      {uri("https:///path-without-host"), refused("its address is not valid")},
      {uri("mailto:"), refused("its address is not valid")},
      {uri("https://example.org/a b"), refused("its address is not valid")},
      {uri("https://example.org/\x01"), refused("its address is not valid")},
      {uri("https://exämple.org/"), refused("its address is not valid")},
      {uri("no scheme at all"), refused("its address is not valid")},
      {uri(""), refused("its address is not valid")},
      {too_long, refused("its address is too long")},
      {link(LinkKind::Launch), refused("file links are not followed")},
      {link(LinkKind::RemoteGoTo), refused("links into other files are not followed")},
      {link(LinkKind::Unsupported), refused("links of this kind are not followed")},
  };
  // The binding `link` hides the helper function of the same name for the body of the loop.
  for (const auto& [link, expected] : cases) {
    // Non-URI links trace an empty string, so a failing internal, launch or remote row is told
    // apart only by its expected outcome.
    SCOPED_TRACE(link.uri);
    EXPECT_EQ(pdf_app::link_outcome(link), expected);
  }
}

// `push` records the place being left; `back` and `forward` take the current place so that the
// opposite direction can return to it.
TEST(NavigationHistory, BackAndForwardRetraceTheJumpsAndANewJumpDropsThePlacesAhead) {
  pdf_app::NavigationHistory history;
  const ViewPlace a{1, 0, 0}, b{3, 72, 0}, c{5, 10, 4};
  // With nothing pushed there is nothing behind, and the call must not fail.
  EXPECT_EQ(history.back(a), std::nullopt);
  history.push(a);  // a → b
  history.push(b);  // b → c
  // Going back from c returns b and puts c ahead, which is what lets `forward(b)` below return c.
  EXPECT_EQ(history.back(c), b);
  EXPECT_EQ(history.back(b), a);
  EXPECT_EQ(history.back(a), std::nullopt);
  EXPECT_EQ(history.forward(a), b);
  EXPECT_EQ(history.forward(b), c);
  EXPECT_EQ(history.forward(c), std::nullopt);
  EXPECT_EQ(history.back(c), b);
  // Standing on b after going back, a new jump empties the places ahead.
  history.push(b);  // from b somewhere new: c is no longer ahead
  EXPECT_EQ(history.forward_size(), 0u);
}

// Pushes pages 1 to limit + 20, then walks back from page 9999 until nothing is left.
TEST(NavigationHistory, KeepsTheNewestPlacesUpToItsLimit) {
  pdf_app::NavigationHistory history;
  for (std::uint64_t p = 1; p <= pdf_app::kNavigationHistoryLimit + 20; ++p) history.push({p, 0, 0});
  EXPECT_EQ(history.back_size(), pdf_app::kNavigationHistoryLimit);
  std::optional<ViewPlace> last;
  ViewPlace here{9999, 0, 0};
  while (auto to = history.back(here)) last = here = *to;
  // Only `kNavigationHistoryLimit` places survive, so the oldest reached is page 21: pages 1 to 20
  // were dropped first.
  EXPECT_EQ(last->page, 21u);  // the 20 oldest were dropped
  // Each of the limit steps back moved one place ahead, 9999 being the first of them.
  EXPECT_EQ(history.forward_size(), pdf_app::kNavigationHistoryLimit);
}

// The fixture's links: x 72 to 300, 20 high, the first with its top 172
// points down page 1 and each next 30 lower; destinations /XYZ 72 720.
constexpr double kDestinationY = 792 - 720;
// The address of the fixture's second link, the only one the policy lets the user open.
const std::string kWeb = "https://example.org/guide";

// Runs the whole viewer headless on a four-page generated PDF whose page 1 carries five links, in
// rows 0 to 4: explicit to page 3, the web address, a script URI, page 40 of a four-page file, and
// a launch of a file.
class LinkViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before anything reads the home directory, so settings and records of the real user are
    // neither read nor written.
    testing_fx::isolate_home();
    if (pdf::source::shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB";
    using Form = testing_fx::NavTarget::Form;
    const std::filesystem::path pdf = dir_ / "links.pdf";
    // Row 3 asks for page 40 of a four-page document, which gives the missing-page refusal.
    testing_fx::write_navigation_pdf(pdf, 4, {},
                                     {{1, {Form::Explicit, 3, {}}},
                                      {1, {Form::Uri, 0, kWeb}},
                                      {1, {Form::Uri, 0, "javascript:alert(1)"}},
                                      {1, {Form::PageNumber, 40, {}}},
                                      {1, {Form::Launch, 0, "notes.txt"}}});
    auto app = std::make_unique<PdfApp>();
    // Opening only starts here; the document loads on the worker while the harness draws frames.
    app->start_open(pdf.string());
    harness_ = std::make_unique<velyn_ui::headless::FrameHarness>(velyn_ui::headless::FrameHarness::new_with_theme(
        velyn_ui::state::State(), std::move(app), 1280, 800, velyn_ui::Theme::light()));
    harness_->with_records(velyn_ui::record::RecordSet::in_memory(), docstore::Document());
    harness_->with_registry(*pdf_app::make_action_registry());
    // The document must have loaded in these frames, since links are asked for only after it.
    ASSERT_TRUE(harness_->wait_for_visuals(30, false));
    ASSERT_TRUE(app_().document_loaded);
    // Page links arrive separately from the first visuals, so every test waits for them before
    // clicking.
    wait_for_links();
  }

  PdfApp& app_() { return static_cast<PdfApp&>(harness_->widget()); }

  // Draws frames for up to ten seconds until page 1's links are in, then checks that all five
  // came.
  void wait_for_links() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!app_().page_links.contains(1) && std::chrono::steady_clock::now() < deadline) {
      harness_->frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app_().page_links.contains(1)) << "page 1's links never arrived";
    ASSERT_EQ(app_().page_links.at(1)->links.size(), 5u);
  }
  // The centre of link `row` on page 1, on screen.
  Point link_centre(int row) {
    // `page_rect(0)` is page 1 on screen; link points are scaled by the zoom and offset by that
    // rectangle.
    const auto r = app_().page_rect(0);
    const double z = app_().viewport.zoom();
    // x 186 is halfway across 72 to 300; y is a link's top 172 plus half its 20-point height, 30
    // lower per row: at zoom 1.5 row 1 sits at `r.y0 + 212 * 1.5`, i.e. 318 pixels down.
    return {r.x0 + 186 * z, r.y0 + (182 + 30 * row) * z};
  }
  void click(Point p) {
    // Press and release at one point make a click; the drag test shows that moving in between is
    // not one.
    harness_->send(velyn_ui::PointerPress{p});
    harness_->send(velyn_ui::PointerRelease{p});
  }
  void alt(velyn_ui::Key k) { harness_->send(velyn_ui::KeyPress{k, 0, velyn_ui::kModAlt}); }

  testing_fx::TempDir dir_;
  std::unique_ptr<velyn_ui::headless::FrameHarness> harness_;
  // `installed_` is declared after `launcher_`, so it is destroyed first and stops routing
  // launches before the fake it points at goes away.
  velyn_ui::uri_launch::FakeUriLauncher launcher_;
  velyn_ui::uri_launch::ScopedUriLauncher installed_{launcher_};
};

TEST_F(LinkViewerTest, AClickOnAnInternalLinkGoesToItsPlaceAndAltArrowsRetraceIt) {
  const ViewPlace start = app_().current_place();
  EXPECT_EQ(app_().cursor_at(link_centre(0)), velyn_ui::CursorShape::Pointer);
  // 200 pixels above row 0's centre lies above the first link's top, where the plain cursor shows.
  EXPECT_EQ(app_().cursor_at({link_centre(0).x, link_centre(0).y - 200}), velyn_ui::CursorShape::Default);
  click(link_centre(0));
  EXPECT_EQ(app_().current_place().page, 3u);
  // `kDestinationY` turns the /XYZ top of 720, counted from the page's bottom, into 72 counted
  // from its top on a 792-point page.
  EXPECT_NEAR(app_().current_place().y, kDestinationY, 0.5);
  EXPECT_EQ(app_().current_page, 3u);
  alt(velyn_ui::Key::Left);
  EXPECT_EQ(app_().current_place(), start);
  alt(velyn_ui::Key::Right);
  EXPECT_EQ(app_().current_place().page, 3u);
  EXPECT_NEAR(app_().current_place().y, kDestinationY, 0.5);
  // A go-to-page is a jump too: back from it returns to the link's place.
  pdf_app::execute(app_(), pdf_actions::PdfOperation::GoToPage{4});
  // A page jump made through the action system is recorded in the history the same way a link jump
  // is.
  EXPECT_EQ(app_().current_place().page, 4u);
  alt(velyn_ui::Key::Left);
  EXPECT_EQ(app_().current_place().page, 3u);
  EXPECT_NEAR(app_().current_place().y, kDestinationY, 0.5);
}

TEST_F(LinkViewerTest, AWebLinkAsksAndOnlyOpenHandsItToTheDesktop) {
  click(link_centre(1));
  // A web link is not launched on click; it only sets the prompt to its address.
  ASSERT_EQ(app_().link_prompt, kWeb);
  EXPECT_TRUE(launcher_.launched.empty());
  // While it asks, a click inside the card but off its buttons does nothing,
  // and one beside it (on the page) only dismisses it.
  const auto card = pdf_app::link_prompt_layout(app_().regions.canvas).card;
  // Ten pixels inside the card's bottom-left corner, away from its buttons.
  click({card.x0 + 10, card.y1 - 10});
  EXPECT_EQ(app_().link_prompt, kWeb);
  // Thirty pixels below the card is on the page: the prompt closes with no status and no launch.
  click({card.x0 + 10, card.y1 + 30});
  EXPECT_EQ(app_().link_prompt, std::nullopt);
  EXPECT_EQ(app_().status, std::nullopt);
  EXPECT_EQ(app_().current_place().page, 1u);
  EXPECT_TRUE(launcher_.launched.empty());

  click(link_centre(1));
  harness_->send(velyn_ui::KeyPress{velyn_ui::Key::Escape, 0, velyn_ui::kModNone});
  EXPECT_EQ(app_().link_prompt, std::nullopt);
  EXPECT_TRUE(launcher_.launched.empty());

  click(link_centre(1));
  // The card's layout depends only on the canvas region, so this one is reused after `refuse` is
  // set below.
  const auto layout = pdf_app::link_prompt_layout(app_().regions.canvas);
  click(layout.open.center());
  EXPECT_EQ(launcher_.launched, std::vector<std::string>{kWeb});
  EXPECT_EQ(app_().link_prompt, std::nullopt);
  EXPECT_EQ(app_().status, "Opening " + kWeb);

  // A launcher that cannot start says so in the status.
  launcher_.refuse = true;
  click(link_centre(1));
  click(layout.open.center());
  // The refusal is checked only after one more frame, unlike "Opening", which is set at once by
  // the click.
  harness_->frame();
  EXPECT_EQ(app_().status, "Couldn't open the link: refused by the test");
}

// Rows 2, 3 and 4 are each refused with a status, and none of them moves the view or adds a place
// to go back to.
TEST_F(LinkViewerTest, RefusedLinksSayWhyAndLeaveTheViewAlone) {
  const std::vector<std::pair<int, std::string>> cases = {
      {2, "This link wasn't opened: script links are not run"},
      {3, std::string(pdf_app::kLinkMissingPageText)},
      {4, "This link wasn't opened: file links are not followed"},
  };
  const ViewPlace start = app_().current_place();
  for (const auto& [row, status] : cases) {
    click(link_centre(row));
    EXPECT_EQ(app_().status, status);
    EXPECT_EQ(app_().current_place(), start);
    EXPECT_EQ(app_().link_prompt, std::nullopt);
  }
  EXPECT_TRUE(launcher_.launched.empty());
  EXPECT_EQ(app_().visited.back_size(), 0u);
}

// A drag that starts on a link must not follow it, and while a markup tool is active links neither
// show the hand nor react.
TEST_F(LinkViewerTest, ADragFromALinkAndAClickWithAMarkupToolDoNotFollowIt) {
  const ViewPlace start = app_().current_place();
  const Point from = link_centre(0);
  harness_->send(velyn_ui::PointerPress{from});
  harness_->send(velyn_ui::PointerMove{{from.x + 40, from.y}});
  harness_->send(velyn_ui::PointerRelease{{from.x + 40, from.y}});
  EXPECT_EQ(app_().current_place(), start);

  for (const auto tool : {pdf_app::Tool::Highlight, pdf_app::Tool::Draw, pdf_app::Tool::Note, pdf_app::Tool::Sign}) {
    pdf_app::execute(app_(), pdf_app::command::SetTool{tool});
    // The tool change takes effect in a frame before the cursor is asked for.
    harness_->frame();
    EXPECT_EQ(app_().cursor_at(link_centre(0)), velyn_ui::CursorShape::Default);
    click(link_centre(1));
    EXPECT_EQ(app_().link_prompt, std::nullopt) << pdf_app::tool_name(tool);
    // Only Highlight and Draw are also tried on the internal link; Note and Sign are checked
    // against the web link alone.
    if (tool == pdf_app::Tool::Highlight || tool == pdf_app::Tool::Draw) {
      click(link_centre(0));
      EXPECT_EQ(app_().current_place(), start) << pdf_app::tool_name(tool);
    }
  }
}

TEST_F(LinkViewerTest, AScreenReaderSeesTheLinksAndActivatingOneFollowsIt) {
  // Collects the Link nodes of the tree depth first, so they come in the order the page gives
  // them.
  const auto tree = harness_->accessibility();
  ASSERT_TRUE(tree);
  std::vector<const velyn_ui::a11y::AccessNode*> links;
  const std::function<void(const velyn_ui::a11y::AccessNode&)> walk = [&](const auto& n) {
    if (n.role == velyn_ui::a11y::Role::Link) links.push_back(&n);
    for (const auto& c : n.children) walk(c);
  };
  walk(*tree);
  ASSERT_EQ(links.size(), 5u);
  EXPECT_EQ(links[0]->label, "Go to page 3");
  EXPECT_EQ(links[1]->label, kWeb);
  ASSERT_TRUE(links[0]->id && links[1]->id);
  // The web link's question is a dialog whose Open is a button.
  EXPECT_TRUE(harness_->perform_semantic_action({*links[1]->id, velyn_ui::a11y::ActionKind::Click, {}}));
  EXPECT_EQ(app_().link_prompt, kWeb);
  EXPECT_TRUE(harness_->perform_semantic_action(
      {std::string(pdf_app::access_id::kLinkPromptOpen), velyn_ui::a11y::ActionKind::Click, {}}));
  EXPECT_EQ(launcher_.launched, std::vector<std::string>{kWeb});
  EXPECT_TRUE(harness_->perform_semantic_action({*links[0]->id, velyn_ui::a11y::ActionKind::Click, {}}));
  EXPECT_EQ(app_().current_place().page, 3u);
  // Page 1 scrolled away with its links: their ids name nothing now.
  EXPECT_FALSE(harness_->perform_semantic_action({*links[0]->id, velyn_ui::a11y::ActionKind::Click, {}}));
}

}  // namespace
