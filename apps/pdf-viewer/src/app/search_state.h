#pragma once
// The search bar's state: the query field, its two options and the results of
// the current search. UI thread only.
//
// Invariants: `matches` and `block_matches` are sorted by page, then by first
// character, and hold at most kMaxMatches; `current` indexes the list in use
// (block matches for documents without PDFium pages) or is 0 when it is empty;
// `complete` is false only while the worker's search `key` has slices to come.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "source/text_match.h"
#include "velyn_ui/geometry.h"
#include "velyn_ui/widget/text_input.h"

namespace pdf_app {

struct SearchChip {
  int id = 0;  // 0 whole word, 1 case
  velyn_ui::Rect rect;
};

// A jump to result `index` on page `page` asked for before the search over the
// whole document was in: it is carried out once every page was matched, as
// long as the search it names (`key`) is still the current one.
struct SearchJump {
  std::size_t index = 0;
  std::uint64_t page = 1;
  std::size_t key = 0;
};

struct SearchState {
  velyn_ui::widget::TextInput field;
  bool whole_word = false;
  bool case_sensitive = false;
  std::vector<pdf::source::BlockMatch> block_matches;  // documents without PDFium pages
  std::size_t current = 0;
  std::vector<SearchChip> chips;  // rebuilt every frame
  velyn_ui::Rect field_rect;
  bool complete = true;
  bool land_on_first = true;  // show the first match when it arrives
  std::size_t key = 0;  // bumps on every run: names the search in published entries and to the worker
  std::optional<SearchJump> jump;
};

}  // namespace pdf_app
