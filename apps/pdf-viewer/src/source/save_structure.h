#pragma once
// The structure pass of a save: libqpdf turns the document PDFium prepared
// (the plan's pages in order, followed by one markup layer page per marked
// page — or, for the editable form, one page holding each marked page's
// annotations — and a separate PDF of text layers) into the saved file. Each
// markup layer becomes a form XObject drawn over its page after the page's own
// content, which stays untouched; written annotations move onto their pages
// (annotation_pass.h); the layer pages leave the page tree; the outline and
// the links of the copied pages are carried over from their source PDFs and
// retargeted to the saved pages; the review is attached.
// Worker thread only; every qpdf exception stays inside.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velyn/error.h"

namespace pdf::source {

// An annotation the editable form wrote on a saved page with PDFium, for the
// structure pass to finish: the links PDFium cannot write, and what its
// appearance still lacks.
struct WrittenAnnotation {
  enum class Kind { Highlight, Ink, Note, Reply, State, Popup, Stamp };
  Kind kind = Kind::Note;
  std::string name;  // its /NM
  // Popup: the annotation it opens (/Parent, and that one's /Popup); Reply and
  // State: the one it answers (/IRT). An index into the same page's list.
  std::optional<std::size_t> parent;
  // Stamp: the page of the text-layer PDF drawn into its appearance (text the
  // standard faces cannot show, and a typed signature's script).
  std::optional<std::size_t> text_layer;
};

// Where page i of the saved file comes from.
struct SavedPage {
  std::size_t source = 0;  // page source index (0: the opened PDF)
  std::size_t page = 0;    // page index within that source
  // Index, in the prepared document, of the page that holds this page's markup.
  std::optional<std::size_t> markup_layer;
  // Index, in the text-layer PDF, of the page that holds this page's text
  // that the standard fonts cannot show; drawn over the markup layer.
  std::optional<std::size_t> text_layer;
  // The annotations the editable form wrote for this page, in order, and the
  // index, in the prepared document, of the blank page they were written on.
  std::vector<WrittenAnnotation> annotations;
  std::optional<std::size_t> annotation_layer;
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
// its navigation. `carried_review`, unless empty, is embedded as the review
// attachment (carried_review.h). Errors: "reading the prepared PDF: {}", "reading the text
// layers: {}", "stamping the markup of page {}: {}", "carrying the outline and links over: {}",
// "linking the annotations of page {}: {}", "embedding the review: {}", "saving flattened PDF to {}: {}".
velyn::Result<void> write_saved_structure(std::span<const std::uint8_t> prepared,
                                          std::span<const std::uint8_t> text_layers, std::span<const SavedPage> pages,
                                          std::span<const SourcePdf> sources, std::string_view carried_review,
                                          const std::filesystem::path& output);

}  // namespace pdf::source
