#pragma once
// The JSON texts the automation endpoint answers with. Plain values in, text
// out; the only place of the endpoint that knows JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_app::automation {

// What State() reports: a snapshot of the viewer, taken on the UI thread.
struct StateReport {
  bool document_loaded = false;
  bool opening = false;
  std::string display_name;
  std::string path;
  std::uint64_t page_count = 0;
  std::uint64_t current_page = 0;
  double zoom = 1;
  std::string fit;     // "page", "width" or "none"
  std::string tool;    // "select", "highlight", "draw", "note", "sign"
  std::string swatch;  // "yellow", …
  bool sidebar = false, rail = false, search_bar = false;
  std::string query;
  bool whole_word = false, case_sensitive = false;
  std::uint64_t match_count = 0;
  std::optional<std::uint64_t> current_match;  // from 1
  bool search_complete = true;
  std::optional<std::string> status;
  std::optional<std::string> link_prompt;  // the address a link asks to open
  std::optional<std::string> review_banner;  // its text while the opened PDF's review is offered
  std::optional<std::string> open_error;
  // A password prompt is shown (for the file the open error names); after a
  // refused password, `password_refused` too. The password itself is never reported.
  bool password_needed = false;
  bool password_refused = false;
  std::string record;  // "bound", "waiting" or "none"
  std::optional<std::string> sync;  // the team room's sync state in words; none without a server
  std::uint64_t frame = 0;
  std::uint64_t annotations = 0, comments = 0, signatures = 0;
};

struct SearchMatchReport {
  std::uint64_t index = 0;  // from 0
  std::uint64_t page = 1;
};

std::string state_json(const StateReport& state);
// {"query":…,"whole_word":…,"case_sensitive":…,"count":N,"matches":[{"index":0,"page":3},…]}
std::string search_json(std::string_view query, bool whole_word, bool case_sensitive, std::uint64_t count,
                        const std::vector<SearchMatchReport>& matches);
// {"outcome":"completed"} and, for a file operation, {"operation":"open","outcome":…,"message":…}.
std::string outcome_json(std::string_view outcome, std::optional<std::string_view> operation = std::nullopt,
                         std::optional<std::string_view> message = std::nullopt);

}  // namespace pdf_app::automation
