// The one place accessibility nodes meet nlohmann/json.
#include "velyn_ui/a11y/access_json.h"

#include <nlohmann/json.hpp>

#include "velyn_ui/a11y/semantic_action.h"

namespace velyn_ui::a11y {

namespace {

using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

// Trees are as deep as the interface they describe (a handful of levels).
ordered_json node_json(const AccessNode& n) {
  ordered_json out;
  out["id"] = optional_text(n.id);
  out["identity_only"] = n.identity_only;
  out["role"] = role_name(n.role);
  out["label"] = n.label;
  out["description"] = optional_text(n.description);
  out["value"] = optional_text(n.value);
  out["bounds"] = nullptr;
  if (const auto& b = n.bounds) out["bounds"] = {{"x0", b->x0}, {"y0", b->y0}, {"x1", b->x1}, {"y1", b->y1}};
  out["focused"] = n.focused;
  out["selected"] = n.selected;
  out["disabled"] = n.disabled;
  out["checked"] = nullptr;
  if (n.checked != Checked::NotCheckable) out["checked"] = n.checked == Checked::Yes;
  out["level"] = nullptr;
  if (n.level) out["level"] = *n.level;
  out["position"] = nullptr;
  if (n.position) out["position"] = {{"position", n.position->position}, {"size", n.position->size}};
  out["live"] = live_name(n.live);
  out["actions"] = ordered_json::array();
  for (const ActionKind k : accepted_kinds(n).list()) out["actions"].push_back(action_kind_name(k));
  out["children"] = ordered_json::array();
  for (const auto& c : n.children) out["children"].push_back(node_json(c));
  return out;
}

}  // namespace

std::string to_json(const AccessNode& root) {
  return node_json(root).dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
}

}  // namespace velyn_ui::a11y
