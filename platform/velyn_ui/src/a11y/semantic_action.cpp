/*
 * Names the semantic action kinds and decides which kinds a node accepts. accepted_kinds is the
 * one rule, used both for the JSON's action list and for the bindings collected here.
 * semantic_action_bindings walks the tree once and keeps an (id, role, kinds) triple for each node
 * that accepts any action.
 */
#include "velyn_ui/a11y/semantic_action.h"

#include <algorithm>
#include <array>

namespace velyn_ui::a11y {

namespace {

// Must follow ActionKind's order, because action_kind_name indexes by the enum's value.
constexpr std::array<std::string_view, kActionKindCount> kKindNames = {
    "click", "focus", "activate", "toggle", "set-value", "blur", "scroll-into-view", "increment", "decrement",
    "show-menu"};
static_assert(static_cast<std::size_t>(ActionKind::ShowMenu) + 1 == kActionKindCount);

void collect(const AccessNode& node, std::vector<ActionBinding>& out) {
  // *node.id cannot be empty here, because accepted_kinds returns nothing for a node without an
  // id.
  if (const ActionKinds kinds = accepted_kinds(node); !kinds.empty()) out.push_back({*node.id, node.role, kinds});
  for (const auto& child : node.children) collect(child, out);
}

}  // namespace

// Kinds come out in enum order, whatever order they were added to the set in.
std::vector<ActionKind> ActionKinds::list() const {
  std::vector<ActionKind> out;
  for (std::size_t i = 0; i < kActionKindCount; ++i) {
    if (contains(static_cast<ActionKind>(i))) out.push_back(static_cast<ActionKind>(i));
  }
  return out;
}

std::string_view action_kind_name(ActionKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<ActionKind> parse_action_kind(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<ActionKind>(i);
  }
  return std::nullopt;
}

ActionKinds accepted_kinds(const AccessNode& node) {
  // A node without an id cannot be addressed, and an identity_only node accepts nothing.
  if (!node.id || node.identity_only) return {};
  if (node.role == Role::TextInput || node.role == Role::PasswordInput) return kFocusingKinds | ActionKinds{ActionKind::SetValue};
  return kActivatingKinds;
}

const ActionBinding* ActionBindings::find(std::string_view id) const {
  // Linear search: if two bindings share an id, the first in pre-order wins.
  const auto it = std::ranges::find(bindings_, id, &ActionBinding::id);
  return it == bindings_.end() ? nullptr : &*it;
}

ActionBindings semantic_action_bindings(const AccessNode& root) {
  std::vector<ActionBinding> out;
  collect(root, out);
  return ActionBindings(std::move(out));
}

}  // namespace velyn_ui::a11y
