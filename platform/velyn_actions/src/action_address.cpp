#include "velyn_actions/action_address.h"

namespace velyn_actions {

std::string ActionAddress::encode() const {
  std::string out;
  out.reserve(resource.size() + 1 + action.size());
  out += resource;
  out += kActionAddressSeparator;
  out += action;
  return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
  // The last separator: resource addresses carry opaque ids that may hold '#',
  // action ids never do.
  const auto at = text.rfind(kActionAddressSeparator);
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return std::nullopt;
  return ActionAddress{std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

}  // namespace velyn_actions
