#pragma once
// Taking file annotations out of the worker's render copy once a review holds
// their markup (carried_review.h): the review draws them from then on, and
// saves, which copy their pages from that copy, never carry them twice.
// Worker thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/worker_document.h"

namespace pdf::source {

// PDFium's number for an annotation subtype name ("Highlight", "Popup", ...);
// 0 (unknown) for a name it has none for.
[[nodiscard]] int pdfium_annotation_subtype(std::string_view name);

// Removes from source 0 the file annotations of `markers` that were not taken
// over yet for this document, and drops the cached rasters of their pages.
// A page whose annotations no longer match what the open read (subtype at
// each index) keeps all of its annotations, and a line on standard error says
// so. Answers the plan positions (0-based, in plan order) that show a changed
// page.
std::vector<std::uint64_t> take_over_file_markup(WorkerDocument& doc, std::span<const std::string> markers);

}  // namespace pdf::source
