#pragma once
// Where an invocation goes: one action of one addressable resource, as a
// single stable text that search results, scripts and logs can carry.
#include <optional>
#include <string>
#include <string_view>

namespace velyn_actions {

inline constexpr char kActionAddressSeparator = '#';

struct ActionAddress {
  std::string resource;  // the resource's address, e.g. "pdf.page:doc:page-1"
  std::string action;    // the action's id, e.g. "open"; never contains '#'

  // "<resource>#<action>".
  [[nodiscard]] std::string encode() const;
  // The inverse of encode: the text splits at its last '#'. Text without one,
  // or with an empty side, is not an address.
  [[nodiscard]] static std::optional<ActionAddress> decode(std::string_view text);

  friend bool operator==(const ActionAddress&, const ActionAddress&) = default;
};

}  // namespace velyn_actions
