#pragma once
// Laying markup layer pages over the pages they belong to, with libqpdf: each
// layer's content becomes a form XObject that its page draws after its own
// content, from the page's default graphics state; a page's text layer, already
// a form, is drawn after its markup layer. Layers are drawn for the page as
// displayed and placed into its user space (page_frame.h): its crop box's
// corner and its /Rotate. The page's own content
// streams stay as they are (shared streams of duplicated pages too); only its
// /Contents array and a private copy of its /Resources change. Worker thread
// only; qpdf exceptions propagate to the caller (save_structure.cpp).
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

class QPDF;
class QPDFObjectHandle;

namespace pdf::source {

// Resource dictionaries of at most this many bytes (unparsed) are shared
// between layers when equal: the fonts and graphics states every layer repeats.
inline constexpr std::size_t kSharedResourceBytes = 1024;

// Stamps layer `layers[i]` (an index into `pages`) over page i, where set,
// then the form `text_forms[i]`, where it is initialised (`text_forms` may be
// shorter than `layers`). Throws what qpdf throws; `on_page` names the page
// being stamped (0-based) to the caller's message before each one.
void stamp_markup_layers(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                         std::span<const std::optional<std::size_t>> layers,
                         const std::vector<QPDFObjectHandle>& text_forms, std::size_t& on_page);

}  // namespace pdf::source
