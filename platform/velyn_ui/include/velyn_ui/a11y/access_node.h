#pragma once
// Accessibility nodes: how a widget describes what it shows to assistive
// technology and to UI automation. A widget builds a fresh tree from its state
// whenever it is asked (Widget::accessibility) and drops it after use; the
// tree owns no state of its own.
//
// A node's id is its stable name across frames: the same control keeps the
// same id while it exists, so a bridge to the platform's accessibility layer
// can keep one platform object per id and update it in place. Nodes without
// an id are keyed by their path (node_key). content_fingerprint and
// same_content compare a node's own fields, not its children, so a bridge
// touches only the nodes that changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velyn_ui/a11y/access_text.h"
#include "velyn_ui/geometry.h"

namespace velyn_ui::a11y {

enum class Role : std::uint8_t {
  Window,
  Toolbar,
  Group,
  List,
  ListItem,
  TreeItem,
  TabList,
  Tab,
  TabPanel,
  Button,
  ToggleButton,
  RadioButton,
  TextInput,
  Status,
  Heading,
  Canvas,
  Page,  // one page of a document, with its text
  Link,    // a link inside content; activating it follows it
  Dialog,  // a question asked over the window
  // A text input whose text is secret (a password): its value is only ever
  // exposed masked (exposed_value), whatever the node was given.
  PasswordInput,
};
inline constexpr std::size_t kRoleCount = 20;

// Toggle and radio buttons are checkable; every other node is not.
enum class Checked : std::uint8_t { NotCheckable, No, Yes };

// How a change of the node's text is announced.
enum class Live : std::uint8_t { Off, Polite, Assertive };

// Position of an item in its set, both counted from 1.
struct SetPosition {
  std::uint64_t position = 1;
  std::uint64_t size = 1;
  friend bool operator==(const SetPosition&, const SetPosition&) = default;
};

struct AccessNode {
  // Unique in the tree; absent on purely structural nodes.
  std::optional<std::string> id;
  // An id that names the node without accepting semantic actions (a list, a
  // status): it is left out of the action bindings.
  bool identity_only = false;
  Role role = Role::Group;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  std::optional<Rect> bounds;  // window coordinates, logical pixels
  bool focused = false;
  bool selected = false;
  bool disabled = false;
  Checked checked = Checked::NotCheckable;
  std::optional<std::uint32_t> level;  // nesting from 1, tree items
  std::optional<SetPosition> position;
  Live live = Live::Off;
  std::optional<AccessText> text;  // the text the node shows, to be read aloud
  std::vector<AccessNode> children;

  AccessNode() = default;
  AccessNode(Role role, std::string label) : role(role), label(std::move(label)) {}

  // Builders, so that a tree reads as one expression per node.
  AccessNode with_id(std::string node_id) && {
    id = std::move(node_id);
    identity_only = false;
    return std::move(*this);
  }
  AccessNode with_identity(std::string node_id) && {
    id = std::move(node_id);
    identity_only = true;
    return std::move(*this);
  }
  AccessNode with_description(std::string text) && {
    description = std::move(text);
    return std::move(*this);
  }
  AccessNode with_value(std::string text) && {
    value = std::move(text);
    return std::move(*this);
  }
  AccessNode with_bounds(const Rect& rect) && {
    bounds = rect;
    return std::move(*this);
  }
  AccessNode with_checked(bool on) && {
    checked = on ? Checked::Yes : Checked::No;
    return std::move(*this);
  }
  AccessNode with_selected(bool on) && {
    selected = on;
    return std::move(*this);
  }
  AccessNode with_disabled(bool on) && {
    disabled = on;
    return std::move(*this);
  }
  AccessNode with_focused(bool on) && {
    focused = on;
    return std::move(*this);
  }
  AccessNode with_level(std::uint32_t nesting) && {
    level = nesting;
    return std::move(*this);
  }
  AccessNode with_position(std::uint64_t in_set, std::uint64_t set_size) && {
    position = SetPosition{in_set, set_size};
    return std::move(*this);
  }
  AccessNode with_live(Live setting) && {
    live = setting;
    return std::move(*this);
  }
  AccessNode with_text(AccessText shown) && {
    text = std::move(shown);
    return std::move(*this);
  }
  // Replaces the children.
  AccessNode with_children(std::vector<AccessNode> nodes) && {
    children = std::move(nodes);
    return std::move(*this);
  }

  // Whole subtrees compare equal.
  friend bool operator==(const AccessNode&, const AccessNode&) = default;
};

// "window", "list-item", "toggle-button"…: the names automation reads.
[[nodiscard]] std::string_view role_name(Role role);
[[nodiscard]] std::optional<Role> parse_role(std::string_view name);
[[nodiscard]] std::string_view live_name(Live live);

// What a node's value may show outside the widget (assistive technology,
// automation): the value itself, except for a password input, whose every
// character reads as one kConcealedCharacter.
inline constexpr std::string_view kConcealedCharacter = "\u2022";  // •
[[nodiscard]] std::optional<std::string> exposed_value(const AccessNode& node);
// One kConcealedCharacter per character (Unicode scalar value) of `text`.
[[nodiscard]] std::string concealed(std::string_view text);

// The node's own fields (everything but its children) are the same.
[[nodiscard]] bool same_content(const AccessNode& a, const AccessNode& b);
// A 64-bit hash of the node's own fields: equal content gives an equal value.
[[nodiscard]] std::uint64_t content_fingerprint(const AccessNode& node);

// The key that names a node across frames: its id, or, without one, its
// parent's key, its index among its siblings and its role.
[[nodiscard]] std::string node_key(const AccessNode& node, std::string_view parent_key, std::size_t index);

// The first node, depth first, with this id; none when the tree has none.
[[nodiscard]] const AccessNode* find_node(const AccessNode& root, std::string_view id);

}  // namespace velyn_ui::a11y
