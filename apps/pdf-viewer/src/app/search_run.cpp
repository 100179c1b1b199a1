/*
 * Runs a text search over the open document, collects its results and steps through them. When the
 * document has raster pages, the worker searches them and sends back slices of matches tagged with
 * app.search.key. Each new run increments that key, so slices from older runs are dropped. Without
 * raster pages, the blocks are searched here in one call. Result count and pages come from
 * whichever list matches has_raster_pages. A pending jump waits until search_settled before it
 * moves the view.
 */
#include "app/search_run.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/executor.h"
#include "app/pdf_app.h"
#include "source/source_worker.h"

namespace pdf_app {

namespace source = pdf::source;

namespace {

std::string_view trimmed(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// This choice decides both where a search runs and which result list is read.
bool has_raster_pages(const PdfApp& app) { return app.doc && app.doc->raster_document.has_value(); }

source::SearchOptions options_of(const PdfApp& app) {
  return {.whole_word = app.search.whole_word, .case_sensitive = app.search.case_sensitive};
}

}  // namespace

void show_search_bar(PdfApp& app) {
  // Returns early when the bar is already shown, so the frame is not laid out again for nothing.
  if (app.panels.search_open) return;
  app.panels.search_open = true;
  relayout(app);
}

void open_search(PdfApp& app) {
  show_search_bar(app);
  app.search.field.set_focused(true);
  if (!app.search.field.text().empty()) run_search(app);
  app.redraw_requested = true;
}

void close_search(PdfApp& app) {
  app.search.field.set_focused(false);
  app.search.field.set_text("");
  (void)app.search.field.take_dirty();
  if (app.panels.search_open) {
    app.panels.search_open = false;
    relayout(app);
  }
  app.search_matches.clear();
  app.search.block_matches.clear();
  // Marking the run complete makes search_slice_arrived ignore any slices still on their way.
  app.search.complete = true;
  app.search.current = 0;
  app.search.jump.reset();
  app.redraw_requested = true;
}

namespace {

// Starts a run of the field's query; `land` says whether its first match is
// shown once it arrives (a search the user started) or the view stays (the
// same search run again over a new page order).
void start_search(PdfApp& app, bool land) {
  auto& s = app.search;
  s.current = 0;
  // Bumping the key invalidates slices and jumps that belong to the previous run.
  ++s.key;
  // Stays true on every early return, so a blank query or a missing worker counts as settled.
  s.complete = true;
  s.land_on_first = land;
  app.search_matches.clear();
  s.block_matches.clear();
  app.redraw_requested = true;
  // A query made only of whitespace clears the results but does not search.
  if (!app.doc || trimmed(s.field.text()).empty()) return;
  if (!has_raster_pages(app)) {
    s.block_matches = source::search_blocks(app.doc->document, s.field.text(), options_of(app));
    // The block search finishes synchronously, so the view can land on its first match right away.
    if (land && !s.block_matches.empty()) app.go_to_page(s.block_matches.front().page);
    return;
  }
  // The worker searches every page in slices; search_slice_arrived takes them.
  if (!app.client || !app.client->search(*app.doc->raster_document, s.key, s.field.text(), options_of(app))) {
    app.status = "PDF text worker is unavailable";
    return;
  }
  // Only a search the worker has accepted waits for slices.
  s.complete = false;
}

}  // namespace

void run_search(PdfApp& app) { start_search(app, true); }

void refresh_search(PdfApp& app) {
  if (!app.panels.search_open || trimmed(app.search.field.text()).empty()) return;
  const std::size_t current = app.search.current;
  start_search(app, false);
  app.search.current = current;  // clamped as the matches come in
}

void search_slice_arrived(PdfApp& app, const source::TextSearched& slice) {
  auto& s = app.search;
  // Slices from an older key, or arriving after completion or close, are dropped.
  if (slice.search_id != s.key || s.complete) return;
  auto& all = app.search_matches;
  const bool had = !all.empty();
  // The min keeps the subtraction from going below zero. Example: with a limit of 100 and 95 held,
  // a slice of 8 adds only 5.
  const std::size_t room = source::kMaxMatches - std::min(all.size(), source::kMaxMatches);
  all.insert(all.end(), slice.matches.begin(),
             slice.matches.begin() + static_cast<std::ptrdiff_t>(std::min(room, slice.matches.size())));
  s.complete = slice.complete;
  // The view moves only when the first matches of a landing run arrive, not on later slices.
  if (!had && !all.empty() && s.land_on_first) app.go_to_page(all.front().page);
  if (s.complete && !all.empty()) s.current = std::min(s.current, all.size() - 1);
  if (s.complete && all.empty()) s.current = 0;
  // The last slice can let a waiting jump go ahead.
  settle_search_jump(app);
  app.redraw_requested = true;
}

bool search_settled(const PdfApp& app) {
  // In every one of these cases no slices will come, so there is nothing to wait for.
  if (!app.doc || !has_raster_pages(app) || !app.client || trimmed(app.search.field.text()).empty()) return true;
  return app.search.complete;
}

void search_for(PdfApp& app, std::string_view query, bool whole_word, bool case_sensitive) {
  app.search.whole_word = whole_word;
  app.search.case_sensitive = case_sensitive;
  show_search_bar(app);
  app.search.field.set_focused(true);
  app.search.field.set_text(std::string(query));
  (void)app.search.field.take_dirty();  // run here, not again by the field
  run_search(app);
}

void jump_to_search_result(PdfApp& app, std::size_t index, std::uint64_t page) {
  // The key ties the jump to this run; if a new search starts before it settles, the jump fails.
  app.search.jump = SearchJump{index, page, app.search.key};
  settle_search_jump(app);
  app.redraw_requested = true;
}

void settle_search_jump(PdfApp& app) {
  auto& s = app.search;
  if (!s.jump || !search_settled(app)) return;
  // The jump is cleared before it is checked, so it is carried out or reported only once.
  const SearchJump jump = *std::exchange(s.jump, std::nullopt);
  // The page check catches a result index that now points at a different page, for example after
  // the pages were reordered.
  if (jump.key == s.key && jump.index < search_result_count(app) && search_result_page(app, jump.index) == jump.page) {
    s.current = jump.index;
    app.go_to_page(jump.page);
  } else {
    app.status = "Find result is no longer available";
  }
  app.redraw_requested = true;
}

std::size_t search_result_count(const PdfApp& app) {
  return has_raster_pages(app) ? app.search_matches.size() : app.search.block_matches.size();
}

std::uint64_t search_result_page(const PdfApp& app, std::size_t index) {
  if (index >= search_result_count(app)) return 0;
  return has_raster_pages(app) ? app.search_matches[index].page : app.search.block_matches[index].page;
}

std::vector<std::uint64_t> search_match_pages(const PdfApp& app) {
  std::vector<std::uint64_t> pages;
  const std::size_t n = search_result_count(app);
  pages.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pages.push_back(search_result_page(app, i));
  return pages;
}

void step_search(PdfApp& app, int direction) {
  const std::size_t n = search_result_count(app);
  if (n == 0) return;
  // Example: with n=3, current 0 and direction −1, (0−1+3)%3 gives 2, so the last result. Adding n
  // keeps the value non-negative.
  const auto c = static_cast<long long>(std::min(app.search.current, n - 1));
  app.search.current = std::size_t((c + direction + static_cast<long long>(n)) % static_cast<long long>(n));
  app.go_to_page(search_result_page(app, app.search.current));
}

std::string search_count_text(const PdfApp& app, bool compact) {
  const std::size_t n = search_result_count(app);
  if (n > 0) {
    // Shown counting from 1 and clamped, because current may exceed the count while a refresh is
    // still running.
    const std::size_t k = std::min(app.search.current, n - 1) + 1;
    return compact ? fmt::format("{}/{}", k, n) : fmt::format("{} of {} matches", k, n);
  }
  // A query made only of spaces also reports "No matches".
  if (!app.search.field.text().empty()) return compact ? "0" : "No matches";
  return {};
}

velyn_ui::Handled handle_search_event(PdfApp& app, const velyn_ui::Event& event, double now) {
  using velyn_ui::Handled;
  if (!app.panels.search_open) return Handled::No;
  auto& s = app.search;
  if (const auto* press = std::get_if<velyn_ui::PointerPress>(&event)) {
    if (press->button != velyn_ui::PointerButton::Primary) return Handled::No;
    for (const auto& chip : s.chips) {
      if (!chip.rect.contains(press->at)) continue;
      (chip.id == 1 ? s.case_sensitive : s.whole_word) ^= true;
      run_search(app);
      return Handled::Yes;
    }
    if (s.field_rect.contains(press->at)) {
      s.field.set_focused(true);
      s.field.handle_event(event, now);
      app.redraw_requested = true;
      return Handled::Yes;
    }
    // Presses elsewhere in the bar are consumed; presses outside it unfocus the field and go on to
    // the viewer.
    if (app.regions.search_bar.contains(press->at)) return Handled::Yes;
    s.field.set_focused(false);
    return Handled::No;
  }
  if (std::holds_alternative<velyn_ui::PointerMove>(event) ||
      std::holds_alternative<velyn_ui::PointerRelease>(event)) {
    // The field gets moves and releases even while unfocused, so a drag that began in it can
    // finish.
    s.field.handle_event(event, now);
    return Handled::No;  // the viewer still sees the pointer
  }
  if (!s.field.focused()) return Handled::No;
  if (const auto* key = std::get_if<velyn_ui::KeyPress>(&event)) {
    if (key->key == velyn_ui::Key::Enter) {
      // Enter goes to the next result and Shift+Enter to the previous one.
      step_search(app, (key->modifiers & velyn_ui::kModShift) ? -1 : 1);
      app.redraw_requested = true;
      return Handled::Yes;
    }
    if (key->key == velyn_ui::Key::Escape ||
        (key->key == velyn_ui::Key::Character && key->character == U'f' && (key->modifiers & velyn_ui::kModCtrl))) {
      close_search(app);
      return Handled::Yes;
    }
  }
  // Any other event that is not text input goes on to the viewer.
  if (!std::holds_alternative<velyn_ui::KeyPress>(event) && !std::holds_alternative<velyn_ui::TextCommit>(event) &&
      !std::holds_alternative<velyn_ui::TextPreedit>(event)) {
    return Handled::No;
  }
  const auto response = s.field.handle_event(event, now);
  // Every edit that changes the text starts a new search.
  if (s.field.take_dirty()) run_search(app);
  app.redraw_requested = true;
  return velyn_ui::widget::focused_field_answer(response, event);
}

}  // namespace pdf_app
