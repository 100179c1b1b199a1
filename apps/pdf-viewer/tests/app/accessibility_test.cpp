// What assistive technology and automation are told about the viewer, and
// what their semantic actions do: the tree with and without a document, and
// each action rule, driven through a headless window showing the sample
// document with a small review of our own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "actions/apply.h"
#include "app/accessibility_tree.h"
#include "app/launch.h"
#include "app/pdf_app.h"
#include "app/search_run.h"
#include "app/ui/empty_screen.h"
#include "app/ui/review_sidebar.h"
#include "app/ui/toolbar.h"
#include "file_test_support.h"
#include "velyn_ui/a11y/access_json.h"
#include "velyn_ui/headless.h"

namespace {

namespace pa = pdf_actions;
using pdf_app::PdfApp;
using velyn_ui::Rect;
using velyn_ui::a11y::AccessNode;
using velyn_ui::a11y::ActionKind;
using velyn_ui::a11y::Checked;
using velyn_ui::a11y::Live;
using velyn_ui::a11y::Role;

// Two notes (one blank), a reply, a highlight and a typed signature.
void seed_review(docstore::Document& doc) {
  using A = pa::PdfViewerAction;
  auto txn = doc.begin();
  // All five actions go into one transaction that is committed once, after the last of them. Later
  // tests look these up by id: the note n1 with comment c1 on page 2, the note n2 with comment c2
  // on page 3, the highlight h1 on page 5 and the signature s1 on page 4.
  pa::apply_action(txn, A::CreateNote{"n1", "c1", 2, 100, 100, "pink", "Ann", 1, "Check the figures"});
  // The reply hangs off c1. That is why the sidebar says "1 replies" for that thread and its mark
  // on the page says "(1 reply)".
  pa::apply_action(txn, A::AddReply{"c1", "r1", "Bo", "Done"});
  // The body is only spaces, and the sidebar lists this thread as "Empty comment" rather than
  // showing the blanks.
  pa::apply_action(txn, A::CreateNote{"n2", "c2", 3, 120, 120, "blue", "Bo", 2, "   "});
  // The highlight box starts at (100, 200) and is 80 wide and 14 high. The context-menu test
  // presses at page offset (120, 205), scaled by zoom. That point falls inside x 100–180 and y
  // 200–214.
  pa::apply_action(txn, A::AddAnnotation{"h1", 5, pa::AnnoGeom::Highlight{100, 200, 80, 14}, "green", "Ann"});
  // No drawn strokes are given (std::nullopt). The sidebar reads this back as "Signature by" the
  // signer, "Signed" on the given day "on page 4".
  pa::apply_action(txn, A::AddSignature{"s1", 4, 64, 64, 218, 74, "Dee", "2024-05-06", std::nullopt});
  txn.commit();
}

// The sample in a 1280 × 800 headless window, bound to its record.
class Viewer {
 public:
  // The default seeds the review above. Passing an empty function skips seeding because of the `if
  // (seed)` check, so the record stays as the set created it.
  explicit Viewer(const std::function<void(docstore::Document&)>& seed = seed_review) {
    auto app = std::make_unique<PdfApp>(nullptr);
    app->open_sample();
    // The seed writes into the record's document before the harness exists. The first frame
    // therefore already sees the review.
    app->demo_considered = true;  // this review, not the demo's
    app->page_bubble_pinned = true;  // its arrows stay on screen, where the page buttons are
    // The record key comes from this fixed path, and seeding and the harness both reach the same
    // record through it.
    app->record = pdf_app::record_for_path("/tmp/accessibility-under-test.pdf");
    auto records = velyn_ui::record::RecordSet::in_memory();
    if (seed) seed(records.document_for(*app->record)->get());
    // The harness takes ownership of the app here. From now on the app is only reachable through
    // widget(), which app() casts back.
    harness_ = std::make_unique<velyn_ui::headless::FrameHarness>(velyn_ui::headless::FrameHarness::new_with_theme(
        velyn_ui::state::State(), std::move(app), 1280, 800, velyn_ui::Theme::light()));
    // The seeded record set is handed over, together with a second, empty Document.
    harness_->with_records(std::move(records), docstore::Document());
    harness_->with_registry(*pdf_app::make_action_registry());
    // Two frames run before any test looks. Tests read layout rects straight after construction,
    // such as the bubble arrows (asserted to have area) and the rail thumbnails.
    frame();
    frame();
  }
  // static_cast is sound only because the harness was built from a PdfApp a few lines above.
  PdfApp& app() { return static_cast<PdfApp&>(harness_->widget()); }
  void frame() { harness_->frame(); }
  // Each call builds a fresh tree from the current state. Tests that change fields on app()
  // directly then read tree() see the change without running a frame.
  AccessNode tree() { return harness_->accessibility().value(); }
  // The tree is kept in tree_ so the returned reference outlives this call. It stays valid only
  // until the next node() call, which overwrites tree_.
  const AccessNode& node(std::string_view id) {
    tree_ = tree();
    const auto* found = velyn_ui::a11y::find_node(tree_, id);
    // A missing id throws, so the test fails with the id in the message instead of dereferencing
    // null.
    if (!found) throw std::runtime_error("no node " + std::string(id));
    return *found;
  }
  // With no kind given this is a plain click with an empty value. The result is whether the
  // harness reports the action as handled.
  bool act(std::string id, ActionKind kind = ActionKind::Click, std::string value = {}) {
    return harness_->perform_semantic_action({std::move(id), kind, std::move(value)});
  }
  velyn_ui::headless::FrameHarness& harness() { return *harness_; }

 private:
  // The harness owns the PdfApp; app() and every query go through it.
  std::unique_ptr<velyn_ui::headless::FrameHarness> harness_;
  // Backing store for node()'s returned reference.
  AccessNode tree_;
};

// A node as one comparable line: role, label, id (with "=" when identity
// only), and the states that are set.
std::string line(const AccessNode& n) {
  // The role name and the quoted label always come first. Each optional part is appended only when
  // set, for example `button "Previous page" #pdf.previous-page disabled`.
  std::string out = fmt::format("{} \"{}\"", velyn_ui::a11y::role_name(n.role), n.label);
  // "=" marks an identity-only node, which offers no actions; the JSON test checks the toolbar's
  // action list is empty. "#" marks a node that can be acted on.
  if (n.id) out += fmt::format(" {}{}", n.identity_only ? "=" : "#", *n.id);
  if (n.description) out += fmt::format(" ({})", *n.description);
  if (n.value) out += fmt::format(" value={}", *n.value);
  // Not-checkable nodes add nothing, so a plain button line carries neither "checked" nor
  // "unchecked".
  if (n.checked != Checked::NotCheckable) out += n.checked == Checked::Yes ? " checked" : " unchecked";
  if (n.selected) out += " selected";
  if (n.disabled) out += " disabled";
  if (n.focused) out += " focused";
  if (n.level) out += fmt::format(" level={}", *n.level);
  // Written as position/size, so "2/6" is the second of six items.
  if (n.position) out += fmt::format(" {}/{}", n.position->position, n.position->size);
  // Only announced nodes get this part; Live::Off prints nothing.
  if (n.live != Live::Off) out += fmt::format(" live={}", velyn_ui::a11y::live_name(n.live));
  return out;
}

// Keeps the children's order, so vector comparisons check order as well as content.
std::vector<std::string> lines(const std::vector<AccessNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(line(n));
  return out;
}

// Each test gets its own home_ and picker_. Only the open/save test drives picker_ directly.
class Accessibility : public ::testing::Test {
 protected:
  file_test::TempHome home_;
  file_test::FakePicker picker_;
};

// ---- the tree ------------------------------------------------------------------

TEST_F(Accessibility, WithoutADocumentTheTreeDescribesTheEmptyOpeningAndErrorScreens) {
  // Each case pairs a change made to a document-less app with the exact children expected under
  // the window.
  struct Case {
    std::string name;
    std::function<void(PdfApp&)> set;
    std::vector<std::string> expected;
  };
  // The cases are nothing pending, an open in flight, and an open that failed. The failed case
  // keeps the Open button and adds an assertive status with the error text.
  const Case cases[] = {
      {"empty", [](PdfApp&) {},
       {"heading \"Open a PDF\" =pdf.empty.heading", "button \"Open PDF\" #pdf.open"}},
      {"opening", [](PdfApp& app) { app.pending_open = pdf_app::PendingOpen{7, "/tmp/a.pdf", "a.pdf"}; },
       {"heading \"Opening PDF\" =pdf.empty.heading", "status \"Opening PDF\" =pdf.empty.loading live=polite"}},
      {"failed", [](PdfApp& app) { app.open_error = "Could not open /tmp/a.pdf: not a PDF"; },
       {"heading \"Open a PDF\" =pdf.empty.heading", "button \"Open PDF\" #pdf.open",
        "status \"Could not open /tmp/a.pdf: not a PDF\" =pdf.empty.error live=assertive"}},
  };
  // A fresh PdfApp per case, so a pending open or error from one case cannot leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfApp app(nullptr);
    file_test::Driver driver(app);
    // The change is made before the frame, so the tree built after it reflects the change.
    c.set(app);
    driver.frame();
    const AccessNode root = app.accessibility().value();
    // The window node reads the same in every state; only its children differ.
    EXPECT_EQ(line(root), "window \"PDF Viewer\"");
    EXPECT_EQ(root.bounds, (Rect{0, 0, 1280, 800}));
    // An exact comparison: while opening, the Open button must be absent, not just joined by the
    // loading status.
    EXPECT_EQ(lines(root.children), c.expected);
    // The button is absent in the opening case, so its rect is checked only where it exists.
    if (const auto* open = velyn_ui::a11y::find_node(root, "pdf.open")) {
      EXPECT_EQ(open->bounds, pdf_app::open_button_rect(app.regions.canvas));
    }
  }
}

TEST_F(Accessibility, TheToolbarNamesEveryControlWithItsRectAndState) {
  Viewer v;
  const AccessNode root = v.tree();
  // Three top-level children: the toolbar, the "Pages" list and the "Document" group. Later tests
  // index them as 0, 1 and 2.
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(lines(root.children)[0], "toolbar \"Document tools\" =pdf.toolbar");
  const auto& bar = root.children[0].children;
  // On page 1 only "Previous page" is disabled. Thumbnails start shown, the sidebar hidden, and
  // Select is the checked tool.
  EXPECT_EQ(lines(bar), (std::vector<std::string>{
                            "button \"Open PDF\" #pdf.open",
                            "button \"Save annotated PDF\" #pdf.save",
                            "button \"Previous page\" #pdf.previous-page disabled",
                            "button \"Next page\" #pdf.next-page",
                            "button \"Zoom out\" #pdf.zoom-out",
                            "button \"Zoom in\" #pdf.zoom-in",
                            "button \"Fit page or width\" #pdf.fit",
                            "button \"Find in document\" #pdf.search.open",
                            "toggle-button \"Page thumbnails\" #pdf.toggle-rail checked",
                            "toggle-button \"Review sidebar\" #pdf.toggle-sidebar unchecked",
                            "toggle-button \"Select\" #pdf.tool:1 (Annotation tool; shortcut 1) checked",
                            "toggle-button \"Highlight\" #pdf.tool:2 (Annotation tool; shortcut 2) unchecked",
                            "toggle-button \"Draw\" #pdf.tool:3 (Annotation tool; shortcut 3) unchecked",
                            "toggle-button \"Note\" #pdf.tool:4 (Annotation tool; shortcut 4) unchecked",
                            "toggle-button \"Sign\" #pdf.tool:5 (Annotation tool; shortcut 5) unchecked",
                        }));
  // Recomputing the layout from the app's own toolbar region, scale and tool gives the rects the
  // toolbar is drawn in. The node bounds must match them.
  const auto layout = pdf_app::compute_toolbar_layout(v.app().regions.toolbar, v.app().scale, v.app().tool);
  EXPECT_EQ(bar[0].bounds, layout.open);
  EXPECT_EQ(bar[6].bounds, layout.fit);
  EXPECT_EQ(bar[8].bounds, layout.thumbnails);
  // Index 14 is the fifth tool, Sign, which is tools[4] in the layout.
  EXPECT_EQ(bar[14].bounds, layout.tools[4].second);
  ASSERT_TRUE(v.app().bubble_left.has_area());
  // The page buttons' bounds are the bubble arrows, not toolbar rects. The arrows stay on screen
  // because the Viewer pins the bubble.
  EXPECT_EQ(bar[2].bounds, v.app().bubble_left);
  EXPECT_EQ(bar[3].bounds, v.app().bubble_right);

  // Swatches come with the colour tools, in their toolbar rects.
  v.app().swatch = pa::Swatch::Blue;
  // Draw is a colour tool. The fifteen toolbar entries become twenty: five swatches follow the
  // tools.
  ASSERT_TRUE(v.act("pdf.tool:3"));
  const auto with_swatches = v.tree().children[0].children;
  ASSERT_EQ(with_swatches.size(), 20u);
  // Index 15 is the first swatch, yellow. Blue at 18 is the fourth, and index 19 is the fifth,
  // which matches swatches[4].
  EXPECT_EQ(line(with_swatches[15]), "radio-button \"Yellow annotation colour\" #pdf.swatch:yellow unchecked");
  EXPECT_EQ(line(with_swatches[18]), "radio-button \"Blue annotation colour\" #pdf.swatch:blue checked");
  const auto drawn = pdf_app::compute_toolbar_layout(v.app().regions.toolbar, v.app().scale, v.app().tool);
  EXPECT_EQ(with_swatches[19].bounds, drawn.swatches[4].second);
}

TEST_F(Accessibility, PageButtonsAreDisabledAtTheEndsOfTheDocument) {
  Viewer v;
  // Reads both disabled flags for the current page.
  const auto states = [&v] {
    // One at a time: each node() call rebuilds the tree the previous answer lived in.
    const bool previous = v.node("pdf.previous-page").disabled;
    const bool next = v.node("pdf.next-page").disabled;
    return std::pair{previous, next};
  };
  // Page 1 disables only Previous. Page 3 disables neither, and the last page disables only Next.
  EXPECT_EQ(states(), std::pair(true, false));
  v.app().go_to_page(3);
  EXPECT_EQ(states(), std::pair(false, false));
  // Pages are numbered from 1, so page_count() is the last page.
  v.app().go_to_page(v.app().page_count());
  EXPECT_EQ(states(), std::pair(false, true));

  // One untitled page: both are disabled and the heading says what it is.
  PdfApp app(nullptr);
  file_test::Driver driver(app);
  // The pending open and the reply both use request id 9, so handle_reply pairs the opened
  // document with this open.
  app.pending_open = pdf_app::PendingOpen{9, "/tmp/one.pdf", "one.pdf"};
  pdf::source::Opened opened;
  opened.request_id = 9;
  opened.opened.document = pdf::source::Document::blank_pages("", "", 1, 612, 792);
  opened.opened.file_name = "one.pdf";
  // handle_reply swaps in the one-page blank document; then the frames below lay it out.
  app.handle_reply(std::move(opened));
  driver.frame();
  driver.frame();
  const AccessNode root = app.accessibility().value();
  EXPECT_TRUE(velyn_ui::a11y::find_node(root, "pdf.previous-page")->disabled);
  EXPECT_TRUE(velyn_ui::a11y::find_node(root, "pdf.next-page")->disabled);
  // The blank document is built with empty strings, and the heading under the content group falls
  // back to "PDF document".
  EXPECT_EQ(line(root.children[2].children[0]), "heading \"PDF document\"");
}

// Covers the rail items, the canvas and its pages' text, then status and context-menu additions.
TEST_F(Accessibility, PagesAndTheCanvasDescribeWhatIsShown) {
  Viewer v;
  v.app().go_to_page(2);
  // Dividing by the current zoom makes the result exactly 125% whatever fit chose. For example, at
  // 0.8 the factor is 1.5625, and 0.8 × 1.5625 = 1.25.
  v.app().zoom_by(1.25 / v.app().viewport.zoom());
  v.frame();
  const AccessNode root = v.tree();
  const auto& pages = root.children[1];
  EXPECT_EQ(line(pages), "list \"Pages\" =pdf.pages");
  const auto thumbs = v.app().rail.thumb_rects();
  ASSERT_FALSE(thumbs.empty());
  // The list mirrors only the thumbnails the rail has laid out, not every page of the document.
  ASSERT_EQ(pages.children.size(), thumbs.size()) << "only the thumbnails the rail lays out";
  EXPECT_EQ(pages.children[0].bounds, thumbs[0].rect);
  const auto page_lines = lines(pages.children);
  // Page 1 carries no review. Page 2 holds note n1 and is the current page, so it is selected.
  EXPECT_EQ(page_lines[0], "list-item \"Page 1\" #pdf.page:source-1 (No review markup) 1/6");
  EXPECT_EQ(page_lines[1], "list-item \"Page 2\" #pdf.page:source-2 (Contains review markup) selected 2/6");
  // Page 4 is only checked when the rail laid out more than four thumbnails. It holds signature
  // s1, so it counts as containing markup.
  if (page_lines.size() > 4) {
    EXPECT_EQ(page_lines[3], "list-item \"Page 4\" #pdf.page:source-4 (Contains review markup) 4/6");
  }

  const auto& content = root.children[2];
  EXPECT_EQ(line(content), "group \"Document\" =pdf.content");
  EXPECT_EQ(lines(content.children)[0], "heading \"Velyn Technical Overview\"");
  EXPECT_EQ(lines(content.children)[1],
            "canvas \"Page 2 of 6\" (PDF page canvas. Arrow keys scroll; Page Up and Page Down change pages.) "
            "value=Zoom 125%");
  // The canvas node spans exactly the canvas region of the layout.
  EXPECT_EQ(content.children[1].bounds, v.app().regions.canvas);

  // The canvas holds the pages it shows, each with its text once laid out,
  // its boxes as fractions of the page's rectangle.
  const auto& shown = content.children[1].children;
  const auto visible = v.app().visible_pages();
  ASSERT_EQ(shown.size(), visible.size());
  ASSERT_TRUE(v.app().page_texts.contains(2)) << "the current page's text is laid out";
  for (std::size_t k = 0; k < shown.size(); ++k) {
    // visible_pages() gives zero-based indices while labels and ids are one-based. Index 1 becomes
    // "Page 2" and pdf.page-view:source-2.
    const std::uint64_t m = visible[k] + 1;
    EXPECT_EQ(line(shown[k]), fmt::format("page \"Page {}\" =pdf.page-view:source-{}", m, m));
    EXPECT_EQ(shown[k].bounds, v.app().page_rect(visible[k]));
    const auto layer = v.app().page_texts.find(m);
    // A visible page whose text is not laid out yet has no text on its node.
    if (layer == v.app().page_texts.end()) {
      EXPECT_FALSE(shown[k].text) << "page " << m;
      continue;
    }
    ASSERT_TRUE(shown[k].text) << "page " << m;
    EXPECT_EQ(shown[k].text->text, layer->second->text);
    ASSERT_EQ(shown[k].text->boxes.size(), layer->second->boxes.size());
    if (!layer->second->boxes.empty()) {
      const auto& b = layer->second->boxes.front();
      const Rect& f = shown[k].text->boxes.front();
      // Node boxes are fractions of the page, so multiplying by the page size gives back page
      // units. For example, x0 = 0.1 on a 612-wide page returns a box x of 61.2. y1 is the box's
      // bottom edge, y + height.
      EXPECT_DOUBLE_EQ(f.x0 * v.app().page_width, b.x);
      EXPECT_DOUBLE_EQ(f.y1 * v.app().page_height, b.y + b.height);
    }
  }

  // A status message is announced; an open context menu joins the window.
  v.app().status = "Saved annotated PDF to /tmp/out.pdf";
  // The menu item is pushed before the menu opens at (400, 300). The window and the text state are
  // passed so the menu can be clamped inside the window.
  v.app().input.menu.push("Delete");
  v.app().input.menu.open_at_clamped({400, 300}, v.app().window, v.harness().state().text());
  const AccessNode later = v.tree();
  // The status is appended as the content group's last child, announced politely.
  EXPECT_EQ(line(later.children[2].children.back()), "status \"Saved annotated PDF to /tmp/out.pdf\" live=polite");
  // While open, the menu becomes a fourth top-level child holding one list item per entry.
  ASSERT_EQ(later.children.size(), 4u);
  EXPECT_EQ(lines(later.children[3].children), (std::vector<std::string>{
                                                    "list-item \"Delete\" #context-menu:item:0 1/1"}));

  // Without the rail there are no page items.
  v.app().panels.thumbnails_open = false;
  EXPECT_TRUE(v.tree().children[1].children.empty());
}

TEST_F(Accessibility, APageReadsOutTheMarksOnItWithTheirThreads) {
  Viewer v;
  v.app().go_to_page(2);
  v.frame();
  const AccessNode root = v.tree();
  const auto& shown = root.children[2].children[1].children;
  // The marks hang under the page's node on the canvas, found here by label because the set of
  // visible pages depends on layout.
  const auto page = std::ranges::find_if(shown, [](const AccessNode& n) { return n.label == "Page 2"; });
  ASSERT_NE(page, shown.end());
  // Page 2's only child is the marks list.
  ASSERT_EQ(page->children.size(), 1u);
  const auto& marks = page->children[0];
  EXPECT_EQ(line(marks), "list \"Review marks on page 2\"");
  std::size_t on_page = 0;
  // Notes count as annotations (n1 shows up as "Pink note"), so marks are annotations plus
  // signatures on the page. For the seed that is one.
  for (const auto& a : v.app().review.annotations) on_page += a.page == 2;
  for (const auto& g : v.app().review.signatures) on_page += g.page == 2;
  ASSERT_EQ(marks.children.size(), on_page);
  // The label joins colour and kind. The description names the author, and the value holds the
  // body and reply count.
  EXPECT_EQ(line(marks.children[0]), "list-item \"Pink note\" =pdf.mark:n1 (by Ann) value=Ann comments: Check the figures (1 reply)");

  // A highlight reads out the words it covers.
  const auto layer = v.app().page_texts.at(2);
  // Thirteen boxes are needed: boxes 0–11 to cover, and box 12 whose byte offset marks where the
  // covered text ends.
  ASSERT_TRUE(layer && layer->boxes.size() > 12);
  const auto& first = layer->boxes[0];
  const auto& last = layer->boxes[11];
  // The new highlight runs from box 0's left edge to box 11's right edge at box 0's height. For
  // example, box 0 at x = 72 and box 11 at x = 300 with width 20 give a width of 248.
  v.app().review.annotations.push_back({"h9", 2, pdf_actions::Swatch::Green, "Bo",
                                        pdf_actions::AnnoGeom::Highlight{first.x, first.y, last.x + last.width - first.x,
                                                                         first.height}});
  const AccessNode later = v.tree();
  const auto& again = *std::ranges::find_if(later.children[2].children[1].children,
                                            [](const AccessNode& n) { return n.label == "Page 2"; });
  // The pushed mark comes last. Its label quotes the text from byte 0 up to the start of box 12,
  // exactly the words of boxes 0 to 11.
  EXPECT_EQ(line(again.children[0].children.back()),
            fmt::format("list-item \"Green highlight: {}\" =pdf.mark:h9 (by Bo)", layer->text.substr(0, layer->boxes[12].byte_offset)));
}

TEST_F(Accessibility, SearchResultsAreCappedAtAHundredWithTheFullCount) {
  Viewer v;
  // Giving the field text opens the search bar and focuses the field. The real matches are then
  // replaced with made-up ones.
  ASSERT_TRUE(v.act("pdf.search.input", ActionKind::SetValue, "zz"));
  auto& app = v.app();
  app.search.block_matches.clear();
  // 250 matches, 50 per page, by j / 50 + 1. j = 0..49 lands on page 1, j = 99 on page 2, and j =
  // 150 on page 4.
  for (std::uint64_t j = 0; j < 250; ++j) app.search.block_matches.push_back({j / 50 + 1, 0, j, 2});
  // current is zero-based: 7 selects the eighth item, shown as "8/250".
  app.search.current = 7;
  app.search.whole_word = true;
  v.frame();
  const AccessNode tree = v.tree();
  const AccessNode& bar = tree.children[2].children[2];
  EXPECT_EQ(line(bar), "group \"Find in document\"");
  const auto bar_lines = lines(bar.children);
  EXPECT_EQ(bar_lines[0], "text-input \"Search PDF\" #pdf.search.input value=zz focused");
  EXPECT_EQ(bar.children[0].bounds, app.search.field_rect);
  EXPECT_EQ(bar_lines[1], "toggle-button \"Whole words\" #pdf.search.whole-word checked");
  EXPECT_EQ(bar_lines[2], "toggle-button \"Match case\" #pdf.search.case-sensitive unchecked");
  // The count reports all 250 matches although the list below is capped.
  EXPECT_EQ(bar_lines[3], "status \"250 matches\" =pdf.search.count live=polite");
  EXPECT_EQ(bar_lines[4], "list \"Search results\" =pdf.search.results");
  const auto& results = bar.children[4].children;
  // Only kMaxResultNodes items are listed, yet each item's position still counts out of the full
  // 250.
  ASSERT_EQ(results.size(), pdf_app::kMaxResultNodes);
  EXPECT_EQ(line(results[0]), "list-item \"Match 1 on page 1\" #pdf.match:0 1/250");
  EXPECT_EQ(line(results[7]), "list-item \"Match 8 on page 1\" #pdf.match:7 selected 8/250");
  EXPECT_EQ(line(results[99]), "list-item \"Match 100 on page 2\" #pdf.match:99 100/250");

  // Match 151 is not listed, yet its id still leads to it.
  ASSERT_TRUE(v.act("pdf.match:150"));
  EXPECT_EQ(app.search.current, 150u);
  EXPECT_EQ(app.current_page, 4u);
}

TEST_F(Accessibility, TheSidebarShowsItsTabsAndTheCurrentPanel) {
  Viewer v;
  auto& app = v.app();
  ASSERT_TRUE(v.act("pdf.toggle-sidebar"));
  // Each lambda rebuilds the tree, so later state changes show up on the next call.
  const auto sidebar = [&v] { return v.tree().children.at(2).children.at(2); };
  ASSERT_EQ(line(sidebar()), "group \"Review sidebar\"");
  ASSERT_EQ(line(sidebar().children.at(0)), "tab-list \"Review panels\"");
  const auto tabs = [&] { return sidebar().children.at(0); };
  const auto panel = [&] { return sidebar().children.at(1); };
  EXPECT_EQ(lines(tabs().children), (std::vector<std::string>{"tab \"Comments\" #pdf.tab:comments selected",
                                                              "tab \"Contents\" #pdf.tab:contents",
                                                              "tab \"Signatures\" #pdf.tab:signatures"}));
  // Tab bounds come from the same tab_rects the sidebar uses.
  EXPECT_EQ(tabs().children[2].bounds, pdf_app::tab_rects(app)[2]);

  // Comments: body or "Empty comment", who, where, how many replies, and four buttons.
  EXPECT_EQ(line(panel()), "tab-panel \"Comments\"");
  const auto comments = panel().children;
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(line(comments[0]), "list-item \"Check the figures\" #pdf.comment:c1.open (Ann on page 2; 1 replies)");
  EXPECT_EQ(lines(comments[0].children), (std::vector<std::string>{
                                             "button \"Edit comment\" #pdf.comment:c1.edit",
                                             "button \"Reply\" #pdf.comment:c1.reply",
                                             "toggle-button \"Resolve comment\" #pdf.comment:c1.resolve unchecked",
                                             "button \"Delete comment\" #pdf.comment:c1.delete",
                                         }));
  EXPECT_EQ(line(comments[1]), "list-item \"Empty comment\" #pdf.comment:c2.open (Bo on page 3; 0 replies)");
  // After resolving, the toggle's label flips to "Reopen comment" and it reads as checked.
  ASSERT_TRUE(v.act("pdf.comment:c2.resolve"));
  EXPECT_EQ(line(panel().children[1].children[2]), "toggle-button \"Reopen comment\" #pdf.comment:c2.resolve checked");

  // Selected follows the selected annotation; a thread without one is
  // selected exactly when nothing is.
  app.selected_annotations = {"n2"};
  EXPECT_FALSE(panel().children[0].selected);
  EXPECT_TRUE(panel().children[1].selected);
  // c1 now has no annotation. It stays unselected while n2 is selected, and becomes selected once
  // nothing is.
  app.review.comments[0].anno.reset();
  EXPECT_FALSE(panel().children[0].selected);
  app.selected_annotations.clear();
  EXPECT_TRUE(panel().children[0].selected);
  EXPECT_FALSE(panel().children[1].selected);

  // Contents: the outline as tree items; every entry on the current page is selected.
  ASSERT_TRUE(v.act("pdf.tab:contents"));
  // Entries whose target is the current page are selected. Page 2 has two of them, at levels 1 and
  // 2.
  app.go_to_page(2);
  const auto outline = panel().children;
  // One tree item per outline entry, with the nesting depth carried as the level.
  ASSERT_EQ(outline.size(), app.doc->document.outline.size());
  EXPECT_EQ(line(panel()), "tab-panel \"Contents\"");
  EXPECT_EQ(line(outline[0]), "tree-item \"Abstract\" #pdf.outline:0 value=Page 1 level=1");
  EXPECT_EQ(line(outline[1]), "tree-item \"1  The Compositor\" #pdf.outline:1 value=Page 2 selected level=1");
  EXPECT_EQ(line(outline[2]), "tree-item \"1.1  Per-cluster sandboxing\" #pdf.outline:2 value=Page 2 selected level=2");

  // Signatures: the pad's controls, then each placed signature.
  ASSERT_TRUE(v.act("pdf.tab:signatures"));
  // Changing the pad and the selection directly shows in the next tree read.
  app.signature_pad.signer = "Ada";
  app.input.selected_signature = "s1";
  // The four pad controls come first, then one item per placed signature. s1 is selected through
  // selected_signature.
  EXPECT_EQ(lines(panel().children), (std::vector<std::string>{
                                         "text-input \"Signer name\" #pdf.signer value=Ada",
                                         "radio-button \"Type signature\" #pdf.signature-mode:type checked",
                                         "radio-button \"Draw signature\" #pdf.signature-mode:draw unchecked",
                                         "button \"Use signature on page\" #pdf.signature.use",
                                         "list-item \"Signature by Dee\" #pdf.signature:s1.open "
                                         "(Signed 2024-05-06 on page 4) selected",
                                     }));
  EXPECT_EQ(lines(panel().children[4].children),
            (std::vector<std::string>{"button \"Delete signature\" #pdf.signature:s1.delete"}));
}

TEST_F(Accessibility, TheTreeIsServedAsJsonWithEachNodesActions) {
  Viewer v;
  // The same tree serialised and parsed back, so the JSON shape can be checked field by field.
  const auto json = nlohmann::json::parse(velyn_ui::a11y::to_json(v.tree()));
  EXPECT_EQ(json["label"], "PDF Viewer");
  const auto& open = json["children"][0]["children"][0];
  EXPECT_EQ(open["id"], "pdf.open");
  // A button accepts click, activate and toggle alike.
  EXPECT_EQ(open["actions"], nlohmann::json({"click", "activate", "toggle"}));
  // The toolbar node is identity only and offers no actions at all.
  EXPECT_TRUE(json["children"][0]["actions"].empty()) << "the toolbar is identity only";
}

// ---- semantic actions ----------------------------------------------------------

// Everything a refused action could have touched: the tree, the review and
// the view state the tree does not show.
std::string snapshot(Viewer& v) {
  auto& app = v.app();
  // The fields are joined with "|" into one string, so a single comparison covers the tree, the
  // review counts, the editor, the picker and the zoom.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", velyn_ui::a11y::to_json(v.tree()), app.review.comments.size(),
                     app.review.signatures.size(), app.review.annotations.size(), app.sidebar.editor.has_value(),
                     app.files.open_picker.has_value(), app.viewport.zoom());
}

TEST_F(Accessibility, UnknownStaleAndUnsupportedActionsAreNotHandledAndChangeNothing) {
  struct Case {
    Case(std::string node, ActionKind k = ActionKind::Click, std::string text = {})
        : id(std::move(node)), kind(k), value(std::move(text)) {}
    std::string id;
    ActionKind kind;
    std::string value;
  };
  const Case cases[] = {
      {"context-menu:item:0"},                           // no menu is open
      {"pdf.search.input", ActionKind::Activate},         // a field is focused or given text
      {"pdf.search.input", ActionKind::Toggle},
      {"pdf.signer", ActionKind::Increment},
      {"pdf.next-page", ActionKind::Focus},              // focus never presses a button
      {"pdf.next-page", ActionKind::SetValue, "3"},
      {"pdf.zoom-in", ActionKind::ShowMenu},
      {"pdf.page:source-99"},                            // a page the plan lacks
      {"pdf.page:page-9"},
      {"pdf.match:0"},                                   // no search has run
      {"pdf.match:x"},
      {"pdf.outline:99"},                                // past the outline's end
      {"pdf.outline:-1"},
      {"pdf.tool:6"},
      {"pdf.tool:0"},
      {"pdf.tool:12"},
      {"pdf.tab:notes"},
      {"pdf.signature-mode:ink"},
      {"pdf.comment:gone.open"},                         // a deleted comment
      {"pdf.comment:c1.archive"},
      {"pdf.comment:c1"},
      {"pdf.signature:gone.delete"},
      {"pdf.signature:s1.edit"},
      {"pdf.toolbar"},                                   // identity only
      {"pdf.search.count"},
      {"pdf.unknown"},
      {""},
  };
  // One Viewer serves every case. The snapshot is compared after each one, so any change a case
  // makes would also break the cases after it.
  Viewer v;
  const std::string before = snapshot(v);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + std::string(velyn_ui::a11y::action_kind_name(c.kind)));
    // Each case must be refused and leave the snapshot untouched.
    EXPECT_FALSE(v.act(c.id, c.kind, c.value));
    EXPECT_EQ(snapshot(v), before);
  }
  // While the viewer waits for its record nothing is carried out.
  v.app().waiting_for_record = true;
  EXPECT_FALSE(v.harness().perform_semantic_action({"pdf.next-page", ActionKind::Click, {}}));
}

TEST_F(Accessibility, ActivatingAControlDoesWhatClickingItDoes) {
  using Step = std::function<void(Viewer&)>;
  struct Case {
    Case(std::string what, std::string node, ActionKind k, std::string text, Step then, Step first = [](Viewer&) {})
        : name(std::move(what)), id(std::move(node)), kind(k), value(std::move(text)), check(std::move(then)),
          before(std::move(first)) {}
    std::string name;
    std::string id;
    ActionKind kind;
    std::string value;
    Step check;
    Step before;
  };
  // Returns a check closure that captures the expected page number.
  const auto page_is = [](std::uint64_t page) { return [page](Viewer& v) { EXPECT_EQ(v.app().current_page, page); }; };
  const Case cases[] = {
      {"next page", "pdf.next-page", ActionKind::Click, {}, page_is(2)},
      {"previous page on the first page stays", "pdf.previous-page", ActionKind::Activate, {}, page_is(1)},
      {"a page of the rail", "pdf.page:source-5", ActionKind::Click, {}, page_is(5)},
      {"an outline entry", "pdf.outline:4", ActionKind::Click, {}, page_is(3)},
      {"zoom in", "pdf.zoom-in", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_EQ(v.app().fit, pdf_app::FitMode::Free); }},
      {"fit alternates", "pdf.fit", ActionKind::Click, {},
       [](Viewer& v) {
         // Fit alternates between width and page, starting with width.
         EXPECT_EQ(v.app().fit, pdf_app::FitMode::Width);
         ASSERT_TRUE(v.act("pdf.fit"));
         EXPECT_EQ(v.app().fit, pdf_app::FitMode::Page);
         ASSERT_TRUE(v.act("pdf.fit"));
         EXPECT_EQ(v.app().fit, pdf_app::FitMode::Width);
       }},
      {"rail", "pdf.toggle-rail", ActionKind::Toggle, {},
       [](Viewer& v) { EXPECT_FALSE(v.app().panels.thumbnails_open); }},
      {"sidebar", "pdf.toggle-sidebar", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_TRUE(v.app().panels.sidebar_open); }},
      {"find", "pdf.search.open", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_TRUE(v.app().panels.search_open && v.app().search.field.focused()); }},
      {"search field focused", "pdf.search.input", ActionKind::Focus, {},
       [](Viewer& v) { EXPECT_TRUE(v.app().panels.search_open && v.app().search.field.focused()); }},
      {"search field given text", "pdf.search.input", ActionKind::SetValue, "velyn",
       [](Viewer& v) {
         const auto& field = v.app().search.field;
         EXPECT_EQ(field.text(), "velyn");
         // The cursor sits after the new text: five characters in "velyn".
         EXPECT_EQ(field.cursor_pos(), 5u);
         EXPECT_GT(pdf_app::search_result_count(v.app()), 0u);
         EXPECT_EQ(v.node("pdf.search.input").value, "velyn");
       }},
      {"search field given nothing", "pdf.search.input", ActionKind::SetValue, "",
       [](Viewer& v) {
         EXPECT_TRUE(v.app().panels.search_open);
         EXPECT_EQ(v.app().search.field.text(), "");
       },
       [](Viewer& v) { v.app().search.field.set_text("old"); }},
      {"whole words", "pdf.search.whole-word", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_TRUE(v.app().search.whole_word);
         // Changing the option reruns the search, which resets current from 2 back to 0.
         EXPECT_EQ(v.app().search.current, 0u) << "the search ran again";
       },
       [](Viewer& v) {
         ASSERT_TRUE(v.act("pdf.search.input", ActionKind::SetValue, "the"));
         v.app().search.current = 2;
       }},
      {"match case", "pdf.search.case-sensitive", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_TRUE(v.app().search.case_sensitive); }},
      {"a tool", "pdf.tool:2", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_EQ(v.app().tool, pdf_app::Tool::Highlight); }},
      {"the sign tool shows the signatures", "pdf.tool:5", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_EQ(v.app().tool, pdf_app::Tool::Sign);
         EXPECT_TRUE(v.app().panels.sidebar_open);
         EXPECT_EQ(v.app().sidebar.tab, pdf_app::SidebarTab::Signatures);
       },
       [](Viewer& v) { v.app().panels.sidebar_open = false; }},
      {"use signature", "pdf.signature.use", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_EQ(v.app().tool, pdf_app::Tool::Sign); }},
      {"a swatch recolours the selection", "pdf.swatch:purple", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_EQ(v.app().swatch, pa::Swatch::Purple);
         // h1 was added last in the seed, so back() is the selected highlight that gets
         // recoloured.
         EXPECT_EQ(v.app().review.annotations.back().color, pa::Swatch::Purple);
       },
       [](Viewer& v) { v.app().selected_annotations = {"h1"}; }},
      {"an unknown colour is yellow", "pdf.swatch:orange", ActionKind::Click, {},
       [](Viewer& v) { EXPECT_EQ(v.app().swatch, pa::Swatch::Yellow); },
       [](Viewer& v) { v.app().swatch = pa::Swatch::Blue; }},
      {"a tab", "pdf.tab:contents", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_EQ(v.app().sidebar.tab, pdf_app::SidebarTab::Contents);
         EXPECT_TRUE(v.app().panels.sidebar_open);
         EXPECT_EQ(v.app().sidebar.scroll, 0);
         EXPECT_FALSE(v.app().sidebar.pending_reveal);
       },
       [](Viewer& v) {
         v.app().panels.sidebar_open = false;
         v.app().sidebar.scroll = 40;
         v.app().sidebar.pending_reveal = "c1";
       }},
      {"the pad's mode", "pdf.signature-mode:draw", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_EQ(v.app().signature_pad.mode, pdf_app::SignatureMode::Draw);
         // Switching the pad's mode drops the stroke in progress.
         EXPECT_FALSE(v.app().signature_pad.current);
       },
       [](Viewer& v) { v.app().signature_pad.current = pa::Stroke{{0.1, 0.1}}; }},
      {"the signer's name given text", "pdf.signer", ActionKind::SetValue, "Ada Lovelace",
       [](Viewer& v) {
         EXPECT_EQ(v.app().signature_pad.signer, "Ada Lovelace");
         ASSERT_TRUE(v.app().sidebar.editor);
         EXPECT_EQ(v.app().sidebar.editor->kind, pdf_app::EditorKind::SignerName);
         EXPECT_EQ(v.app().sidebar.editor->input.text(), "Ada Lovelace");
         EXPECT_EQ(v.app().sidebar.tab, pdf_app::SidebarTab::Signatures) << "where the editor can be seen";
       }},
      {"the signer's field focused", "pdf.signer", ActionKind::Focus, {},
       [](Viewer& v) {
         ASSERT_TRUE(v.app().sidebar.editor);
         // Focusing the field opens an editor filled with the current signer name.
         EXPECT_EQ(v.app().sidebar.editor->input.text(), "Dee");
       },
       [](Viewer& v) { v.app().signature_pad.signer = "Dee"; }},
      {"open a comment", "pdf.comment:c2.open", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_EQ(v.app().selected_annotations, std::vector<std::string>{"n2"});
         EXPECT_FALSE(v.app().input.selected_signature);
         // Opening c2 selects its note n2, clears the signature selection and goes to the note's
         // page 3.
         EXPECT_EQ(v.app().current_page, 3u);
       },
       [](Viewer& v) { v.app().input.selected_signature = "s1"; }},
      {"edit a comment", "pdf.comment:c1.edit", ActionKind::Click, {},
       [](Viewer& v) {
         ASSERT_TRUE(v.app().sidebar.editor);
         EXPECT_EQ(v.app().sidebar.editor->kind, pdf_app::EditorKind::CommentBody);
         EXPECT_EQ(v.app().sidebar.editor->input.text(), "Check the figures");
       }},
      {"reply to a comment, keeping what was typed elsewhere", "pdf.comment:c1.reply", ActionKind::Click, {},
       [](Viewer& v) {
         ASSERT_TRUE(v.app().sidebar.editor);
         EXPECT_EQ(v.app().sidebar.editor->kind, pdf_app::EditorKind::Reply);
         EXPECT_EQ(v.app().sidebar.editor->input.text(), "");
         // comments[1] is c2, whose editor held "Typed before". Starting a reply on c1 commits
         // that text first.
         EXPECT_EQ(v.app().review.comments[1].body, "Typed before") << "the open editor was committed";
       },
       [](Viewer& v) {
         ASSERT_TRUE(v.act("pdf.comment:c2.edit"));
         v.app().sidebar.editor->input.set_text("Typed before");
       }},
      {"resolve a comment", "pdf.comment:c1.resolve", ActionKind::Toggle, {},
       [](Viewer& v) { EXPECT_TRUE(v.app().review.comments[0].resolved); }},
      {"delete a comment", "pdf.comment:c1.delete", ActionKind::Click, {},
       [](Viewer& v) {
         ASSERT_EQ(v.app().review.comments.size(), 1u);
         EXPECT_EQ(v.app().review.comments[0].id, "c2");
         EXPECT_TRUE(v.app().selected_annotations.empty());
         // Deleting also clears the selection and closes the open context menu.
         EXPECT_FALSE(v.app().input.menu.is_open());
       },
       [](Viewer& v) {
         v.app().selected_annotations = {"n1"};
         v.app().input.menu.push("Delete");
         v.app().input.menu.open_at_clamped({300, 300}, v.app().window, v.harness().state().text());
       }},
      {"open a signature", "pdf.signature:s1.open", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_EQ(v.app().input.selected_signature, "s1");
         EXPECT_TRUE(v.app().selected_annotations.empty());
         EXPECT_EQ(v.app().current_page, 4u);
       },
       [](Viewer& v) { v.app().selected_annotations = {"h1"}; }},
      {"delete a signature", "pdf.signature:s1.delete", ActionKind::Click, {},
       [](Viewer& v) {
         EXPECT_TRUE(v.app().review.signatures.empty());
         EXPECT_FALSE(v.app().input.selected_signature);
       },
       [](Viewer& v) { v.app().input.selected_signature = "s1"; }},
  };
  // A fresh Viewer per case, so one case's state cannot change the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    c.before(v);
    EXPECT_TRUE(v.act(c.id, c.kind, c.value));
    c.check(v);
  }
}

TEST_F(Accessibility, TheContextMenusItemDeletesItsTargetAsAClickDoes) {
  Viewer v;
  auto& app = v.app();
  app.go_to_page(5);
  v.frame();
  // A secondary press on the highlight opens the menu on it.
  const Rect page = app.page_rect(4);
  const double z = app.viewport.zoom();
  const velyn_ui::Point on_highlight{page.x0 + 120 * z, page.y0 + 205 * z};
  // A secondary press at that point opens the context menu.
  v.harness().send(velyn_ui::PointerPress{on_highlight, velyn_ui::PointerButton::Secondary});
  ASSERT_TRUE(app.input.menu.is_open());
  ASSERT_TRUE(velyn_ui::a11y::find_node(v.tree(), "context-menu:item:0"));
  app.selected_annotations = {"h1"};

  // Focus only moves the highlight; the item's click deletes and closes.
  EXPECT_TRUE(v.act("context-menu:item:0", ActionKind::Focus));
  EXPECT_TRUE(app.input.menu.is_open());
  EXPECT_TRUE(v.node("context-menu:item:0").selected);
  // The menu has one item, so index 1 is refused.
  EXPECT_FALSE(v.act("context-menu:item:1"));
  EXPECT_TRUE(v.act("context-menu:item:0"));
  EXPECT_FALSE(app.input.menu.is_open());
  EXPECT_TRUE(std::ranges::none_of(app.review.annotations, [](const auto& a) { return a.id == "h1"; }));
  EXPECT_TRUE(app.selected_annotations.empty());
  // Once the menu closes, its item id no longer resolves.
  EXPECT_FALSE(v.act("context-menu:item:0")) << "the menu is gone";
}

TEST_F(Accessibility, OpenAndSaveAskForTheirPickers) {
  picker_->hold();  // the pickers stay outstanding while the test looks
  PdfApp app(nullptr);
  file_test::Driver driver(app);
  driver.frame();
  auto ctx = driver.context();
  // On an app with no document, Open is handled directly through the app, with the driver's
  // document and context.
  EXPECT_TRUE(app.perform_semantic_action({"pdf.open", ActionKind::Click, {}}, driver.document(), ctx));
  EXPECT_TRUE(app.files.open_picker);

  Viewer v;
  // With the sample shown, both Save and Open are handled.
  EXPECT_TRUE(v.act("pdf.save"));
  EXPECT_TRUE(v.act("pdf.open"));
  EXPECT_TRUE(v.app().files.open_picker) << "the sample can be replaced by a file";
  // The held pickers are released before the fixture is torn down.
  picker_->release();
}

}  // namespace
