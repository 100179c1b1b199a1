#pragma once
// Semantic actions: what assistive technology or automation asks of a node,
// by its id, instead of a pointer or key event. The toolkit routes them to the
// widget (Widget::perform_semantic_action), which answers whether it handled
// one.
//
// The kinds fall into three groups that widgets rely on:
//   - activating (Click, Activate, Toggle): do what a click on the node does;
//   - focusing (Click, Focus): what text inputs accept, to take the keyboard;
//   - SetValue: replace a text input's text (the one kind that carries text).
// Focus is not activating: moving the focus onto a button must never press it
// (a screen reader moves the focus over "Delete" without meaning to delete).
// Every other kind is for widgets that scroll, step or show menus.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velyn_ui/a11y/access_node.h"

namespace velyn_ui::a11y {

enum class ActionKind : std::uint8_t {
  Click,
  Focus,
  Activate,
  Toggle,
  SetValue,
  Blur,
  ScrollIntoView,
  Increment,
  Decrement,
  ShowMenu,
};
inline constexpr std::size_t kActionKindCount = 10;

// A set of kinds.
class ActionKinds {
 public:
  constexpr ActionKinds() = default;
  constexpr ActionKinds(std::initializer_list<ActionKind> kinds) {
    for (const ActionKind k : kinds) bits_ |= bit(k);
  }
  [[nodiscard]] constexpr bool contains(ActionKind k) const { return (bits_ & bit(k)) != 0; }
  [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
  [[nodiscard]] constexpr ActionKinds operator|(ActionKinds o) const { return from_bits(bits_ | o.bits_); }
  // The kinds in enumeration order.
  [[nodiscard]] std::vector<ActionKind> list() const;
  friend constexpr bool operator==(ActionKinds, ActionKinds) = default;

 private:
  static constexpr std::uint16_t bit(ActionKind k) { return std::uint16_t(1u << static_cast<unsigned>(k)); }
  static constexpr ActionKinds from_bits(std::uint16_t bits) {
    ActionKinds out;
    out.bits_ = bits;
    return out;
  }
  std::uint16_t bits_ = 0;
};

inline constexpr ActionKinds kActivatingKinds{ActionKind::Click, ActionKind::Activate, ActionKind::Toggle};
inline constexpr ActionKinds kFocusingKinds{ActionKind::Click, ActionKind::Focus};

[[nodiscard]] constexpr bool is_activating(ActionKind k) { return kActivatingKinds.contains(k); }
[[nodiscard]] constexpr bool is_focusing(ActionKind k) { return kFocusingKinds.contains(k); }

// "click", "focus", "activate", "toggle", "set-value", "blur",
// "scroll-into-view", "increment", "decrement", "show-menu".
[[nodiscard]] std::string_view action_kind_name(ActionKind kind);
[[nodiscard]] std::optional<ActionKind> parse_action_kind(std::string_view name);

struct SemanticAction {
  std::string target;  // the node's id
  ActionKind kind = ActionKind::Click;
  std::string value;   // SetValue's text; empty for every other kind

  friend bool operator==(const SemanticAction&, const SemanticAction&) = default;
};

// What a node offers: its id and the kinds it accepts.
struct ActionBinding {
  std::string id;
  Role role = Role::Button;
  ActionKinds kinds;
  friend bool operator==(const ActionBinding&, const ActionBinding&) = default;
};

// The kinds a node accepts: none without an id or with an identity-only one;
// text and password inputs the focusing kinds and SetValue; every other node the
// activating kinds.
[[nodiscard]] ActionKinds accepted_kinds(const AccessNode& node);

// The bindings of a tree, in depth-first order, looked up by id.
class ActionBindings {
 public:
  ActionBindings() = default;
  explicit ActionBindings(std::vector<ActionBinding> bindings) : bindings_(std::move(bindings)) {}
  [[nodiscard]] const ActionBinding* find(std::string_view id) const;
  [[nodiscard]] bool offers(std::string_view id, ActionKind kind) const {
    const auto* b = find(id);
    return b && b->kinds.contains(kind);
  }
  [[nodiscard]] std::span<const ActionBinding> all() const { return bindings_; }

 private:
  std::vector<ActionBinding> bindings_;
};

// Derives the bindings from the tree's actionable nodes.
[[nodiscard]] ActionBindings semantic_action_bindings(const AccessNode& root);

}  // namespace velyn_ui::a11y
