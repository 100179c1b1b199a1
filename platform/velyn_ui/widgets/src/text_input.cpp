/*
 * Implements the editable field. Every text that enters it, whether typed, set or composed, passes
 * through sanitise; edits go through insert and erase, which keep the caret on character
 * boundaries and mark the field dirty; key and pointer events become caret moves and edits. draw
 * builds a Pango layout of the shown text, with the composition spliced in at the caret, and keeps
 * it, so index_at, vertical_target and ime_cursor_rect answer from the last draw and, before any
 * draw, fall back to the text's ends or to nothing. For a concealed field, to_shown and from_shown
 * translate between byte offsets of the text and of the laid-out bullet string.
 */
#include "velyn_ui/widget/text_input.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"
#include "velyn_ui/widget/clipboard.h"
#include "velyn_ui/widget/text_selection.h"
#include "velyn/secret.h"

namespace velyn_ui::widget {

namespace ts = text_selection;

namespace {

constexpr double kCaretWidth = 1.5;
// Per axis: a press more than 4 px away in x or y starts a new click count.
constexpr double kMultiClickDistance = 4.0;
constexpr double kSelectionAlpha = 0.28;
// Each character of a concealed text becomes kBullet.size() bytes in the shown text (3 in UTF-8),
// which is the factor to_shown and from_shown scale by.
constexpr std::string_view kBullet = "\u2022";  // what a concealed field shows for each character

// Valid UTF-8 without control characters; line breaks only where allowed.
std::string sanitise(std::string_view in, TextInputMode mode) {
  // The validated copy ends in a NUL, which lets the loop below walk it character by character
  // until that terminator.
  gchar* valid = g_utf8_make_valid(in.data(), static_cast<gssize>(in.size()));
  std::string out;
  out.reserve(in.size());
  for (const char* p = valid; *p;) {
    const gunichar c = g_utf8_get_char(p);
    const char* next = g_utf8_next_char(p);
    // A CR directly followed by LF is skipped, so the LF alone makes the one break: "a\r\nb"
    // becomes "a\nb" in a multi-line field and "a b" in a single-line one.
    if (c == '\r' && *next == '\n') {  // CR LF is one break
      p = next;
      continue;
    }
    // A lone CR also counts as a break; in a single-line field every break becomes a space.
    if (c == '\n' || c == '\r') {
      out += mode == TextInputMode::MultiLine ? '\n' : ' ';
    } else if (c == '\t') {
      out += ' ';
    } else if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0)) {
      // Kept only when it is not a C0 control, DEL or a C1 control (0x80 to 0x9f).
      out.append(p, next);
    }
    p = next;
  }
  // The input may be a password: the validated copy is overwritten before it is freed.
  ::explicit_bzero(valid, std::strlen(valid));
  g_free(valid);
  return out;
}

}  // namespace

// Pango layout of what the field shows (text with the composition spliced in
// at the caret), positioned at the last drawn rect.
struct TextInput::Layout {
  // Both handles are owned; the destructor releases the layout before the context it was made
  // from.
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  Point origin;     // window position of the layout's (0, 0) before scrolling
  double scroll_x = 0;
  double scroll_y = 0;

  // The renderer's set-up, so a field's text measures as the renderer's does.
  Layout() : context(create_text_context()), layout(pango_layout_new(context)) {}
  ~Layout() {
    g_object_unref(layout);
    g_object_unref(context);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // draw and content_height pass a wrap width only for multi-line fields.
  void set(const std::string& shown, const std::string& face, double px, std::optional<double> wrap) {
    set_layout_style(layout, face, px, kWeightRegular, wrap);
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  }
  // The strong cursor at a byte index of the shown text, in layout coordinates, before origin and
  // scroll are applied; its width is always kCaretWidth.
  Rect caret(std::size_t shown_index) const {
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, static_cast<int>(shown_index), &strong, nullptr);
    const double x = strong.x / double(PANGO_SCALE);
    const double y = strong.y / double(PANGO_SCALE);
    return Rect::from_size(x, y, kCaretWidth, strong.height / double(PANGO_SCALE));
  }
  double height() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.height / double(PANGO_SCALE);
  }
};

TextInput::TextInput(TextInputMode mode, std::size_t max_bytes) : mode_(mode), max_bytes_(max_bytes) {}
TextInput::~TextInput() {
  // A concealed field's bytes are overwritten before the string releases them.
  if (concealed_) velyn::wipe(text_);
}
TextInput::TextInput(TextInput&&) noexcept = default;
// Replaced in place, so that a concealed field's text is overwritten (by the
// destructor) before its buffer is given back.
TextInput& TextInput::operator=(TextInput&& other) noexcept {
  // The self-check is needed: destroying *this first would otherwise destroy the source being
  // moved from.
  if (this != &other) {
    std::destroy_at(this);
    std::construct_at(this, std::move(other));
  }
  return *this;
}

void TextInput::conceal() {
  if (concealed_) return;
  concealed_ = true;
  // A concealed field takes no composition, so any current one is dropped.
  preedit_.clear();
  // Copy out, wipe, reserve the full max_bytes_, copy back and wipe the copy: later inserts up to
  // the limit then never reallocate, so no older buffer keeps the secret.
  std::string moved = text_;
  velyn::wipe(text_);
  text_.reserve(max_bytes_);
  text_.assign(moved);
  velyn::wipe(moved);
}

void TextInput::clear() {
  // Not reported by take_dirty, since edited() is not called.
  velyn::wipe(text_);
  cursor_ = 0;
  anchor_.reset();
  preedit_.clear();
}

void TextInput::set_text(std::string_view text) {
  std::string clean = sanitise(text, mode_);
  // Cut at a character boundary within max_bytes_: with a limit of 5, "héllo" (6 bytes) is cut at
  // byte 5 to "héll".
  clean.resize(ts::floor_boundary(clean, std::min(clean.size(), max_bytes_)));
  if (concealed_) {
    // Assigned rather than moved, so the buffer reserved by conceal() is the one that keeps the
    // text.
    velyn::wipe(text_);  // assigned into the reserved buffer, which stays
    text_.assign(clean);
    velyn::wipe(clean);
  } else {
    text_ = std::move(clean);
  }
  cursor_ = text_.size();
  anchor_.reset();
  preedit_.clear();
}

std::string TextInput::shown_text() const {
  if (!concealed_) return text_;
  std::string out;
  // g_utf8_strlen counts characters, so "aé" (3 bytes) shows as two bullets.
  const glong n = g_utf8_strlen(text_.data(), static_cast<gssize>(text_.size()));
  out.reserve(static_cast<std::size_t>(n) * kBullet.size());
  for (glong i = 0; i < n; ++i) out.append(kBullet);
  return out;
}

std::size_t TextInput::to_shown(std::size_t text_offset) const {
  if (!concealed_) return text_offset;
  const std::size_t at = std::min(text_offset, text_.size());
  // The characters before the offset, times the bullet size: in "aé", byte offset 3 becomes shown
  // offset 6.
  return static_cast<std::size_t>(g_utf8_strlen(text_.data(), static_cast<gssize>(at))) * kBullet.size();
}

std::size_t TextInput::from_shown(std::size_t shown_offset) const {
  if (!concealed_) return shown_offset;
  const glong n = g_utf8_strlen(text_.data(), static_cast<gssize>(text_.size()));
  // Offsets inside a bullet round down and offsets past the end clamp to the last character: shown
  // offset 7 in "aé" gives character 2, byte 3.
  const glong index = std::min(static_cast<glong>(shown_offset / kBullet.size()), n);
  return static_cast<std::size_t>(g_utf8_offset_to_pointer(text_.c_str(), index) - text_.c_str());
}

void TextInput::set_cursor_pos(std::size_t byte_offset) {
  cursor_ = ts::floor_boundary(text_, byte_offset);
  anchor_.reset();
}

std::optional<ByteRange> TextInput::selection() const {
  // An anchor equal to the caret is an empty selection and reported as none.
  if (!anchor_ || *anchor_ == cursor_) return std::nullopt;
  return ByteRange{std::min(*anchor_, cursor_), std::max(*anchor_, cursor_)};
}

std::string TextInput::selected_text() const {
  const auto sel = selection();
  return sel ? text_.substr(sel->start, sel->end - sel->start) : std::string();
}

void TextInput::select(ByteRange range) {
  // The lower end becomes the anchor and the higher one the caret, whichever order the range gave.
  const std::size_t a = ts::floor_boundary(text_, std::min(range.start, range.end));
  const std::size_t b = ts::floor_boundary(text_, std::max(range.start, range.end));
  anchor_ = a;
  cursor_ = b;
}

void TextInput::select_all() { select({0, text_.size()}); }

void TextInput::set_focused(bool focused) {
  focused_ = focused;
  // Losing focus drops the composition and ends any drag; gaining it changes only the flag.
  if (!focused) {
    preedit_.clear();
    dragging_ = false;
  }
}

bool TextInput::take_dirty() { return std::exchange(dirty_, false); }

void TextInput::edited() { dirty_ = true; }

void TextInput::erase(ByteRange range) {
  const std::size_t before = text_.size();
  // The tail moves down, leaving its old bytes between the new and the old size within the buffer;
  // a concealed field zeroes them. Example: erasing [1, 3) from "abcd" leaves "ad", and bytes 2
  // and 3 are zeroed.
  text_.erase(range.start, range.end - range.start);
  // What moved down is still behind the new end: a secret's bytes are overwritten.
  if (concealed_) ::explicit_bzero(text_.data() + text_.size(), before - text_.size());
  cursor_ = range.start;
  anchor_.reset();
  edited();
}

bool TextInput::insert(std::string_view text) {
  std::string clean = sanitise(text, mode_);
  if (clean.empty()) return false;
  const auto sel = selection();
  // Bytes that stay once the selection is replaced: with a limit of 10, 8 bytes of text and a
  // 3-byte selection, 5 stay and 5 bytes of the insert fit.
  const std::size_t kept = text_.size() - (sel ? sel->end - sel->start : 0);
  if (kept >= max_bytes_) return false;
  // Cut what does not fit at a character boundary, never inside one.
  clean.resize(ts::floor_boundary(clean, std::min(clean.size(), max_bytes_ - kept)));
  if (clean.empty()) return false;
  // The selection is erased only after the fit checks, so a refused insert changes nothing; erase
  // puts the caret at the selection's start, where the text goes.
  if (sel) erase(*sel);
  text_.insert(cursor_, clean);
  cursor_ += clean.size();
  anchor_.reset();
  if (concealed_) velyn::wipe(clean);
  edited();
  return true;
}

void TextInput::move_to(std::size_t pos, bool extend) {
  if (extend) {
    // Extending keeps an existing anchor or starts one at the caret's old position.
    if (!anchor_) anchor_ = cursor_;
  } else {
    anchor_.reset();
  }
  cursor_ = ts::floor_boundary(text_, pos);
}

TextInputResponse TextInput::handle_event(const Event& event, double now) {
  // Pointer events are taken whether or not the field is focused; handle_press checks the drawn
  // rect itself.
  if (const auto* press = std::get_if<PointerPress>(&event)) return handle_press(*press, now);
  if (const auto* move = std::get_if<PointerMove>(&event)) {
    // Double and triple presses clear the drag origin, so moves after them change nothing.
    if (!dragging_ || !drag_origin_) return TextInputResponse::Ignored;
    const std::size_t at = index_at(move->at);
    anchor_ = *drag_origin_;
    cursor_ = at;
    return TextInputResponse::Consumed;
  }
  if (std::holds_alternative<PointerRelease>(event)) {
    if (!dragging_) return TextInputResponse::Ignored;
    dragging_ = false;
    return TextInputResponse::Consumed;
  }
  if (!focused_) return TextInputResponse::Ignored;
  if (const auto* key = std::get_if<KeyPress>(&event)) return handle_key(*key);
  if (const auto* commit = std::get_if<TextCommit>(&event)) {
    preedit_.clear();
    // Consumed even when nothing of the commit fits, so it never falls through to the host.
    insert(commit->text);
    return TextInputResponse::Consumed;
  }
  if (const auto* pre = std::get_if<TextPreedit>(&event)) {
    if (concealed_) return TextInputResponse::Consumed;  // a secret is shown nowhere, not even while composed
    gchar* valid = g_utf8_make_valid(pre->text.data(), static_cast<gssize>(pre->text.size()));
    preedit_ = sanitise(valid, TextInputMode::SingleLine);
    g_free(valid);
    // The composition's cursor counts characters; it is clamped into 0 to the composition's
    // length, so -2 becomes 0 and 9 on a 3-character string becomes 3.
    preedit_cursor_ = std::clamp(pre->cursor, 0, static_cast<int>(g_utf8_strlen(preedit_.c_str(), -1)));
    return TextInputResponse::Consumed;
  }
  if (const auto* focus = std::get_if<FocusChange>(&event)) {
    // Only the composition is dropped here; focused_ is left as it is.
    if (!focus->focused) preedit_.clear();
    return TextInputResponse::Ignored;
  }
  return TextInputResponse::Ignored;
}

TextInputResponse TextInput::handle_key(const KeyPress& key) {
  const bool shift = key.modifiers & kModShift;
  const bool ctrl = key.modifiers & kModCtrl;
  // A concealed text is one word: its word boundaries would tell where its spaces are.
  const auto word_start = [this](std::size_t at) { return concealed_ ? 0 : ts::previous_word_start(text_, at); };
  const auto word_end = [this](std::size_t at) { return concealed_ ? text_.size() : ts::next_word_end(text_, at); };
  // While composing, the input method owns the keys.
  if (!preedit_.empty()) return TextInputResponse::Consumed;
  switch (key.key) {
    case Key::Escape: return TextInputResponse::Cancel;
    case Key::Enter:
      if (mode_ == TextInputMode::MultiLine && shift) {
        insert("\n");
        return TextInputResponse::Consumed;
      }
      return TextInputResponse::Submit;
    case Key::Left:
      if (!shift && selection() && !ctrl) {
        move_to(selection()->start, false);
      } else {
        // Plain Left with a selection collapses it to its start; otherwise the caret moves by a
        // character, or by a word with Ctrl, and Shift extends.
        move_to(ctrl ? word_start(cursor_) : ts::previous_char(text_, cursor_), shift);
      }
      return TextInputResponse::Consumed;
    case Key::Right:
      if (!shift && selection() && !ctrl) {
        move_to(selection()->end, false);
      } else {
        move_to(ctrl ? word_end(cursor_) : ts::next_char(text_, cursor_), shift);
      }
      return TextInputResponse::Consumed;
    case Key::Home:
    case Key::End: {
      const bool home = key.key == Key::Home;
      std::size_t target = home ? 0 : text_.size();
      // Ctrl+Home and Ctrl+End, and every Home or End in a single-line field, go to the ends of
      // the whole text.
      if (mode_ == TextInputMode::MultiLine && !ctrl) {
        if (home) {
          // The search starts before the caret so a caret just after a break stays put: in
          // "ab\ncd", caret 5 finds the break at 2 and goes to 3. Caret 0 is guarded because
          // cursor_ - 1 would wrap around.
          const auto nl = cursor_ == 0 ? std::string::npos : text_.rfind('\n', cursor_ - 1);
          target = nl == std::string::npos ? 0 : nl + 1;
        } else {
          const auto nl = text_.find('\n', cursor_);
          target = nl == std::string::npos ? text_.size() : nl;
        }
      }
      move_to(target, shift);
      return TextInputResponse::Consumed;
    }
    case Key::Up:
    case Key::Down: {
      if (mode_ == TextInputMode::SingleLine) return TextInputResponse::Ignored;
      const auto target = vertical_target(key.key == Key::Up ? -1 : 1);
      // With no line above or below (or no layout yet) the caret goes to the text's start or end.
      move_to(target.value_or(key.key == Key::Up ? 0 : text_.size()), shift);
      return TextInputResponse::Consumed;
    }
    case Key::Backspace:
    case Key::Delete: {
      if (const auto sel = selection()) {
        erase(*sel);
        return TextInputResponse::Consumed;
      }
      const bool back = key.key == Key::Backspace;
      const std::size_t other = back ? (ctrl ? word_start(cursor_) : ts::previous_char(text_, cursor_))
                                     : (ctrl ? word_end(cursor_) : ts::next_char(text_, cursor_));
      // At either end of the text the other position equals the caret, so nothing is erased but
      // the key is still consumed.
      if (other != cursor_) erase({std::min(other, cursor_), std::max(other, cursor_)});
      return TextInputResponse::Consumed;
    }
    case Key::Character:
      if (ctrl && key.character == U'a') {
        select_all();
        return TextInputResponse::Consumed;
      }
      // Copy and cut take the field's selection; without one the host's copy applies.
      if (ctrl && (key.character == U'c' || key.character == U'x') && selection()) {
        // Consumed rather than ignored, so the host's own copy does not run either.
        if (concealed_) return TextInputResponse::Consumed;  // a secret never reaches the clipboard
        // When the clipboard refuses, Ctrl+X does not erase, so a failed cut never loses text.
        if (!text_selection::clipboard_copy(selected_text())) return TextInputResponse::Consumed;
        if (key.character == U'x') erase(*selection());
        return TextInputResponse::Consumed;
      }
      return TextInputResponse::Ignored;  // shortcuts belong to the host, text to the input method
    default: return TextInputResponse::Ignored;
  }
}

TextInputResponse TextInput::handle_press(const PointerPress& press, double now) {
  if (press.button != PointerButton::Primary || !rect_.contains(press.at)) return TextInputResponse::Ignored;
  focused_ = true;
  // A press counts as repeated only within kMultiClickSeconds of the last one and near it: presses
  // at 0, 0.3 and 0.6 s count 1, 2 and 3, and a fourth at 0.9 s stays at 3.
  const bool again = last_press_time_ >= 0 && now - last_press_time_ <= kMultiClickSeconds &&
                     std::abs(press.at.x - last_press_at_.x) <= kMultiClickDistance &&
                     std::abs(press.at.y - last_press_at_.y) <= kMultiClickDistance;
  press_count_ = again ? std::min(press_count_ + 1, 3) : 1;
  // A click count carried by the event itself can raise the count, but never past 3.
  press_count_ = std::max(press_count_, std::clamp(press.clicks, 1, 3));
  last_press_time_ = now;
  last_press_at_ = press.at;
  const std::size_t at = index_at(press.at);
  if (press_count_ == 3) {
    select_all();
    drag_origin_.reset();
  } else if (press_count_ == 2) {
    // A concealed field takes its whole text as the word.
    const auto word = concealed_ ? ByteRange{0, text_.size()} : ByteRange{ts::word_boundaries(text_, at).start,
                                                                          ts::word_boundaries(text_, at).end};
    select(word);
    drag_origin_.reset();
  } else if (press.modifiers & kModShift) {
    move_to(at, true);
    // Shift+press extends from the existing anchor, and a drag keeps extending from that same
    // point.
    drag_origin_ = anchor_;
  } else {
    move_to(at, false);
    drag_origin_ = at;
  }
  // Set for every press in the rect; moves only act while a drag origin exists.
  dragging_ = true;
  return TextInputResponse::Consumed;
}

std::size_t TextInput::index_at(Point window_point) {
  // Before the first draw there is no layout, so every point maps to the end of the text.
  if (!layout_) return text_.size();
  const double lx = window_point.x - layout_->origin.x + layout_->scroll_x;
  const double ly = window_point.y - layout_->origin.y + layout_->scroll_y;
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout_->layout, static_cast<int>(lx * PANGO_SCALE), static_cast<int>(ly * PANGO_SCALE),
                           &index, &trailing);
  const char* shown = pango_layout_get_text(layout_->layout);
  const std::size_t shown_len = std::strlen(shown);
  std::size_t pos = static_cast<std::size_t>(std::max(index, 0));
  // trailing says how many characters past index the point falls, so the position steps over them
  // within the shown text.
  for (int i = 0; i < trailing && pos < shown_len; ++i) pos = ts::next_char(std::string_view(shown, shown_len), pos);
  // Map from the shown text (composition spliced in) back to the text.
  const std::size_t p = preedit_.size();
  // Positions inside the composition collapse to the caret and those after it shift back by its
  // size: with the caret at 4 and a 3-byte composition, 5 maps to 4 and 8 to 5.
  if (p > 0 && pos > cursor_) pos = pos >= cursor_ + p ? pos - p : cursor_;
  return ts::floor_boundary(text_, from_shown(pos));
}

std::optional<std::size_t> TextInput::vertical_target(int direction) {
  if (!layout_) return std::nullopt;
  const Rect caret = layout_->caret(to_shown(cursor_));
  // Probes one pixel above the caret's top or below its bottom, at the caret's x; outside the
  // layout there is no line to go to.
  const double y = direction < 0 ? caret.y0 - 1 : caret.y1 + 1;
  if (y < 0 || y >= layout_->height()) return std::nullopt;
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout_->layout, static_cast<int>(caret.x0 * PANGO_SCALE), static_cast<int>(y * PANGO_SCALE),
                           &index, &trailing);
  std::size_t pos = static_cast<std::size_t>(std::max(index, 0));
  // In a concealed field trailing counts whole bullets, so it is added as bytes of the shown text
  // before mapping back.
  if (concealed_) return from_shown(pos + static_cast<std::size_t>(trailing) * kBullet.size());
  for (int i = 0; i < trailing; ++i) pos = ts::next_char(text_, pos);
  return pos;
}

double TextInput::content_height(TextRenderer& renderer, double width, double size) {
  // A layout of its own: the drawn one serves hit tests until the next draw.
  if (!measure_) measure_ = std::make_unique<Layout>();
  // An empty text is measured as one space, so its height is one line.
  const std::string shown = text_.empty() ? std::string(" ") : shown_text();
  measure_->set(shown, renderer.face(), size * renderer.text_scale(),
                mode_ == TextInputMode::MultiLine ? std::optional<double>(width) : std::nullopt);
  return measure_->height();
}

void TextInput::draw(Scene& scene, TextRenderer& renderer, const Theme& theme, const Rect& rect,
                     const TextInputStyle& style, const PresenceContext& presence) {
  // Kept for handle_press, which focuses the field only for presses inside it.
  rect_ = rect;
  if (!layout_) layout_ = std::make_unique<Layout>();
  Layout& lay = *layout_;
  const Rect area = rect.inset(style.padding);
  const bool multi = mode_ == TextInputMode::MultiLine;
  std::string shown = shown_text();
  shown.insert(to_shown(cursor_), preedit_);  // a concealed field has none
  lay.set(shown, renderer.face(), style.size * renderer.text_scale(),
          multi ? std::optional<double>(std::max(1.0, area.width())) : std::nullopt);

  // Caret position in the shown text: inside the composition at its cursor.
  std::size_t caret_index = to_shown(cursor_);
  if (!preedit_.empty()) {
    // preedit_cursor_ counts characters; it becomes a byte offset of the composition and is added
    // to the caret's shown offset.
    const char* at = g_utf8_offset_to_pointer(preedit_.c_str(), preedit_cursor_);
    caret_index += static_cast<std::size_t>(at - preedit_.c_str());
  }
  const Rect caret = lay.caret(caret_index);
  const double text_h = lay.height();

  // Keep the caret visible: horizontal scrolling for one line, vertical for many.
  if (!multi) {
    // Scrolls just enough to bring the caret back: with a 100 px area and the caret ending at x
    // 130, scroll becomes 30; the caret then back at x 20 gives 20 - 30 < 0, so scroll becomes 20.
    if (caret.x1 - lay.scroll_x > area.width()) lay.scroll_x = caret.x1 - area.width();
    if (caret.x0 - lay.scroll_x < 0) lay.scroll_x = caret.x0;
    lay.scroll_x = std::max(0.0, lay.scroll_x);
    lay.scroll_y = 0;
    // One line is centred vertically when it is shorter than the area.
    lay.origin = {area.x0, area.y0 + std::max(0.0, (area.height() - text_h) / 2)};
  } else {
    if (caret.y1 - lay.scroll_y > area.height()) lay.scroll_y = caret.y1 - area.height();
    if (caret.y0 - lay.scroll_y < 0) lay.scroll_y = caret.y0;
    // Clamped so no space shows past the text's end, and never below 0 when the text is shorter
    // than the area.
    lay.scroll_y = std::clamp(lay.scroll_y, 0.0, std::max(0.0, text_h - area.height()));
    lay.scroll_x = 0;
    lay.origin = {area.x0, area.y0};
  }
  const double ox = lay.origin.x - lay.scroll_x;
  const double oy = lay.origin.y - lay.scroll_y;

  // The clip is widened by the caret's width on both sides, so a caret at either edge stays
  // visible.
  scene.push_clip(area.inset(-kCaretWidth, 0));
  const Color text_color = style.text_color.value_or(theme.colors.text);

  // Selection: one rect per line piece.
  if (const auto sel = selection()) {
    // Text offsets past the caret sit after the composition in the shown text.
    const auto shown_at = [&](std::size_t t) { return to_shown(t) + (t > cursor_ ? preedit_.size() : 0); };
    const int start = static_cast<int>(shown_at(sel->start));
    const int end = static_cast<int>(shown_at(sel->end));
    const int lines = pango_layout_get_line_count(lay.layout);
    for (int li = 0; li < lines; ++li) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(lay.layout, li);
      const int ls = line->start_index;
      const int le = line->start_index + line->length;
      // Lines entirely outside the selection are skipped.
      if (end <= ls || start > le) continue;
      int* ranges = nullptr;
      int n = 0;
      pango_layout_line_get_x_ranges(line, std::max(start, ls), std::min(end, le), &ranges, &n);
      PangoLayoutIter* iter = pango_layout_get_iter(lay.layout);
      for (int k = 0; k < li; ++k) pango_layout_iter_next_line(iter);
      int y0 = 0;
      int y1 = 0;
      pango_layout_iter_get_line_yrange(iter, &y0, &y1);
      pango_layout_iter_free(iter);
      for (int r = 0; r < n; ++r) {
        const double x0 = ranges[2 * r] / double(PANGO_SCALE);
        const double x1 = ranges[2 * r + 1] / double(PANGO_SCALE);
        // Each piece is at least 3 px wide, so a selected line break still shows.
        scene.fill_rect({ox + x0, oy + y0 / double(PANGO_SCALE), ox + std::max(x1, x0 + 3),
                         oy + y1 / double(PANGO_SCALE)},
                        theme.colors.accent.with_alpha(kSelectionAlpha));
      }
      g_free(ranges);
    }
  }

  // The placeholder shows only when both the text and the composition are empty.
  if (shown.empty() && !style.placeholder.empty()) {
    renderer.draw_text(scene, style.placeholder, {lay.origin.x, lay.origin.y}, style.size,
                       theme.colors.secondary_text);
  } else {
    cairo_t* cr = scene.native();
    cairo_save(cr);
    cairo_set_source_rgba(cr, text_color.r, text_color.g, text_color.b, text_color.a);
    cairo_move_to(cr, ox, oy);
    pango_cairo_show_layout(cr, lay.layout);
    cairo_restore(cr);
  }

  // The composition is underlined where it sits.
  if (!preedit_.empty()) {
    const Rect a = lay.caret(cursor_);
    const Rect b = lay.caret(cursor_ + preedit_.size());
    // The underline is drawn only when the composition starts and ends on the same line.
    if (a.y0 == b.y0) scene.line({ox + a.x0, oy + a.y1 - 1}, {ox + b.x0, oy + b.y1 - 1}, 1.0, text_color);
  }

  for (const auto& other : presence.carets) {
    // Another participant's position is clamped into the text and moved back onto a character
    // boundary before it is drawn.
    const std::size_t at = ts::floor_boundary(text_, std::min(other.position, text_.size()));
    const Rect c = lay.caret(to_shown(at) + (at > cursor_ ? preedit_.size() : 0));
    scene.fill_rect(c.translated(ox, oy), other.color);
  }
  // Drawn last so it lies over the text, the selection and the other carets.
  if (focused_) scene.fill_rect(caret.translated(ox, oy), theme.colors.accent);
  scene.pop();
}

std::optional<Rect> TextInput::ime_cursor_rect() const {
  if (!focused_ || !layout_) return std::nullopt;
  // The caret at cursor_, before any composition, in window coordinates; origin and scroll come
  // from the last draw.
  const Rect caret = layout_->caret(to_shown(cursor_));
  return caret.translated(layout_->origin.x - layout_->scroll_x, layout_->origin.y - layout_->scroll_y);
}

}  // namespace velyn_ui::widget
