/*
 * Gives roles and live settings their names, masks password values, and compares and fingerprints
 * nodes by their own fields, with children left out. The JSON writer and the bridge use
 * exposed_value, which masks through concealed, so a password's value leaves a node only masked.
 * The bridge's syncs use same_content and content_fingerprint, which see the same fields. node_key
 * names a node by its id, or else by its path. find_node searches a tree by id.
 */
#include "velyn_ui/a11y/access_node.h"

#include <array>
#include <bit>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

namespace velyn_ui::a11y {

namespace {

// The order must follow Role's values: role_name indexes by the enum's value and parse_role casts
// an index back, and the static_assert checks only that the counts agree.
constexpr std::array<std::string_view, kRoleCount> kRoleNames = {
    "window", "toolbar", "group",         "list",         "list-item",  "tree-item", "tab-list", "tab",
    "tab-panel", "button", "toggle-button", "radio-button", "text-input", "status",    "heading",  "canvas",
    "page", "link", "dialog", "password-input"};
static_assert(static_cast<std::size_t>(Role::PasswordInput) + 1 == kRoleCount);

// An FNV-style hash over the fields, each preceded by its size or a marker, so that
// moving text from one field to the next changes the value.
class Hasher {
 public:
  // Eight bytes a step: a page's text and its boxes are hashed on every sync
  // of the accessibility objects, so bytes one by one would cost too much.
  void bytes(const void* data, std::size_t n) {
    // Full eight-byte words are read with memcpy, so the data needs no alignment.
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    // The 1 to 7 bytes left over are packed into the low end of one word. For n = 11, bytes 0 to 7
    // make one word and bytes 8, 9 and 10 are shifted by 0, 8 and 16 bits.
    for (std::size_t k = 0; i + k < n; ++k) tail |= std::uint64_t(p[i + k]) << (8 * k);
    if (i < n) mix(tail);
  }
  void number(std::uint64_t v) { bytes(&v, sizeof v); }
  // Hashes the bit pattern, so 0.0 and -0.0, which compare equal, hash to different values.
  void real(double v) { number(std::bit_cast<std::uint64_t>(v)); }
  void rect(const Rect& r) {
    real(r.x0);
    real(r.y0);
    real(r.x1);
    real(r.y1);
  }
  void text(std::string_view s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
  void optional_text(const std::optional<std::string>& s) {
    // The presence marker keeps an absent string apart from an empty one: none hashes 0, while ""
    // hashes 1 and then a size of 0.
    number(s.has_value());
    if (s) text(*s);
  }
  [[nodiscard]] std::uint64_t value() const { return h_; }

 private:
  void mix(std::uint64_t word) {
    h_ = (h_ ^ word) * 0x9e3779b97f4a7c15ull;
    h_ ^= h_ >> 32;
  }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// std::tie holds references to every field but children, and tuple == compares them field by
// field, so same_content ignores the subtree.
auto own_fields(const AccessNode& n) {
  return std::tie(n.id, n.identity_only, n.role, n.label, n.description, n.value, n.bounds, n.focused, n.selected,
                  n.disabled, n.checked, n.level, n.position, n.live, n.text);
}

}  // namespace

// There is no bounds check: role must be one of the declared enumerators.
std::string_view role_name(Role role) { return kRoleNames[static_cast<std::size_t>(role)]; }

std::optional<Role> parse_role(std::string_view name) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == name) return static_cast<Role>(i);
  }
  return std::nullopt;
}

std::string_view live_name(Live live) {
  switch (live) {
    case Live::Off: return "off";
    case Live::Polite: return "polite";
    case Live::Assertive: return "assertive";
  }
  // Reached only for a value outside the three enumerators.
  return "off";
}

// Writes one kConcealedCharacter per code point, not per byte. "é" is C3 A9: C3 starts a character
// and A9 continues it, so one mask is written. Empty input gives an empty string.
std::string concealed(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that does not continue a UTF-8 sequence starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.append(kConcealedCharacter);
  }
  return out;
}

std::optional<std::string> exposed_value(const AccessNode& node) {
  if (node.role != Role::PasswordInput || !node.value) return node.value;
  return concealed(*node.value);
}

bool same_content(const AccessNode& a, const AccessNode& b) { return own_fields(a) == own_fields(b); }

std::uint64_t content_fingerprint(const AccessNode& n) {
  Hasher h;
  h.optional_text(n.id);
  h.number(n.identity_only);
  h.number(static_cast<std::uint64_t>(n.role));
  h.text(n.label);
  h.optional_text(n.description);
  h.optional_text(n.value);
  h.number(n.bounds.has_value());
  if (n.bounds) h.rect(*n.bounds);
  h.number(n.focused);
  h.number(n.selected);
  h.number(n.disabled);
  h.number(static_cast<std::uint64_t>(n.checked));
  // Hashed as level + 1, so a level of 0 hashes as 1 and stays apart from no level (0).
  h.number(n.level.has_value() ? std::uint64_t(*n.level) + 1 : 0);
  h.number(n.position.has_value());
  if (n.position) {
    h.number(n.position->position);
    h.number(n.position->size);
  }
  h.number(static_cast<std::uint64_t>(n.live));
  h.number(n.text.has_value());
  if (n.text) {
    h.text(n.text->text);
    // The box count comes first, so a box moved out of one text's list cannot match another's.
    h.number(n.text->boxes.size());
    for (const Rect& box : n.text->boxes) h.rect(box);
  }
  return h.value();
}

std::string node_key(const AccessNode& node, std::string_view parent_key, std::size_t index) {
  if (node.id) return *node.id;
  // For example, the third child (index 2) of parent key "a" with the button role gets
  // "a/2:button". Keys stay unique among siblings only while their indices do.
  return fmt::format("{}/{}:{}", parent_key, index, role_name(node.role));
}

const AccessNode* find_node(const AccessNode& root, std::string_view id) {
  // Depth-first, root before children; the first match wins. A node without an id never matches.
  // The pointer lives only as long as the tree.
  if (root.id == id) return &root;
  for (const auto& child : root.children) {
    if (const auto* found = find_node(child, id)) return found;
  }
  return nullptr;
}

}  // namespace velyn_ui::a11y
