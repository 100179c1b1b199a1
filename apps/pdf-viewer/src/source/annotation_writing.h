#pragma once
// Writing the review as standard PDF annotations, with PDFium, on the pages
// of an output document whose content stays untouched (the editable form of
// a save):
// - a highlight is a /Highlight with one quadrilateral (a highlight is one
//   line), its appearance the swatch colour multiplied into the page;
// - ink is /Ink with its /InkList, its appearance the stroked path;
// - a note is a /Text (its marker square as appearance) with a /Popup;
// - a comment is told by its annotation: the first comment of an annotation
//   in list order gives it /Contents and /T; a later one is a /Text reply to
//   it (/IRT), and so is each reply of a comment; a resolved comment gets a
//   /State reply (model Review, state Completed). A comment of no written
//   annotation is a /Text note of its own, at its annotation's place or the
//   page's top-left corner;
// - a signature is a /Stamp whose appearance is the flatten's drawing.
// Every annotation is named by /NM: the record's id (a reply's own id; a
// state's a UUID derived from its comment's id; a popup's its annotation's
// name and "/popup"); authors are in /T, the save's time in /M and
// /CreationDate, the swatch colour in /C. Records of origin Flattened are in
// the page content already and are not written. The links (/Popup, /Parent,
// /IRT) and what appearances still lack are the structure pass's
// (annotation_pass.h). Worker thread only.
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/document.h"
#include "source/markup_drawing.h"
#include "source/markup_text.h"
#include "source/review_snapshot.h"
#include "source/save_structure.h"
#include "velyn/error.h"

namespace pdf::source {

// Where a note's popup opens, beside it (points).
inline constexpr double kPopupWidth = 200;
inline constexpr double kPopupHeight = 120;
// "D:YYYYMMDDHHmmSSZ", the instant in UTC.
[[nodiscard]] std::string pdf_date(std::chrono::system_clock::time_point when);

// Writes `review` as annotations for the pages of `out` (output page i is
// pages[i], `sizes[i]` points large): each page's on a blank page of its size
// in `scratch` (empty; `fonts` are loaded into it), which then goes to the end
// of `out` (pages[i].annotation_layer) for the structure pass to move its
// annotations over, and pages[i].annotations lists them. The output's own
// pages are never loaded, so their content is never parsed nor rewritten.
// Stamp text the standard faces cannot show goes to a page of `texts`.
// Errors: "writing the annotations of page {}: {}".
velyn::Result<void> write_review_annotations(const PdfiumApi& api, FPDF_DOCUMENT scratch, FPDF_DOCUMENT out,
                                             std::span<const PageSize> sizes, const MarkupFonts& fonts,
                                             const ReviewSnapshot& review, std::string_view date,
                                             TextLayerDocument& texts, std::span<SavedPage> pages);

}  // namespace pdf::source
