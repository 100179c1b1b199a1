/*
 * Removes file annotations from the worker's first source once a review holds their markers.
 * take_over_file_markup keeps only markers not yet taken over, groups their annotations by page,
 * and records those markers as taken over. For each page it checks with page_matches that every
 * recorded index still holds the recorded subtype, removes by descending index, and drops that
 * page's cached raster. It then answers every plan position that shows a changed page of source 0.
 */
#include "source/markup_takeover.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "source/pdfium_handles.h"

namespace pdf::source {

namespace {

// FPDF_ANNOT_* in order: the index is PDFium's number.
constexpr std::array<std::string_view, 29> kPdfiumSubtypes = {
    "",          "Text",      "Link",     "FreeText",       "Line",      "Square",    "Circle",   "Polygon",
    "PolyLine",  "Highlight", "Underline", "Squiggly",      "StrikeOut", "Stamp",     "Caret",    "Ink",
    "Popup",     "FileAttachment", "Sound", "Movie",        "Widget",    "Screen",    "PrinterMark", "TrapNet",
    "Watermark", "3D",        "RichMedia", "XFAWidget",     "Redact"};

// Whether every annotation to remove is still where the open found it.
bool page_matches(const PdfiumApi& api, FPDF_PAGE page, const std::vector<const FileAnnotation*>& annotations) {
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (const FileAnnotation* a : annotations) {
    // Clamping a negative count to 0 keeps the cast from wrapping, so an error count fails every
    // index.
    if (a->index >= static_cast<std::size_t>(std::max(count, 0))) return false;
    FPDF_ANNOTATION annot = api.FPDFPage_GetAnnot(page, static_cast<int>(a->index));
    if (annot == nullptr) return false;
    const int subtype = api.FPDFAnnot_GetSubtype(annot);
    // The handle is closed before the comparison so the early return leaks nothing.
    api.FPDFPage_CloseAnnot(annot);
    if (subtype != pdfium_annotation_subtype(a->subtype)) return false;
  }
  return true;
}

}  // namespace

int pdfium_annotation_subtype(std::string_view name) {
  // Empty and unknown names both give 0; "Highlight", for example, is table index 9.
  if (name.empty()) return 0;
  const auto it = std::find(kPdfiumSubtypes.begin(), kPdfiumSubtypes.end(), name);
  return it == kPdfiumSubtypes.end() ? 0 : static_cast<int>(it - kPdfiumSubtypes.begin());
}

std::vector<std::uint64_t> take_over_file_markup(WorkerDocument& doc, std::span<const std::string> markers) {
  std::vector<std::uint64_t> positions;
  const std::shared_ptr<const FileReview> file_review = doc.file_review_now();
  if (!file_review || doc.sources.empty()) return positions;
  std::set<std::string_view> wanted;
  for (const std::string& marker : markers) {
    if (!doc.taken_over_markers.contains(marker)) wanted.insert(marker);
  }
  if (wanted.empty()) return positions;

  std::map<std::size_t, std::vector<const FileAnnotation*>> by_page;
  for (const FileAnnotation& a : file_review->takeover) {
    if (wanted.contains(a.marker)) by_page[a.page].push_back(&a);
  }
  // Markers count as taken over from here even for pages skipped below, so a later call never
  // retries them.
  for (std::string_view marker : wanted) doc.taken_over_markers.emplace(marker);

  const Rasterizer& source = doc.sources.front().rasterizer;
  const PdfiumApi& api = source.api();
  std::set<std::size_t> changed;
  for (auto& [page_index, annotations] : by_page) {
    // Pages the source does not have are skipped.
    if (page_index >= source.page_count()) continue;
    PdfiumPage page = load_pdfium_page(api, source.handle(), static_cast<int>(page_index));
    if (!page) continue;
    if (!page_matches(api, page.get(), annotations)) {
      std::fprintf(stderr, "pdf-viewer: page %zu keeps its file annotations: they no longer match what the open read\n",
                   page_index + 1);
      continue;
    }
    // From the last index down, so each index still names its annotation.
    std::sort(annotations.begin(), annotations.end(),
              [](const FileAnnotation* a, const FileAnnotation* b) { return a->index > b->index; });
    // A duplicate index would otherwise remove the annotation that shifted into its place.
    annotations.erase(std::unique(annotations.begin(), annotations.end(),
                                  [](const FileAnnotation* a, const FileAnnotation* b) { return a->index == b->index; }),
                      annotations.end());
    bool removed = false;
    for (const FileAnnotation* a : annotations) {
      // The call comes before the || so every removal runs even after one succeeded.
      removed = api.FPDFPage_RemoveAnnot(page.get(), static_cast<int>(a->index)) != 0 || removed;
    }
    if (!removed) continue;
    changed.insert(page_index);
    doc.render_cache.drop_page(0, page_index);
  }
  for (std::size_t i = 0; i < doc.plan.size(); ++i) {
    // A page shown at several positions contributes each of them; empty plan entries are skipped.
    if (doc.plan[i] && doc.plan[i]->source == 0 && changed.contains(doc.plan[i]->page)) positions.push_back(i);
  }
  return positions;
}

}  // namespace pdf::source
