/*
 * Tests the smaller widget helpers: word boundaries in UTF-8 text, the context menu's clamping,
 * event swallowing and semantic actions, toggle-group segments, avatar initials and colours, the
 * selection HUD's placement and hit testing, marker dragging, press-series classification and the
 * clipboard front end. Drawing tests paint into a test Canvas and then hit-test against the
 * rectangles the draw call returned or the widget reports, so geometry comes from drawing rather
 * than being recomputed. Text offsets are byte offsets.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "canvas.h"
#include "velyn_ui/widget/avatar.h"
#include "velyn_ui/widget/clipboard.h"
#include "velyn_ui/widget/context_menu.h"
#include "velyn_ui/widget/drag_select.h"
#include "velyn_ui/widget/marker_drag.h"
#include "velyn_ui/widget/selection_hud.h"
#include "velyn_ui/widget/text_selection.h"
#include "velyn_ui/widget/toggle_group.h"

namespace velyn_ui::widget {
namespace {

struct WordCase {
  std::string text;
  std::size_t offset;
  text_selection::Boundaries expected;
};

// Boundaries are byte ranges: a space or a punctuation mark forms its own range, and offset 2 in
// "héllo" falls on the second byte of "é" (bytes 1 and 2) yet still yields the whole word 0..6. At
// the end of the text, or in empty text, the range is empty.
TEST(TextSelection, WordBoundaries) {
  const std::vector<WordCase> cases = {
      {"the keeper climbed", 5, {4, 10}},   // inside a word
      {"the keeper climbed", 4, {4, 10}},   // at its first character
      {"the keeper climbed", 3, {3, 4}},    // the space alone
      {"a, b", 1, {1, 2}},                  // punctuation alone
      {"héllo wörld", 2, {0, 6}},           // inside a multibyte character
      {"abc", 3, {3, 3}},                   // at the end
      {"", 0, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_selection::word_boundaries(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
  }
  // From 13, the end, back to 8 where "three" starts, and from 8 back to 4, the start of "two";
  // next_word_end from 3 skips the space to 7, the end of "two", and at the end of the text stays
  // put.
  EXPECT_EQ(text_selection::previous_word_start("one two three", 13), 8u);
  EXPECT_EQ(text_selection::previous_word_start("one two three", 8), 4u);
  EXPECT_EQ(text_selection::next_word_end("one two three", 3), 7u);
  EXPECT_EQ(text_selection::next_word_end("one two", 7), 7u);
}

TEST(ContextMenu, OpensClampedChoosesAndSwallows) {
  testing::Canvas canvas;
  ContextMenu menu;
  menu.push("Delete");
  const Rect window{0, 0, 800, 600};
  // Opened at 790,590 in an 800×600 window, the menu is moved so its right and bottom edges keep
  // kMargin from the window's, while its left edge stays on screen.
  menu.open_at_clamped({790, 590}, window, canvas.text);
  ASSERT_TRUE(menu.is_open());
  EXPECT_LE(menu.frame().x1, window.x1 - ContextMenu::kMargin);
  EXPECT_LE(menu.frame().y1, window.y1 - ContextMenu::kMargin);
  EXPECT_GE(menu.frame().x0, 0);

  // While open the menu takes key presses, wheel and text commits, so they do not reach what lies
  // under it.
  EXPECT_EQ(menu.handle_event(KeyPress{Key::Character, U'2', kModNone}).handled, Handled::Yes);
  EXPECT_EQ(menu.handle_event(Wheel{{1, 1}, 0, 3}).handled, Handled::Yes);
  EXPECT_EQ(menu.handle_event(TextCommit{"x"}).handled, Handled::Yes);
  menu.draw(canvas.scene, canvas.text, canvas.theme);

  // Pressing the centre of item 0 chooses it and closes the menu.
  const auto chosen = menu.handle_event(PointerPress{menu.item_rect(0).center()});
  EXPECT_EQ(chosen.chosen, 0u);
  EXPECT_FALSE(menu.is_open());

  menu.open_at_clamped({100, 100}, window, canvas.text);
  // Where there is room the menu opens exactly at the point.
  EXPECT_EQ(menu.frame().x0, 100);
  // A press outside closes the menu, still counts as handled, and chooses nothing.
  const auto outside = menu.handle_event(PointerPress{{10, 10}});
  EXPECT_EQ(outside.handled, Handled::Yes);
  EXPECT_FALSE(outside.chosen);
  EXPECT_FALSE(menu.is_open());
  EXPECT_EQ(menu.handle_event(KeyPress{Key::Escape}).handled, Handled::No) << "closed menus take nothing";

  menu.open_at_clamped({100, 100}, window, canvas.text);
  // Down then Enter chooses item 0 by keyboard.
  menu.handle_event(KeyPress{Key::Down});
  EXPECT_EQ(menu.handle_event(KeyPress{Key::Enter}).chosen, 0u);
}

// Assistive technology reaches the menu's items by id: activating one chooses
// it as a click does, Focus only moves the highlight, and anything that names
// no item of an open menu is not handled and leaves the menu as it was.
TEST(ContextMenu, ItemsAreReachableBySemanticActions) {
  using velyn_ui::a11y::ActionKind;
  using velyn_ui::a11y::SemanticAction;
  testing::Canvas canvas;
  ContextMenu menu;
  menu.push("Delete");
  menu.push("Copy");
  // A closed menu has no node and refuses every action.
  EXPECT_FALSE(menu.accessibility()) << "a closed menu describes nothing";
  EXPECT_EQ(menu.perform_semantic_action({"context-menu:item:0", ActionKind::Click, {}}).handled, Handled::No);

  menu.open_at_clamped({100, 100}, {0, 0, 800, 600}, canvas.text);
  const auto node = menu.accessibility();
  ASSERT_TRUE(node);
  EXPECT_EQ(node->id, "context-menu");
  EXPECT_TRUE(node->identity_only);
  ASSERT_EQ(node->children.size(), 2u);
  EXPECT_EQ(node->children[1].label, "Copy");
  EXPECT_EQ(node->children[1].id, "context-menu:item:1");
  EXPECT_EQ(node->children[1].bounds, menu.item_rect(1));
  EXPECT_FALSE(node->children[1].selected);

  // Targets past the last item, with a non-numeric or empty index, or naming the menu itself are
  // refused, as are kinds other than Click, Activate, Toggle and Focus.
  const SemanticAction refused[] = {
      {"context-menu:item:2", ActionKind::Click, {}},  // past the end
      {"context-menu:item:x", ActionKind::Click, {}},
      {"context-menu:item:", ActionKind::Click, {}},
      {"context-menu", ActionKind::Click, {}},
      {"context-menu:item:1", ActionKind::SetValue, "Copy"},
      {"context-menu:item:1", ActionKind::Increment, {}},
  };
  for (const auto& action : refused) {
    SCOPED_TRACE(action.target);
    const auto r = menu.perform_semantic_action(action);
    EXPECT_EQ(r.handled, Handled::No);
    EXPECT_FALSE(r.chosen);
    EXPECT_TRUE(menu.is_open());
  }

  const auto focused = menu.perform_semantic_action({"context-menu:item:1", ActionKind::Focus, {}});
  EXPECT_EQ(focused.handled, Handled::Yes);
  EXPECT_FALSE(focused.chosen);
  // Focus marks item 1 selected in the tree while the menu stays open.
  EXPECT_TRUE(menu.accessibility()->children[1].selected);

  for (const ActionKind kind : {ActionKind::Click, ActionKind::Activate, ActionKind::Toggle}) {
    // Reopened each round, since choosing closes the menu.
    menu.open_at_clamped({100, 100}, {0, 0, 800, 600}, canvas.text);
    const auto chosen = menu.perform_semantic_action({"context-menu:item:1", kind, {}});
    EXPECT_EQ(chosen.handled, Handled::Yes);
    EXPECT_EQ(chosen.chosen, 1u);
    EXPECT_FALSE(menu.is_open());
  }
}

TEST(ToggleGroup, SegmentsSplitEquallyAndHit) {
  testing::Canvas canvas;
  const std::array<std::string_view, 3> labels = {"Comments", "Contents", "Signatures"};
  // 300 wide split three ways gives 100-wide segments whatever the label lengths; hit returns the
  // index of the segment holding the point, and y 40 lies below the 38-high group.
  const auto segs = ToggleGroup::paint(canvas.scene, canvas.text, canvas.theme, {0, 0, 300, 38}, labels, 1);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_DOUBLE_EQ(segs[0].x1, 100);
  EXPECT_DOUBLE_EQ(segs[2].x1, 300);
  EXPECT_EQ(ToggleGroup::hit(segs, {150, 10}), 1u);
  EXPECT_EQ(ToggleGroup::hit(segs, {299, 10}), 2u);
  EXPECT_FALSE(ToggleGroup::hit(segs, {150, 40}));
  // Painting leaves the scene back at depth 0.
  EXPECT_EQ(canvas.scene.depth(), 0u);
}

TEST(Avatar, InitialsAndStableColours) {
  // Initials come from the first and last words, uppercased: surrounding and repeated spaces are
  // ignored, "Jean-Luc" counts as one word, and a name without letters gives "?".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ada Lovelace", "AL"}, {"you", "Y"}, {"  émile  zola ", "ÉZ"}, {"Jean-Luc Picard", "JP"}, {"", "?"}, {"--", "?"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(Avatar::initials(name), initials) << name;
  // The colour depends only on the initials; five other pairs must not all share the colour of
  // "AL".
  EXPECT_EQ(Avatar::color_for_initials("AL"), Avatar::color_for_initials("AL"));
  int distinct = 0;
  for (const char* s : {"AB", "CD", "EF", "GH", "IJ"}) distinct += Avatar::color_for_initials(s) != Avatar::color_for_initials("AL");
  EXPECT_GT(distinct, 0) << "names spread over the palette";
}

TEST(SelectionHud, HitAreasFromDraw) {
  testing::Canvas canvas;
  const std::array<std::size_t, 5> ids = {0, 1, 2, 3, 4};
  // Anchored at x 400, y 300 in an 800×600 window, the frame is centred on 400 and ends kGap above
  // 300.
  const auto hits = SelectionHud::draw(canvas.scene, canvas.text, SelectionHudColors::from_theme(canvas.theme), ids,
                                       2, std::nullopt, 400, 300, {0, 0, 800, 600});
  EXPECT_NEAR(hits.frame.center().x, 400, 0.5);
  EXPECT_DOUBLE_EQ(hits.frame.y1, 300 - SelectionHud::kGap);
  ASSERT_EQ(hits.swatches.size(), 5u);
  using K = SelectionHudHit::Kind;
  EXPECT_EQ(SelectionHud::hit(hits, hits.copy.center()), (SelectionHudHit{K::Copy, 0}));
  EXPECT_EQ(SelectionHud::hit(hits, hits.comment.center()), (SelectionHudHit{K::Comment, 0}));
  for (const auto& [id, r] : hits.swatches) EXPECT_EQ(SelectionHud::hit(hits, r.center()), (SelectionHudHit{K::Swatch, id}));
  // A point inside the frame but off every button hits Frame; one pixel left of the frame hits
  // nothing.
  EXPECT_EQ(SelectionHud::hit(hits, {hits.frame.x0 + 1, hits.frame.y0 + 1}), (SelectionHudHit{K::Frame, 0}));
  EXPECT_FALSE(SelectionHud::hit(hits, {hits.frame.x0 - 1, hits.frame.y0}));

  // At 5,10 there is no room above, so the HUD is kept inside the window and placed at or below
  // 30, the value passed last.
  const auto top = SelectionHud::draw(canvas.scene, canvas.text, SelectionHudColors::from_theme(canvas.theme), ids,
                                      0, std::nullopt, 5, 10, {0, 0, 800, 600}, 30);
  EXPECT_GE(top.frame.x0, 0) << "kept inside the window";
  EXPECT_GE(top.frame.y0, 30) << "below the selection when there is no room above";
}

TEST(MarkerDrag, ClickVersusMove) {
  MarkerDrag drag;
  EXPECT_FALSE(drag.update({1, 1}));
  // begin takes the id, the marker's anchor and the pointer, so the grab offset is (-4, +2).
  drag.begin("n1", {100, 100}, {104, 98});
  // A one-pixel move is within the slop: the anchor stays and finish reports a click that did not
  // move.
  EXPECT_EQ(drag.update({105, 99}), (Point{100, 100})) << "within the slop nothing moves";
  auto click = drag.finish();
  ASSERT_TRUE(click);
  EXPECT_FALSE(click->moved);

  drag.begin("n1", {100, 100}, {104, 98});
  // 124,58 plus the offset gives 120,60.
  EXPECT_EQ(drag.update({124, 58}), (Point{120, 60})) << "the grab offset is kept";
  auto moved = drag.finish();
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->moved);
  EXPECT_EQ(moved->id, "n1");
  EXPECT_EQ(moved->anchor, (Point{120, 60}));
  EXPECT_EQ(moved->start_anchor, (Point{100, 100}));
  // finish ends the drag; a second call has nothing to report, just as update had nothing before
  // begin.
  EXPECT_FALSE(drag.finish());
}

TEST(DragSelect, ClassifiesPressSeries) {
  struct Press {
    Point at;
    double t;
    int reported;
    PressKind kind;
  };
  // Presses close in time and place count up to a triple and a fourth starts over at Single; 2.5
  // comes 0.9 after 1.6 and is too late, and 30,12 is 19 away and too far. A non-zero count
  // reported by the window wins: 2 gives Double at 9.0.
  const std::vector<Press> presses = {
      {{10, 10}, 1.0, 0, PressKind::Single}, {{11, 10}, 1.2, 0, PressKind::Double},
      {{11, 12}, 1.5, 0, PressKind::Triple}, {{11, 12}, 1.6, 0, PressKind::Single},  // a fourth starts over
      {{11, 12}, 2.5, 0, PressKind::Single},                                          // too late
      {{30, 12}, 2.6, 0, PressKind::Single},                                          // too far
      {{30, 12}, 9.0, 2, PressKind::Double},                                          // the window's count
  };
  DragSelect select;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    EXPECT_EQ(select.press(presses[i].at, presses[i].t, presses[i].reported), presses[i].kind) << "press " << i;
  }
}

TEST(Clipboard, CopiesThroughInstalledBackendAndRefusesBadInput) {
  text_selection::FakeClipboard fake;
  text_selection::ScopedClipboard scope(fake);
  EXPECT_TRUE(text_selection::clipboard_copy("keeper"));
  EXPECT_EQ(fake.text, "keeper");
  // Empty text and invalid UTF-8 are refused and do not add to the fake's copy count.
  EXPECT_FALSE(text_selection::clipboard_copy(""));
  EXPECT_FALSE(text_selection::clipboard_copy("\xff"));

  // 2×3 pixels at 4 bytes each is 24 bytes; 3×3 would need 36, so that later call fails.
  const std::vector<std::uint8_t> px(2 * 3 * 4, 200);
  EXPECT_TRUE(text_selection::clipboard_copy_image(2, 3, px));
  EXPECT_EQ(fake.image.width, 2u);
  EXPECT_EQ(fake.image.rgba, px);
  EXPECT_FALSE(text_selection::clipboard_copy_image(3, 3, px)) << "sizes disagree";
  EXPECT_FALSE(text_selection::clipboard_copy_image(0, 0, {}));
  EXPECT_FALSE(text_selection::clipboard_copy_image(100000, 100000, px)) << "over the pixel cap";
  fake.refuse_images = true;
  EXPECT_FALSE(text_selection::clipboard_copy_image(2, 3, px));
  // The count of 2 is the accepted text and the first image; none of the refused calls added to
  // it.
  EXPECT_EQ(fake.copies, 2);
}

TEST(Clipboard, SystemClipboardWithoutDisplayRefuses) {
  // No display was opened in this process.
  EXPECT_FALSE(text_selection::system_clipboard().copy_text("x"));
}

}  // namespace
}  // namespace velyn_ui::widget
