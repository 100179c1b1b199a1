#pragma once
// Searching a document's text on the worker, and indexing it while idle.
// Worker thread only.
//
// A search goes through the plan in order, a slice at a time, so that renders
// and the text of visible pages wait at most one slice. A source whose text
// index is complete is narrowed by it first: only its pages that may hold the
// query are read. Every page's text is matched with the same find_matches the
// text layers are, so the matches equal those of the layers.
#include <chrono>

#include "source/source_protocol.h"
#include "source/worker_document.h"

namespace pdf::source {

// How long one slice of a search may run before it answers.
inline constexpr std::chrono::milliseconds kSearchSlice{8};

// One slice of `request` over `doc`, ending at `deadline` (at least one page
// is looked at) or when the search is complete.
TextSearched search_text_slice(WorkerDocument& doc, const SearchText& request,
                               std::chrono::steady_clock::time_point deadline);

// One short piece of idle work on `doc`: hashing a source's content, moving
// its text to the on-disk index, reading the next page's text into it, or
// writing what was read. False when the document's text is all indexed and
// written — or while none of its pages has been shown yet.
bool index_step(WorkerDocument& doc);

}  // namespace pdf::source
