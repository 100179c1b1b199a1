#pragma once
// The structure pass's part for the review annotations an editable save wrote
// with PDFium, and for the review every save carries, with libqpdf:
// - the written annotations move from the blank pages PDFium wrote them on to
//   the end of their saved pages' /Annots, after the navigation pass (which
//   pairs the copied annotations with their sources'); the blank page has the
//   size of the page as displayed, so their rectangles, quadrilaterals and ink
//   are placed into the page's user space (page_frame.h) and their
//   appearances turned with the page (notes keep their icon upright);
// - the links PDFium cannot write: a popup's /Parent and its annotation's
//   /Popup, a reply's /IRT (replies and states are /RT /R);
// - what PDFium's appearance streams cannot say: a highlight multiplies its
//   colour into the page (PDFium's only graphics state for an appearance is
//   of blend mode Normal, which would cover the text), and a signature stamp
//   draws its text layer (text the standard faces cannot show, and a typed
//   signature's script);
// - the review attachment, in the document's /EmbeddedFiles name tree.
// Worker thread only; qpdf exceptions propagate to the caller
// (save_structure.cpp).
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "source/save_structure.h"

class QPDF;
class QPDFObjectHandle;

namespace pdf::source {

// The resource name of a highlight's multiplying graphics state, which the
// appearance PDFium wrote selects; and of a stamp's text layer form.
inline constexpr std::string_view kMultiplyStateName = "VelynMultiply";
inline constexpr std::string_view kStampTextName = "VelynText";

// The written annotations of each saved page (layout[i].annotations, the
// whole /Annots of its layer page in `prepared`, checked by their /NM), as
// indirect objects; by saved page. Throws when they are not found.
std::vector<std::vector<QPDFObjectHandle>> take_written_annotations(const std::vector<QPDFObjectHandle>& prepared,
                                                                    std::span<const SavedPage> layout);

// The form of text-layer page `index`, copied into the saved file.
using TextLayerForm = std::function<QPDFObjectHandle(std::size_t index)>;

// Puts the written annotations back at the end of their pages' /Annots and
// finishes them. `on_page` names the page being finished (0-based) to the
// caller's message.
void finish_written_annotations(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                                std::span<const SavedPage> layout, std::vector<std::vector<QPDFObjectHandle>>& written,
                                const TextLayerForm& text_layer, std::size_t& on_page);

// Embeds `json` as the review attachment (kCarriedReviewFileName, of MIME
// type application/json), replacing one of that name.
void embed_carried_review(QPDF& pdf, std::string_view json);

}  // namespace pdf::source
