/*
 * Exercises TextInput: a table of key and commit sequences checked against the resulting text and
 * caret, then separate tests for the responses it returns, copy and cut through a fake clipboard,
 * the dirty flag, input-method composition, pointer placement and drag selection, line movement,
 * measurement against the renderer, and concealed fields. Carets and selections are byte offsets
 * into UTF-8 text. Tests that use the pointer or Up and Down draw the field on a test Canvas
 * first, so it has a rect and a layout to resolve those events against.
 */
#include "velyn_ui/widget/text_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas.h"
#include "velyn_ui/widget/clipboard.h"

namespace velyn_ui::widget {
namespace {

// Builds a press whose character is 0 and whose last field is false; presses carrying a character
// are written out inline as KeyPress{Key::Character, ...}.
KeyPress key(Key k, Modifiers m = kModNone) { return KeyPress{k, 0, m, false}; }
TextCommit commit(std::string s) { return TextCommit{std::move(s)}; }

// One table row: mode, starting text, the events in order, and the text and caret byte offset
// expected after them.
struct EditCase {
  const char* name;
  TextInputMode mode;
  std::string initial;
  std::vector<Event> events;
  std::string text;
  std::size_t cursor;
};

class TextInputEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextInputEdits, EventsProduceTextAndCaret) {
  const EditCase& c = GetParam();
  // The limit of 16 bytes drives the two limit rows: "0123456789abcd" is 14 bytes and one "€" (3
  // bytes) would make 17, so nothing of "€€" goes in; "0123456789abc" is 13, "é" brings it to 15
  // and the "€" after it would pass 16, so only "é" is kept.
  TextInput input(c.mode, 16);
  input.set_text(c.initial);
  // Edits apply only to a focused field; the response test shows an unfocused one ignores keys.
  input.set_focused(true);
  for (const auto& e : c.events) input.handle_event(e);
  EXPECT_EQ(input.text(), c.text);
  EXPECT_EQ(input.cursor_pos(), c.cursor);
}

const auto kSingle = TextInputMode::SingleLine;
const auto kMulti = TextInputMode::MultiLine;

// Backspace after "aé" removes both bytes of "é"; Left from the end of "a€" steps over its three
// bytes, so "x" lands at byte 1 and the caret at 2; in single-line mode "a\nb\r\nc" becomes "a b
// c", each break, "\r\n" included, one space; an invalid byte becomes U+FFFD, three bytes, so the
// caret ends at 4. Ctrl+A selects everything, while a plain "z" press changes nothing, printable
// text being left to arrive as a commit from the input method.
INSTANTIATE_TEST_SUITE_P(
    Table, TextInputEdits,
    ::testing::Values(
        EditCase{"commit_appends", kSingle, "ab", {commit("cd")}, "abcd", 4},
        EditCase{"backspace_removes_whole_character", kSingle, "aé", {key(Key::Backspace)}, "a", 1},
        EditCase{"delete_at_start", kSingle, "éa", {key(Key::Home), key(Key::Delete)}, "a", 0},
        EditCase{"left_steps_over_multibyte", kSingle, "a€", {key(Key::Left), commit("x")}, "ax€", 2},
        EditCase{"ctrl_backspace_word", kSingle, "one two", {key(Key::Backspace, kModCtrl)}, "one ", 4},
        EditCase{"shift_selection_replaced", kSingle, "hello",
                 {key(Key::Left, kModShift), key(Key::Left, kModShift), commit("P")}, "helP", 4},
        EditCase{"select_all_then_type", kSingle, "hello", {KeyPress{Key::Character, U'a', kModCtrl}, commit("x")},
                 "x", 1},
        EditCase{"single_line_turns_breaks_into_spaces", kSingle, "", {commit("a\nb\r\nc")}, "a b c", 5},
        EditCase{"multi_line_keeps_breaks", kMulti, "", {commit("a\r\nb")}, "a\nb", 3},
        EditCase{"shift_enter_breaks_line", kMulti, "ab", {key(Key::Enter, kModShift)}, "ab\n", 3},
        EditCase{"controls_dropped", kSingle, "", {commit(std::string("a\x01" "b\x7f", 4))}, "ab", 2},
        EditCase{"invalid_utf8_replaced", kSingle, "", {commit("a\xff")}, "a\xEF\xBF\xBD", 4},
        EditCase{"cut_at_limit_on_character_boundary", kSingle, "0123456789abcd", {commit("€€")}, "0123456789abcd",
                 14},
        EditCase{"partial_fit_keeps_whole_characters", kSingle, "0123456789abc", {commit("é€")},
                 "0123456789abcé", 15},
        EditCase{"printable_key_left_for_input_method", kSingle, "ab", {KeyPress{Key::Character, U'z', kModNone}},
                 "ab", 2},
        EditCase{"home_end_in_multi_line_stay_on_line", kMulti, "ab\ncd",
                 {key(Key::Home), commit("x"), key(Key::End), commit("y")}, "ab\nxcdy", 7}),
    [](const ::testing::TestParamInfo<EditCase>& p) { return std::string(p.param.name); });

// Enter and Escape become Submit and Cancel only once focused; Ctrl+S stays Ignored so the host's
// shortcut can run, and Up is Ignored in a single-line field.
TEST(TextInput, ResponsesForSubmitCancelAndUnfocusedKeys) {
  TextInput input;
  EXPECT_EQ(input.handle_event(key(Key::Enter)), TextInputResponse::Ignored) << "unfocused";
  input.set_focused(true);
  EXPECT_EQ(input.handle_event(key(Key::Enter)), TextInputResponse::Submit);
  EXPECT_EQ(input.handle_event(key(Key::Escape)), TextInputResponse::Cancel);
  EXPECT_EQ(input.handle_event(KeyPress{Key::Character, U's', kModCtrl}), TextInputResponse::Ignored)
      << "shortcuts stay with the host";
  EXPECT_EQ(input.handle_event(key(Key::Up)), TextInputResponse::Ignored) << "single line";
}

// An Ignored copy with no selection lets the host copy instead; with a selection both copy and cut
// are Consumed.
TEST(TextInput, CopyAndCutTakeTheSelection) {
  text_selection::FakeClipboard clipboard;
  // While scope lives, clipboard calls reach the fake, which is why clipboard.text can be checked.
  text_selection::ScopedClipboard scope(clipboard);
  TextInput input;
  input.set_text("lamp oil");
  input.set_focused(true);
  const KeyPress copy{Key::Character, U'c', kModCtrl};
  const KeyPress cut{Key::Character, U'x', kModCtrl};
  EXPECT_EQ(input.handle_event(copy), TextInputResponse::Ignored) << "nothing selected: the host copies";
  // The selection is the byte range {0, 4}, that is "lamp".
  input.select({0, 4});
  EXPECT_EQ(input.handle_event(copy), TextInputResponse::Consumed);
  EXPECT_EQ(clipboard.text, "lamp");
  EXPECT_EQ(input.text(), "lamp oil");
  input.select({4, 8});
  EXPECT_EQ(input.handle_event(cut), TextInputResponse::Consumed);
  EXPECT_EQ(clipboard.text, " oil");
  EXPECT_EQ(input.text(), "lamp");
  // The cut counts as an edit.
  EXPECT_TRUE(input.take_dirty());
  // With the fake refusing text, the cut must leave the selected text in place.
  clipboard.refuse_text = true;
  input.select_all();
  input.handle_event(cut);
  EXPECT_EQ(input.text(), "lamp") << "a refused cut keeps the text";
}

// set_text seeds the field without marking it dirty and caret moves do not count; take_dirty
// clears the flag as it reports it, so a second call after one edit is false.
TEST(TextInput, DirtyOnlyAfterEdits) {
  TextInput input;
  input.set_text("seed");
  EXPECT_FALSE(input.take_dirty());
  input.set_focused(true);
  input.handle_event(key(Key::Left));
  EXPECT_FALSE(input.take_dirty()) << "moving the caret is not an edit";
  input.handle_event(commit("x"));
  EXPECT_TRUE(input.take_dirty());
  EXPECT_FALSE(input.take_dirty());
  input.handle_event(key(Key::Backspace));
  EXPECT_TRUE(input.take_dirty());
}

// While a composition is open its text stays out of text() and Backspace is Consumed without
// touching committed text; a commit then inserts "你" and ends the composition.
TEST(TextInput, PreeditShownButNotCommitted) {
  TextInput input;
  input.set_focused(true);
  input.handle_event(TextPreedit{"ni", 2});
  EXPECT_EQ(input.preedit(), "ni");
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(input.handle_event(key(Key::Backspace)), TextInputResponse::Consumed);
  EXPECT_EQ(input.text(), "") << "keys belong to the composition";
  input.handle_event(commit("你"));
  EXPECT_EQ(input.text(), "你");
  EXPECT_TRUE(input.preedit().empty());
}

// A press at x 11, just inside the left edge at 10, focuses the field and puts the caret at 0;
// dragging to 405, near the right edge at 410, selects all 11 bytes. The second argument is the
// press time: presses 0.2 and then 0.1 apart form a double and then a triple press. A press at 500
// lies past the rect and is Ignored.
TEST(TextInput, PointerPlacesCaretAndSelectsWords) {
  testing::Canvas canvas;
  TextInput input;
  input.set_text("hello world");
  const Rect rect = Rect::from_size(10, 10, 400, 30);
  input.draw(canvas.scene, canvas.text, canvas.theme, rect, {});
  EXPECT_EQ(input.handle_event(PointerPress{{11, 25}}, 10.0), TextInputResponse::Consumed);
  EXPECT_TRUE(input.focused());
  EXPECT_EQ(input.cursor_pos(), 0u);
  input.handle_event(PointerMove{{405, 25}});
  ASSERT_TRUE(input.selection());
  EXPECT_EQ(*input.selection(), (ByteRange{0, 11})) << "dragging to the end selects everything";
  input.handle_event(PointerRelease{{405, 25}});
  EXPECT_FALSE(input.dragging());

  input.handle_event(PointerPress{{14, 25}}, 20.0);
  input.handle_event(PointerPress{{14, 25}}, 20.2);
  EXPECT_EQ(input.selected_text(), "hello") << "double press selects the word";
  input.handle_event(PointerPress{{14, 25}}, 20.3);
  EXPECT_EQ(input.selected_text(), "hello world") << "triple press selects all";

  EXPECT_EQ(input.handle_event(PointerPress{{500, 25}}, 30.0), TextInputResponse::Ignored) << "outside the rect";
  // The caret rect offered to the input method lies no further left than the drawn rect.
  ASSERT_TRUE(input.ime_cursor_rect());
  EXPECT_GE(input.ime_cursor_rect()->x0, rect.x0);
  // Drawing leaves the scene back at depth 0.
  EXPECT_EQ(canvas.scene.depth(), 0u);
}

// Up and Down use the lines laid out by draw; "first" is 5 bytes, so a caret at or before 5 is on
// the first line. The height check expects two lines to take more than 1.5 times one line's
// height.
TEST(TextInput, MultiLineUpDownFollowsWrappedLines) {
  testing::Canvas canvas;
  TextInput input(TextInputMode::MultiLine);
  input.set_text("first\nsecond");
  input.set_focused(true);
  input.draw(canvas.scene, canvas.text, canvas.theme, Rect::from_size(0, 0, 300, 200), {});
  input.handle_event(key(Key::Up));
  EXPECT_LE(input.cursor_pos(), 5u) << "caret moved to the first line";
  input.handle_event(key(Key::Down));
  EXPECT_GT(input.cursor_pos(), 5u);
  EXPECT_GT(input.content_height(canvas.text, 300, 13), canvas.text.measure("x", 13).height * 1.5);
}

// A field's text and the renderer's text are laid out alike, so a field sized
// from the renderer's measure fits its own text exactly, wrapped or not and at
// any text zoom.
TEST(TextInput, MeasuresAsTheRendererDoes) {
  struct Case {
    TextInputMode mode;
    const char* text;
    double size;
    double scale;
  };
  const std::string long_text = "a field long enough to wrap over several lines at this width, twice over";
  // Each case gets a fresh Canvas and its own text scale; the last uses a smaller size at scale
  // 1.75.
  for (const Case& c : {Case{TextInputMode::SingleLine, "Quarterly figures", 13, 1.0},
                        Case{TextInputMode::MultiLine, long_text.c_str(), 13, 1.0},
                        Case{TextInputMode::MultiLine, long_text.c_str(), 11, 1.75}}) {
    testing::Canvas canvas;
    canvas.text.set_text_scale(c.scale);
    TextInput input(c.mode);
    input.set_text(c.text);
    const double width = 120;
    // A single-line field is compared with an unwrapped measure, a multi-line one with the measure
    // wrapped at the same width of 120.
    const auto wrap = c.mode == TextInputMode::MultiLine ? std::optional<double>(width) : std::nullopt;
    EXPECT_DOUBLE_EQ(input.content_height(canvas.text, width, c.size),
                     canvas.text.measure(c.text, c.size, kWeightRegular, wrap).height)
        << c.text << " at " << c.size << " x" << c.scale;
  }
}

// A concealed field edits like any other but shows bullets, never copies,
// takes no composition and reads as one word; pointer positions map through
// the bullets back to the text.
TEST(TextInput, ConcealedFieldsShowBulletsAndKeepTheTextToThemselves) {
  text_selection::FakeClipboard clipboard;
  text_selection::ScopedClipboard scope(clipboard);
  testing::Canvas canvas;
  TextInput input(TextInputMode::SingleLine, 64);
  input.conceal();
  input.set_focused(true);
  // The space in "pa ss" matters below: Ctrl+Backspace still clears everything.
  input.handle_event(commit("pa ss"));
  input.handle_event(commit("€"));
  EXPECT_EQ(input.text(), "pa ss€");
  // Consumed rather than Ignored, yet nothing is kept as preedit.
  EXPECT_EQ(input.handle_event(TextPreedit{"ni", 2}), TextInputResponse::Consumed);
  EXPECT_TRUE(input.preedit().empty()) << "a composition would show the secret";

  input.select_all();
  // Copy and cut are Consumed, so the host is not asked to copy either, and the fake receives
  // nothing.
  EXPECT_EQ(input.handle_event(KeyPress{Key::Character, U'c', kModCtrl}), TextInputResponse::Consumed);
  EXPECT_EQ(input.handle_event(KeyPress{Key::Character, U'x', kModCtrl}), TextInputResponse::Consumed);
  EXPECT_TRUE(clipboard.text.empty()) << "nothing reaches the clipboard";
  EXPECT_EQ(input.text(), "pa ss€") << "a refused cut removes nothing";

  // Caret at the very end, after the three bytes of "€".
  input.set_cursor_pos(input.text().size());
  input.handle_event(key(Key::Backspace, kModCtrl));
  EXPECT_EQ(input.text(), "") << "Ctrl+Backspace takes the whole text: it has no words";

  // Drawn as six bullets of equal width; a press between the third and the
  // fourth puts the caret after the third character, whatever its bytes.
  input.set_text("é€abcd");
  const Rect rect = Rect::from_size(10, 10, 400, 30);
  input.draw(canvas.scene, canvas.text, canvas.theme, rect, {});
  // One bullet's width, taken from six measured together.
  const double bullet = canvas.text.measure("••••••", 13).width / 6;
  // A press 0.2 of a bullet past the third bullet is nearest the third boundary, so the caret goes
  // after "é€a", at byte 6 (2 + 3 + 1).
  input.handle_event(PointerPress{{10 + 3 * bullet + 0.2 * bullet, 25}}, 1.0);
  EXPECT_EQ(input.cursor_pos(), std::string("é€a").size());
  input.handle_event(PointerRelease{{10 + 3 * bullet, 25}});
  input.handle_event(PointerPress{{12, 25}}, 5.0);
  // The second press 0.1 later is a double press, which here selects the whole text because a
  // concealed field reads as one word.
  input.handle_event(PointerPress{{12, 25}}, 5.1);
  EXPECT_EQ(input.selected_text(), "é€abcd") << "a double press selects everything";

  // clear empties the text and returns the caret to 0.
  input.clear();
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(input.cursor_pos(), 0u);
}

// A concealed field and a plain one with the same text draw differently: the
// plain one's glyphs, the other's bullets only.
TEST(TextInput, ConcealedTextIsNotDrawn) {
  // Draws one field on a fresh canvas and copies the surface bytes of its top 30 rows, stride
  // times 30, for a byte-by-byte comparison.
  const auto draw = [](bool conceal, const std::string& shown) {
    testing::Canvas canvas;
    TextInput input;
    if (conceal) input.conceal();
    input.set_text(shown);
    input.draw(canvas.scene, canvas.text, canvas.theme, Rect::from_size(0, 0, 300, 30), {});
    // Cairo needs a flush before the pixel data is read directly.
    cairo_surface_flush(canvas.surface);
    const unsigned char* data = cairo_image_surface_get_data(canvas.surface);
    const auto rows = static_cast<std::size_t>(cairo_image_surface_get_stride(canvas.surface)) * 30;
    return std::vector<unsigned char>(data, data + rows);
  };
  // Plain "WWWW" and "iiii" must differ, otherwise equal concealed pictures would prove nothing.
  EXPECT_NE(draw(false, "WWWW"), draw(false, "iiii")) << "the probe sees glyphs";
  // Four bullets give identical pixels whatever the hidden glyphs.
  EXPECT_EQ(draw(true, "WWWW"), draw(true, "iiii")) << "four bullets either way";
  EXPECT_NE(draw(true, "WWWW"), draw(false, "WWWW"));
}

}  // namespace
}  // namespace velyn_ui::widget
