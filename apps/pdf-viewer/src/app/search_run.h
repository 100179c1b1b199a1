#pragma once
// Running a search over the open document and stepping through its results.
// UI thread only; nothing here waits for the worker: PDF pages are searched
// on the worker, whose answers come a slice of pages at a time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velyn_ui/event.h"

namespace pdf::source {
struct TextSearched;
}

namespace pdf_app {

struct PdfApp;

// Shows the search bar (laying the frame out again), leaving its field and results as they are.
void show_search_bar(PdfApp& app);
// Shows the bar, focuses the field and runs the search when it has a query.
void open_search(PdfApp& app);
// Unfocuses and clears the field, hides the bar and forgets every result.
void close_search(PdfApp& app);
// Searches from scratch: results reset, the first result becomes current and
// its page is shown once it is found.
void run_search(PdfApp& app);
// Runs the open search again over a new page order, keeping the view and the
// current result's position.
void refresh_search(PdfApp& app);
// A slice of the worker's search arrived: its matches (in page order, after
// those already held) join the results, up to the limit. Only the first
// result of a search moves the view.
void search_slice_arrived(PdfApp& app, const pdf::source::TextSearched& slice);
// Steps by +1 or −1 with wrap-around and shows the new current result's page.
void step_search(PdfApp& app, int direction);

// True once the current search has looked at every page it can: the
// results will not grow any more (no query, text-only pages, or the worker's
// last slice came).
[[nodiscard]] bool search_settled(const PdfApp& app);
// Replaces the query and the options and runs the search; the bar opens with
// its field focused.
void search_for(PdfApp& app, std::string_view query, bool whole_word, bool case_sensitive);
// Goes to result `index` once the search has settled, if it lies on `page`;
// otherwise says "Find result is no longer available".
void jump_to_search_result(PdfApp& app, std::size_t index, std::uint64_t page);
// The frame's step: carries out a jump whose search has settled.
void settle_search_jump(PdfApp& app);

[[nodiscard]] std::size_t search_result_count(const PdfApp& app);
// The page (from 1) of result `index`; 0 when there is none.
[[nodiscard]] std::uint64_t search_result_page(const PdfApp& app, std::size_t index);
// The page of every result, in result order.
[[nodiscard]] std::vector<std::uint64_t> search_match_pages(const PdfApp& app);
// "N of M matches" (or "N/M"), "No matches" (or "0"), or empty without a query.
[[nodiscard]] std::string search_count_text(const PdfApp& app, bool compact);

// Keys and text while the field is focused; pointer presses in the field and
// on the chips. Handled::No leaves the event to the viewer.
velyn_ui::Handled handle_search_event(PdfApp& app, const velyn_ui::Event& event, double now);

}  // namespace pdf_app
