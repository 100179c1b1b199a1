#pragma once
// Carrying a saved file's navigation over from its source PDFs, with libqpdf:
// the outline of every source whose pages were copied, and the links of the
// copied pages (link annotations with a destination or a GoTo action, named
// destinations included), retargeted to the saved pages. A destination whose
// page was copied more than once points at its first copy; one whose page was
// not copied drops its link, and its outline entry unless entries under it
// stay. PDFium's own page copy keeps a link only when its target was copied
// before it, so every internal link is rewritten from its source.
// Worker thread only; qpdf exceptions propagate to the caller
// (save_structure.cpp), except those of reading a source, which only cost
// that source's navigation.
#include <cstddef>
#include <span>
#include <vector>

#include "source/save_structure.h"

class QPDF;
class QPDFObjectHandle;

namespace pdf::source {

// Guards against hostile outlines: nesting deeper than this is cut, and a
// source contributes at most this many entries.
inline constexpr std::size_t kOutlineDepthLimit = 64;
inline constexpr std::size_t kOutlineEntriesPerSource = 100'000;

// `pages` are the saved file's pages in order, `layout` where each comes from,
// `sources` every page source by index.
void carry_navigation(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, std::span<const SavedPage> layout,
                      std::span<const SourcePdf> sources);

}  // namespace pdf::source
