#pragma once
// The viewer described to assistive technology and UI automation: a tree of
// accessibility nodes mirroring what is on screen (toolbar, page rail,
// document canvas, search bar, review sidebar, status, context menu), or the
// empty, opening and error screen without a document. Built from the viewer
// state on every call and dropped after use; ids are in access_ids.h.
// UI thread only.
#include <cstddef>

#include "velyn_ui/a11y/access_node.h"

namespace pdf_app {

struct PdfApp;

// However many matches a search found, the results list names at most this
// many; the count node still gives the full number.
inline constexpr std::size_t kMaxResultNodes = 100;

[[nodiscard]] velyn_ui::a11y::AccessNode accessibility_tree(const PdfApp& app);

}  // namespace pdf_app
