/*
 * Turns the viewer's snapshots, search results and operation outcomes into compact JSON text for
 * the automation endpoint. Each function fills an ordered_json object, so keys appear in the order
 * they are set, and then serializes it through dump, which writes no indentation and replaces
 * bytes that are not valid UTF-8.
 */
#include "app/automation_json.h"

#include <nlohmann/json.hpp>

namespace pdf_app::automation {

namespace {

using json = nlohmann::ordered_json;

// An absent text becomes JSON null rather than a missing key, so a client can rely on every field
// of the state being present.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Texts from files and other peers may hold bytes that are not UTF-8: they
// are replaced instead of failing the answer.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// Panels, search, review counts and password flags are grouped into nested objects, while the
// remaining values stay at the top level.
std::string state_json(const StateReport& s) {
  json out;
  out["document_loaded"] = s.document_loaded;
  out["opening"] = s.opening;
  out["display_name"] = s.display_name;
  out["path"] = s.path;
  out["page_count"] = s.page_count;
  out["current_page"] = s.current_page;
  out["zoom"] = s.zoom;
  out["fit"] = s.fit;
  out["tool"] = s.tool;
  out["swatch"] = s.swatch;
  out["panels"] = {{"sidebar", s.sidebar}, {"rail", s.rail}, {"search", s.search_bar}};
  // current_match is null when no match is selected, so it is never reported as 0.
  out["search"] = {{"query", s.query},
                   {"whole_word", s.whole_word},
                   {"case_sensitive", s.case_sensitive},
                   {"match_count", s.match_count},
                   {"current_match", s.current_match ? json(*s.current_match) : json(nullptr)},
                   {"complete", s.search_complete}};
  out["review"] = {{"annotations", s.annotations}, {"comments", s.comments}, {"signatures", s.signatures}};
  out["status"] = optional_text(s.status);
  out["link_prompt"] = optional_text(s.link_prompt);
  out["review_banner"] = optional_text(s.review_banner);
  out["open_error"] = optional_text(s.open_error);
  out["password"] = {{"needed", s.password_needed}, {"refused", s.password_refused}};
  out["record"] = s.record;
  out["sync"] = optional_text(s.sync);
  out["frame"] = s.frame;
  return dump(out);
}

std::string search_json(std::string_view query, bool whole_word, bool case_sensitive, std::uint64_t count,
                        const std::vector<SearchMatchReport>& matches) {
  json list = json::array();
  // Only the matches passed in are listed, while count keeps the full total, so a search with 250
  // hits can list just 100.
  for (const auto& m : matches) list.push_back({{"index", m.index}, {"page", m.page}});
  json out;
  out["query"] = query;
  out["whole_word"] = whole_word;
  out["case_sensitive"] = case_sensitive;
  out["count"] = count;
  out["matches"] = std::move(list);
  return dump(out);
}

// The operation and message keys are written only when given, and operation is set first so it
// leads the text, e.g. {"operation":"open","outcome":…,"message":…}.
std::string outcome_json(std::string_view outcome, std::optional<std::string_view> operation,
                         std::optional<std::string_view> message) {
  json out;
  if (operation) out["operation"] = *operation;
  out["outcome"] = outcome;
  if (message) out["message"] = *message;
  return dump(out);
}

}  // namespace pdf_app::automation
