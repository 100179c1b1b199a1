#pragma once
// Drawing the review markup of one page (highlights, ink, notes with their
// first comment, signatures) as ordinary PDFium path and text objects, in the
// page's user space (origin bottom-left, the page `height` points high).
// Text the standard Helvetica faces hold is a PDFium text object; other text
// (any other script, and typed signatures in the signature face) is handed
// back for the page's text layer (markup_text.h), drawn over the rest.
// Worker thread only; the PDFium handles never leave it.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "source/markup_text.h"
#include "source/pdfium_api.h"
#include "source/review_snapshot.h"
#include "velyn/error.h"

namespace pdf::source {

// Stroke and text styles of the drawn markup (points).
inline constexpr double kNoteMarkerSize = 16.0;
inline constexpr double kNoteTextSize = 9.0;
inline constexpr double kInkWidth = 2.0;
inline constexpr double kNoteMarkerStrokeWidth = 0.75;
inline constexpr double kSignatureStrokeWidth = 1.6;
inline constexpr double kSignatureBaselineWidth = 0.75;
inline constexpr double kSignatureScriptMinSize = 10.0;
inline constexpr double kSignatureScriptMaxSize = 22.0;
inline constexpr double kSignerNameSize = 10.0;
inline constexpr double kSignatureDateSize = 7.5;

// The red, green and blue (0..255) of a swatch, as saves draw it.
std::array<unsigned, 3> swatch_rgb(pdf_actions::Swatch s);

// Trimmed of leading and trailing Unicode white space.
std::string_view trim_markup_text(std::string_view text);

// UTF-16LE with a terminating zero, as PDFium's text setters take it; invalid
// UTF-8 becomes U+FFFD rather than failing the save.
std::u16string pdfium_text(std::string_view text);

// How far below its box's top a signature's drawing reaches: the box, or
// its date line (below a short box) with room for the descenders.
double signature_drawing_height(double box_height);

// The font size of a typed signature in a box `box_height` points high:
// 0.72 of the ink area's height (0.46 of the box), clamped to 10..22.
double typed_signature_size(double box_height);

// Everything drawn on one output page, in list order. Borrows from the review.
struct PageMarkup {
  std::vector<const pdf_actions::Annotation*> annotations;
  std::vector<const pdf_actions::Signature*> signatures;
  bool empty() const { return annotations.empty() && signatures.empty(); }
};

// A note's text is the first comment in list order that names it.
using FirstComments = std::map<std::string_view, const pdf_actions::Comment*>;

// Markup of origin Flattened is left out: an earlier save drew it already.
struct ReviewByPage {
  std::vector<PageMarkup> pages;  // one per output page; markup on other pages is dropped
  FirstComments first_comment;
};
// Borrows from `review`, which must outlive the result.
ReviewByPage sort_review_by_page(const ReviewSnapshot& review, std::size_t page_count);

// The two standard fonts, loaded into the document drawn into.
struct MarkupFonts {
  FPDF_FONT regular = nullptr;  // "Helvetica"
  FPDF_FONT oblique = nullptr;  // "Helvetica-Oblique"
};

// Appends the objects of `markup` to `page` of `doc` in drawing order: the
// annotations, then the signatures; the texts for the page's text layer go to
// `scripted` in the same order. The caller generates the page's content.
// Fails at the first object with its step's message ("flattening highlight:
// {}", "signature date: {}", ...).
velyn::Result<void> draw_page_markup(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_PAGE page, double height,
                                     const MarkupFonts& fonts, const PageMarkup& markup,
                                     const FirstComments& first_comment, std::vector<ScriptedText>& scripted);

// Draws `sig` (baseline, name, date, and its strokes or typed script) into
// the appearance of the stamp annotation `stamp`, whose rectangle is the
// signature's box, in the page's user space (the page `height` points high);
// the texts for a text layer go to `scripted`. Fails like draw_page_markup.
velyn::Result<void> draw_signature_appearance(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_ANNOTATION stamp,
                                              double height, const MarkupFonts& fonts,
                                              const pdf_actions::Signature& sig, std::vector<ScriptedText>& scripted);

}  // namespace pdf::source
