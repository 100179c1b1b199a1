/*
 * Implements the popup menu: open_at_clamped sizes the frame from the widest label and the item
 * count, and item_rect derives every row from that frame, so handle_event,
 * perform_semantic_action, accessibility and draw all hit-test or lay out through it. The frame
 * and the highlight index hovered_ are the shared state. open_at_clamped must run first, because
 * those four methods do nothing or report nothing while the menu is closed. Every way of closing
 * also drops the highlight.
 */
#include "velyn_ui/widget/context_menu.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace velyn_ui::widget {

namespace {
// Gap between a row's left edge and its label; it is counted on both sides when the menu's width
// is measured.
constexpr double kLabelInset = 14;
// How far below the frame its shadow is drawn.
constexpr double kShadowOffset = 2;
}  // namespace

void ContextMenu::push(std::string label) { items_.push_back(std::move(label)); }

// The highlight goes too, since an index kept across a rebuild could point past the new end.
void ContextMenu::clear() {
  items_.clear();
  hovered_.reset();
}

// Width is the widest label plus both insets, never below kMinWidth; height is the padding twice
// plus one row per item, so three items give 12 + 90 = 102.
void ContextMenu::open_at_clamped(Point at, const Rect& bounds, TextRenderer& renderer) {
  double width = kMinWidth;
  for (const auto& item : items_) width = std::max(width, renderer.measure(item, kLabelSize).width + 2 * kLabelInset);
  const double height = 2 * kPaddingY + kItemHeight * static_cast<double>(items_.size());
  // The right and bottom clamps run before the left and top ones, so a menu larger than bounds
  // keeps its top-left margin and overflows right or down. Example: bounds.x1 = 800, width 140 and
  // at.x = 700 give min(700, 656) = 656.
  double x = std::min(at.x, bounds.x1 - kMargin - width);
  double y = std::min(at.y, bounds.y1 - kMargin - height);
  x = std::max(x, bounds.x0 + kMargin);
  y = std::max(y, bounds.y0 + kMargin);
  frame_ = Rect::from_size(x, y, width, height);
  open_ = true;
  hovered_.reset();
}

void ContextMenu::close() {
  open_ = false;
  hovered_.reset();
}

// Rows stack below the top padding: with frame y0 = 100, item 2 spans 166 to 196. Any index gives
// a rect, and the callers here pass indices below items_.size().
Rect ContextMenu::item_rect(std::size_t index) const {
  const double top = frame_.y0 + kPaddingY + kItemHeight * static_cast<double>(index);
  return {frame_.x0, top, frame_.x1, top + kItemHeight};
}

std::optional<std::size_t> ContextMenu::item_at(Point p) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (item_rect(i).contains(p)) return i;
  }
  return std::nullopt;
}

ContextMenuEvent ContextMenu::handle_event(const Event& event) {
  if (!open_) return {};
  // Any press closes the menu and is consumed. Only a primary press on a row reports a choice, so
  // a press outside or with another button just dismisses the menu.
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    const auto item = press->button == PointerButton::Primary ? item_at(press->at) : std::nullopt;
    close();
    return {Handled::Yes, item};
  }
  if (const auto* move = std::get_if<PointerMove>(&event)) {
    // Hover follows the pointer, but the move is left unhandled so that whatever lies beneath
    // still sees it.
    hovered_ = item_at(move->at);
    return {Handled::No, std::nullopt};
  }
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    const std::size_t n = items_.size();
    switch (key->key) {
      case Key::Escape: close(); break;
      case Key::Down:
        // Both directions wrap: with 3 items, Down takes 2 to 0 and starts at 0 when nothing is
        // highlighted; Up takes 0 to 2 and starts at the last item.
        if (n) hovered_ = hovered_ ? (*hovered_ + 1) % n : 0;
        break;
      case Key::Up:
        if (n) hovered_ = hovered_ ? (*hovered_ + n - 1) % n : n - 1;
        break;
      case Key::Enter:
        if (hovered_) {
          // Copied before close(), which resets hovered_.
          const auto chosen = hovered_;
          close();
          return {Handled::Yes, chosen};
        }
        break;
      default: break;
    }
    // Every other key is swallowed while the menu is open.
    return {Handled::Yes, std::nullopt};
  }
  // Text, composition, wheel and key releases are consumed so nothing behind the open menu reacts;
  // any other event passes through.
  if (std::holds_alternative<TextCommit>(event) || std::holds_alternative<TextPreedit>(event) ||
      std::holds_alternative<Wheel>(event) || std::holds_alternative<KeyRelease>(event)) {
    return {Handled::Yes, std::nullopt};
  }
  return {};
}

std::optional<a11y::AccessNode> ContextMenu::accessibility() const {
  if (!open_) return std::nullopt;
  std::vector<a11y::AccessNode> nodes;
  nodes.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Positions are 1-based (item 0 is 1 of n), and the selected flag marks the current highlight.
    nodes.push_back(a11y::AccessNode(a11y::Role::ListItem, items_[i])
                        .with_id(fmt::format("{}{}", kItemIdPrefix, i))
                        .with_bounds(item_rect(i))
                        .with_position(i + 1, items_.size())
                        .with_selected(hovered_ == i));
  }
  return a11y::AccessNode(a11y::Role::List, std::string(kAccessLabel))
      .with_identity(std::string(kAccessId))
      .with_bounds(frame_)
      .with_children(std::move(nodes));
}

ContextMenuEvent ContextMenu::perform_semantic_action(const a11y::SemanticAction& action) {
  if (!open_ || !action.target.starts_with(kItemIdPrefix)) return {};
  // The suffix must be all digits naming an existing item: "context-menu:item:2" gives 2, while an
  // empty suffix, trailing characters or an index of items_.size() or more leave the action
  // unhandled.
  const std::string_view digits = std::string_view(action.target).substr(kItemIdPrefix.size());
  std::size_t index = 0;
  const auto* end = digits.data() + digits.size();
  if (digits.empty() || std::from_chars(digits.data(), end, index).ptr != end || index >= items_.size()) return {};
  if (a11y::is_activating(action.kind)) {
    close();
    return {Handled::Yes, index};
  }
  // Focus only moves the highlight; the menu stays open.
  if (action.kind == a11y::ActionKind::Focus) {
    hovered_ = index;
    return {Handled::Yes, std::nullopt};
  }
  return {};
}

void ContextMenu::draw(Scene& scene, TextRenderer& renderer, const Theme& theme) const {
  if (!open_) return;
  // Shadow, then surface and border, then rows: each later fill paints over the earlier ones.
  scene.fill_rounded_rect(frame_.translated(0, kShadowOffset), theme.radius, theme.colors.text.with_alpha(0.12));
  scene.fill_rounded_rect(frame_, theme.radius, theme.colors.surface);
  scene.stroke_rounded_rect(frame_, theme.radius, 1, theme.colors.border);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Rect r = item_rect(i);
    if (hovered_ == i) scene.fill_rect(r.inset(4, 1), theme.colors.lift(0.72));
    // The label is centred vertically: a 16 px label in a 30 px row starts 7 px below the row's
    // top.
    const double h = renderer.measure(items_[i], kLabelSize).height;
    renderer.draw_text(scene, items_[i], {r.x0 + kLabelInset, r.y0 + (r.height() - h) / 2}, kLabelSize,
                       theme.colors.text);
  }
}

}  // namespace velyn_ui::widget
