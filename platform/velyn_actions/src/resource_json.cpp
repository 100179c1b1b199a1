// The framework's writer of resource JSON: the one place resources meet nlohmann/json.
#include "velyn_actions/resource_json.h"

#include <nlohmann/json.hpp>

namespace velyn_actions {

namespace {

using nlohmann::ordered_json;

// Writes every member in a fixed order, and ordered_json keeps insertion order instead of sorting
// keys. Absent optional parts are written as null rather than left out. The payload is stored as a
// JSON string, so its text is escaped, not parsed.
ordered_json action_json(const ActionSpec& a) {
  ordered_json out;
  out["id"] = a.id();
  out["label"] = a.label();
  out["kind"] = a.action().kind;
  out["payload"] = a.action().json;
  out["destructive"] = a.is_destructive();
  out["unavailable"] = nullptr;
  if (const auto& u = a.unavailability()) out["unavailable"] = {{"reason", u->reason}, {"message", u->message}};
  out["text_input"] = nullptr;
  if (const auto& t = a.text_input()) out["text_input"] = {{"label", t->label}, {"hint", t->hint}};
  out["path_parameter"] = nullptr;
  if (const auto& p = a.path_parameter()) {
    out["path_parameter"] = {{"name", p->name}, {"description", p->description}, {"hint", p->hint}};
  }
  out["contract"] = nullptr;
  if (const auto& c = a.contract()) {
    out["contract"] = {{"local_only", c->has(ContractFlag::LocalOnly)}, {"cumulative", c->has(ContractFlag::Cumulative)}};
  }
  return out;
}

// Trees are a few levels deep (a document, its comments, their replies), so
// recursion is bounded by what applications build.
ordered_json resource_json(const Resource& r) {
  ordered_json out;
  out["address"] = r.address;
  out["kind"] = r.kind;
  out["label"] = r.label;
  // The array is set explicitly so that a resource with no actions writes [] instead of null;
  // children do the same.
  out["actions"] = ordered_json::array();
  for (const auto& a : r.actions) out["actions"].push_back(action_json(a));
  out["children"] = ordered_json::array();
  for (const auto& c : r.children) out["children"].push_back(resource_json(c));
  return out;
}

std::string dump(const ordered_json& value) {
  // Compact output (indent -1), non-ASCII UTF-8 written as is, and invalid UTF-8 replaced with
  // U+FFFD instead of raising an exception.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::string to_json(const Resource& resource) { return dump(resource_json(resource)); }

std::string to_json(std::span<const Resource> resources) {
  // Starting from an explicit array makes an empty span dump as [].
  auto out = ordered_json::array();
  for (const auto& r : resources) out.push_back(resource_json(r));
  return dump(out);
}

}  // namespace velyn_actions
