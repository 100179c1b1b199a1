/*
 * Turns review markup into PDFium page objects. PageFlattener wraps one drawing target, either a
 * page or a stamp annotation's appearance. It draws rectangles, open paths and single text lines
 * given in top-left page space, flips y using the target's height, and hands each object to its
 * target in insert. draw_annotation and draw_signature lay out one highlight, ink, note or
 * signature through it. Any text in the signature face, and any text the standard font cannot
 * show, is added to the caller's `scripted` list instead of the page. The exported helpers sort a
 * snapshot's markup per output page, trim and convert text for PDFium, and size signatures.
 */
#include "source/markup_drawing.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "source/pdf_writer.h"

namespace pdf::source {

using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::Signature;

namespace {

// Channels run 0..255, as PDFium's colour setters take them; `a` is the opacity.
struct Rgba {
  unsigned r, g, b, a;
};

// Swatch order: yellow, green, pink, blue, purple.
constexpr std::array<std::array<unsigned, 3>, 5> kSwatchRgb = {{
    {250, 204, 21}, {34, 197, 94}, {236, 72, 153}, {59, 130, 246}, {139, 92, 246}}};
// Highlights are filled at 90 of 255 opacity, so the page content beneath stays visible through
// them.
constexpr unsigned kHighlightAlpha = 90;
constexpr unsigned kNoteMarkerAlpha = 235;
constexpr Rgba kNoteMarkerStroke{60, 60, 60, 200};
constexpr Rgba kSignatureInk{28, 33, 47, 255};
constexpr Rgba kSignatureBaseline{148, 163, 184, 255};

Rgba swatch(pdf_actions::Swatch s, unsigned alpha) {
  const auto rgb = swatch_rgb(s);
  return {rgb[0], rgb[1], rgb[2], alpha};
}

struct Point {
  double x, y;
};

// Draws the markup of one output page in PDF user space (origin bottom-left).
class PageFlattener {
 public:
  PageFlattener(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_PAGE page, double height, FPDF_FONT regular,
                FPDF_FONT oblique, std::vector<ScriptedText>& scripted)
      : api_(api), doc_(doc), page_(page), height_(height), regular_(regular), oblique_(oblique),
        scripted_(scripted) {}
  // Draws into the appearance of `annot` instead of a page's content.
  PageFlattener(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_ANNOTATION annot, double height, FPDF_FONT regular,
                FPDF_FONT oblique, std::vector<ScriptedText>& scripted)
      : api_(api), doc_(doc), page_(nullptr), annot_(annot), height_(height), regular_(regular),
        oblique_(oblique), scripted_(scripted) {}

  // Top-left page space to user space.
  Point map(double x, double y) const { return {x, height_ - y}; }

  velyn::Result<void> rect(double x, double y, double w, double h, Rgba fill, std::optional<Rgba> stroke,
                           double stroke_width, std::string_view step) {
    // Both corners are mapped and then ordered, because the flip makes the top edge the larger y.
    // With height 792, y = 100 and h = 20, this gives bottom 672 and top 692.
    const Point a = map(x, y);
    const Point b = map(x + w, y + h);
    const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const double bottom = std::min(a.y, b.y), top = std::max(a.y, b.y);
    FPDF_PAGEOBJECT obj = api_.FPDFPageObj_CreateNewRect(static_cast<float>(left), static_cast<float>(bottom),
                                                         static_cast<float>(right - left),
                                                         static_cast<float>(top - bottom));
    if (obj == nullptr) return fail(step);
    bool ok = api_.FPDFPageObj_SetFillColor(obj, fill.r, fill.g, fill.b, fill.a) != 0;
    if (stroke) {
      ok = ok && api_.FPDFPageObj_SetStrokeColor(obj, stroke->r, stroke->g, stroke->b, stroke->a) != 0 &&
           api_.FPDFPageObj_SetStrokeWidth(obj, static_cast<float>(stroke_width)) != 0;
    }
    // The fill always uses the winding rule; the path is stroked only when a stroke colour is
    // given.
    ok = ok && api_.FPDFPath_SetDrawMode(obj, kFpdfFillModeWinding, stroke ? 1 : 0) != 0;
    return insert(obj, ok, step);
  }

  // An open stroke-only path through `points` (already in page space), which
  // holds at least two points.
  velyn::Result<void> polyline(const std::vector<Point>& points, Rgba stroke, double width, std::string_view start_step,
                               std::string_view line_step, std::string_view add_step) {
    // Indexes points[0] without a check; every caller passes at least two points.
    const Point first = map(points[0].x, points[0].y);
    FPDF_PAGEOBJECT obj = api_.FPDFPageObj_CreateNewPath(static_cast<float>(first.x), static_cast<float>(first.y));
    if (obj == nullptr) return fail(start_step);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const Point p = map(points[i].x, points[i].y);
      if (api_.FPDFPath_LineTo(obj, static_cast<float>(p.x), static_cast<float>(p.y)) == 0) {
        // The path has not been inserted yet, so it is destroyed here rather than leaked.
        api_.FPDFPageObj_Destroy(obj);
        return fail(line_step);
      }
    }
    const bool ok = api_.FPDFPageObj_SetStrokeColor(obj, stroke.r, stroke.g, stroke.b, stroke.a) != 0 &&
                    api_.FPDFPageObj_SetStrokeWidth(obj, static_cast<float>(width)) != 0 &&
                    api_.FPDFPath_SetDrawMode(obj, kFpdfFillModeNone, 1) != 0;
    return insert(obj, ok, add_step);
  }

  // One line of text with its baseline starting at (x, y) in page space: a
  // text object in a standard face when that face holds it, else a text of
  // the page's text layer.
  velyn::Result<void> text(std::string_view content, TextFace face, double size, double x, double y,
                           std::string_view step) {
    // The signature face always goes to the text layer, as does any text the standard font cannot
    // show. Its position is kept in page space, unmapped.
    if (face == TextFace::Signature || !standard_font_can_show(content)) {
      scripted_.push_back(ScriptedText{std::string(content), face, size, x, y});
      return {};
    }
    const Point start = map(x, y);
    FPDF_PAGEOBJECT obj = api_.FPDFPageObj_CreateTextObj(doc_, face == TextFace::Oblique ? oblique_ : regular_,
                                                         static_cast<float>(size));
    if (obj == nullptr) return fail(step);
    const std::u16string wide = pdfium_text(content);
    const bool ok = api_.FPDFText_SetText(obj, reinterpret_cast<FPDF_WIDESTRING>(wide.c_str())) != 0;
    // The object has no other transform, so this translation alone puts its baseline origin at
    // `start`. It is applied only when setting the text succeeded.
    if (ok) api_.FPDFPageObj_Transform(obj, 1, 0, 0, 1, start.x, start.y);
    return insert(obj, ok, step);
  }

  double height() const { return height_; }

 private:
  // The message is the step name followed by PDFium's last error text.
  velyn::Result<void> fail(std::string_view step) const {
    return velyn::fail(fmt::format("{}: {}", step, pdfium_error_text(api_)));
  }
  velyn::Result<void> insert(FPDF_PAGEOBJECT obj, bool ok, std::string_view step) {
    // On any earlier setter failure the object is not handed to a target, so it is destroyed here.
    if (!ok) {
      api_.FPDFPageObj_Destroy(obj);
      return fail(step);
    }
    if (annot_ != nullptr) {
      // The annotation owns it once appended, and PDFium writes its appearance anew.
      if (api_.FPDFAnnot_AppendObject(annot_, obj) == 0) {
        api_.FPDFPageObj_Destroy(obj);
        return fail(step);
      }
      return {};
    }
    api_.FPDFPage_InsertObject(page_, obj);  // the page owns it from here
    return {};
  }

  const PdfiumApi& api_;
  FPDF_DOCUMENT doc_;
  FPDF_PAGE page_;
  // Null when drawing onto a page; page_ is null when drawing into an annotation. insert picks the
  // target by this field.
  FPDF_ANNOTATION annot_ = nullptr;
  double height_;
  FPDF_FONT regular_;
  FPDF_FONT oblique_;
  std::vector<ScriptedText>& scripted_;
};

velyn::Result<void> draw_annotation(PageFlattener& out, const Annotation& anno,
                                    const FirstComments& first_comment) {
  using pdf_actions::AnnoGeom;
  // A highlight is a filled rectangle with no stroke.
  if (const auto* h = std::get_if<AnnoGeom::Highlight>(&anno.geom.value)) {
    return out.rect(h->x, h->y, h->w, h->h, swatch(anno.color, kHighlightAlpha), std::nullopt, 0,
                    "flattening highlight");
  }
  if (const auto* ink = std::get_if<AnnoGeom::Ink>(&anno.geom.value)) {
    // Ink with fewer than two points draws nothing and still succeeds.
    if (ink->points.size() < 2) return {};
    std::vector<Point> points;
    points.reserve(ink->points.size());
    for (const auto& p : ink->points) points.push_back({p.x, p.y});
    return out.polyline(points, swatch(anno.color, 255), kInkWidth, "starting ink path", "ink line_to",
                        "adding ink path");
  }
  // Any geometry that is neither a highlight nor an ink is read as a note.
  const auto& note = std::get<AnnoGeom::Note>(anno.geom.value);
  if (auto marker = out.rect(note.x, note.y, kNoteMarkerSize, kNoteMarkerSize, swatch(anno.color, kNoteMarkerAlpha),
                             kNoteMarkerStroke, kNoteMarkerStrokeWidth, "flattening note marker");
      !marker) {
    return marker;
  }
  // The note's text is the first comment naming its id. Without one, only the 16-point marker is
  // drawn.
  auto comment = first_comment.find(anno.id);
  if (comment == first_comment.end()) return {};
  const std::string_view body = trim_markup_text(comment->second->body);
  if (body.empty()) return {};
  // The text starts 20 points right of the marker's left edge, with its baseline 12 points below
  // the marker's top, beside the marker.
  return out.text(body, TextFace::Regular, kNoteTextSize, note.x + 20, note.y + 12, "flattening note text");
}

velyn::Result<void> draw_signature(PageFlattener& out, const Signature& sig) {
  // The ink area is inset within the box. For a 200 by 100 box at (50, 300): ix = 62, iy = 310, iw
  // = 176, ih = 46.
  const double ix = sig.x + 0.06 * sig.w, iy = sig.y + 0.10 * sig.h;
  const double iw = 0.88 * sig.w, ih = 0.46 * sig.h;
  const std::string_view signer = trim_markup_text(sig.signer);
  // Drawn strokes take precedence; the signer's name is typed as script only when there are no
  // strokes.
  if (sig.strokes) {
    for (const auto& stroke : *sig.strokes) {
      if (stroke.size() < 2) continue;
      std::vector<Point> points;
      points.reserve(stroke.size());
      for (const auto& p : stroke) {
        // Stroke points are fractions of the ink area, clamped to 0..1. In the example above,
        // (0.5, 1.2) maps to (150, 356).
        points.push_back({ix + std::clamp(p.x, 0.0, 1.0) * iw, iy + std::clamp(p.y, 0.0, 1.0) * ih});
      }
      if (auto drawn = out.polyline(points, kSignatureInk, kSignatureStrokeWidth, "starting signature stroke",
                                    "signature line_to", "adding signature stroke");
          !drawn) {
        return drawn;
      }
    }
  } else if (!signer.empty()) {
    // The typed script's baseline sits 85% of the way down the ink area: 310 + 0.85 × 46 = 349.1
    // in the example.
    if (auto typed = out.text(signer, TextFace::Signature, typed_signature_size(sig.h), ix, iy + 0.85 * ih,
                              "signature script");
        !typed) {
      return typed;
    }
  }
  // The baseline sits 62% down the box (362 in the example) and is inset 8 points from each side
  // (58 to 242).
  const double line_y = sig.y + 0.62 * sig.h;
  if (auto line = out.polyline({{sig.x + 8, line_y}, {sig.x + sig.w - 8, line_y}}, kSignatureBaseline,
                               kSignatureBaselineWidth, "signature baseline", "signature baseline",
                               "signature baseline");
      !line) {
    return line;
  }
  if (!signer.empty()) {
    // The name sits 12 points below the baseline and the date 24 points below it, so both fall
    // outside a short box (see signature_drawing_height).
    if (auto drawn = out.text(signer, TextFace::Oblique, kSignerNameSize, sig.x + 8, line_y + 12, "signature name");
        !drawn) {
      return drawn;
    }
  }
  // The date line is always drawn, even for an empty date, as "Signed " alone.
  return out.text("Signed " + sig.date, TextFace::Regular, kSignatureDateSize, sig.x + 8, line_y + 24,
                  "signature date");
}

}  // namespace

std::array<unsigned, 3> swatch_rgb(pdf_actions::Swatch s) {
  // An out-of-range swatch value falls back to the last entry, purple.
  return kSwatchRgb[std::min<std::size_t>(static_cast<std::size_t>(s), kSwatchRgb.size() - 1)];
}

std::string_view trim_markup_text(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // An invalid or truncated sequence decodes to an error value that is not white space, so
  // trimming stops there.
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin))) {
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    // A null result means no character starts earlier within the range, so trimming stops.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr || !g_unichar_isspace(g_utf8_get_char_validated(last, end - last))) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::u16string pdfium_text(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD before conversion. If the conversion still fails, the result is
  // an empty string.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  glong units = 0;
  gunichar2* wide = g_utf8_to_utf16(valid, -1, nullptr, &units, nullptr);
  g_free(valid);
  std::u16string out;
  if (wide != nullptr) out.assign(reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(units));
  g_free(wide);
  return out;
}

double signature_drawing_height(double box_height) {
  // The date's baseline is 0.62 × h + 24, plus 0.3 of the date size for descenders. For h = 40
  // this gives 51.05; for h = 100 the box's 100 is larger.
  return std::max(box_height, 0.62 * box_height + 24 + 0.3 * kSignatureDateSize);
}

double typed_signature_size(double box_height) {
  // For h = 40 the size is 13.25; for h = 100 it would be 33.12, clamped to 22.
  return std::clamp(0.72 * 0.46 * box_height, kSignatureScriptMinSize, kSignatureScriptMaxSize);
}

ReviewByPage sort_review_by_page(const ReviewSnapshot& review, std::size_t page_count) {
  ReviewByPage sorted;
  sorted.pages.resize(page_count);
  // Markup carried by an earlier flattened save is in the page content already.
  for (const Annotation& anno : review.annotations) {
    if (anno.origin == pdf_actions::MarkupOrigin::Flattened) continue;
    // Pages are 1-based. Markup on page 0 or beyond page_count is dropped silently.
    if (anno.page >= 1 && anno.page <= page_count) sorted.pages[anno.page - 1].annotations.push_back(&anno);
  }
  for (const Signature& sig : review.signatures) {
    if (sig.origin == pdf_actions::MarkupOrigin::Flattened) continue;
    if (sig.page >= 1 && sig.page <= page_count) sorted.pages[sig.page - 1].signatures.push_back(&sig);
  }
  for (const Comment& comment : review.comments) {
    // try_emplace keeps only the first comment for each annotation id. The key views the comment's
    // own string, so the review must outlive the map.
    if (comment.anno) sorted.first_comment.try_emplace(*comment.anno, &comment);
  }
  return sorted;
}

velyn::Result<void> draw_page_markup(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_PAGE page, double height,
                                     const MarkupFonts& fonts, const PageMarkup& markup,
                                     const FirstComments& first_comment, std::vector<ScriptedText>& scripted) {
  PageFlattener flattener(api, doc, page, height, fonts.regular, fonts.oblique, scripted);
  // Annotations are drawn first and signatures after them, so signatures end up on top.
  for (const Annotation* anno : markup.annotations) {
    if (auto drawn = draw_annotation(flattener, *anno, first_comment); !drawn) return drawn;
  }
  for (const Signature* sig : markup.signatures) {
    if (auto drawn = draw_signature(flattener, *sig); !drawn) return drawn;
  }
  return {};
}

velyn::Result<void> draw_signature_appearance(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_ANNOTATION stamp,
                                              double height, const MarkupFonts& fonts, const Signature& sig,
                                              std::vector<ScriptedText>& scripted) {
  // The same layout as on a page, mapped with the page's height, goes into the stamp's appearance
  // instead of the page content.
  PageFlattener flattener(api, doc, stamp, height, fonts.regular, fonts.oblique, scripted);
  return draw_signature(flattener, sig);
}

}  // namespace pdf::source
