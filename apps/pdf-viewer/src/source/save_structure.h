#pragma once
// The structure pass of a save: libqpdf turns the document PDFium prepared
// (the plan's pages in order, followed by one markup layer page per marked
// page, and a separate PDF of text layers) into the saved file. Each layer
// becomes a form XObject drawn over its page after the page's own content,
// which stays untouched; the layer pages
// leave the page tree; the outline and the links of the copied pages are
// carried over from their source PDFs and retargeted to the saved pages.
// Worker thread only; every qpdf exception stays inside.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "velyn/error.h"

namespace pdf::source {

// Where page i of the saved file comes from.
struct SavedPage {
  std::size_t source = 0;  // page source index (0: the opened PDF)
  std::size_t page = 0;    // page index within that source
  // Index, in the prepared document, of the page that holds this page's markup.
  std::optional<std::size_t> markup_layer;
  // Index, in the text-layer PDF, of the page that holds this page's text
  // that the standard fonts cannot show; drawn over the markup layer.
  std::optional<std::size_t> text_layer;
};

// A page source as the structure pass reads it: its bytes and the number of
// pages PDFium found in it (a source qpdf counts differently is not trusted
// for navigation).
struct SourcePdf {
  std::span<const std::uint8_t> bytes;
  std::size_t page_count = 0;
};

// Writes the saved file at `output` (created or truncated) from `prepared`,
// whose first pages.size() pages are the saved pages in order, and
// `text_layers` (empty when no page has a text layer). `sources` are
// every page source, by index, read for their outlines, named destinations
// and links. A source qpdf cannot read keeps its pages and drops
// its navigation. Errors: "reading the prepared PDF: {}", "reading the text
// layers: {}", "stamping the markup of page {}: {}", "carrying the outline and links over: {}", "saving
// flattened PDF to {}: {}".
velyn::Result<void> write_saved_structure(std::span<const std::uint8_t> prepared,
                                          std::span<const std::uint8_t> text_layers, std::span<const SavedPage> pages,
                                          std::span<const SourcePdf> sources,
                                          const std::filesystem::path& output);

}  // namespace pdf::source
