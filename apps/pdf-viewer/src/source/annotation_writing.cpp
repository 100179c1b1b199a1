/*
 * Writes a review's annotations, signatures, comment notes, popups, replies and resolved states
 * with PDFium, one layer page per saved page that has any of them. sort_threads groups the
 * snapshot's records by output page and its comments by annotation id. write_review_annotations
 * then creates a blank page of the displayed page's size in `scratch`, and write_page drives a
 * PageAnnotationWriter over it. That writer lists each annotation it creates in the page's
 * SavedPage::annotations, with the index of the entry it answers. The finished page is imported at
 * the end of `out`, and its index is recorded as the page's annotation layer. Positions arrive in
 * top-left page space and are flipped into user space using the page height.
 */
#include "source/annotation_writing.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "source/annotation_pass.h"
#include "source/carried_review.h"
#include "source/pdf_writer.h"
#include "source/pdfium_handles.h"
#include "velyn_ui/records/record_id.h"

namespace pdf::source {

namespace {

using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::MarkupOrigin;
using pdf_actions::Signature;
using pdf_actions::Swatch;
using Kind = WrittenAnnotation::Kind;

// Annotation flags (ISO 32000-1, table 165).
constexpr int kFlagHidden = 1 << 1;
constexpr int kFlagPrint = 1 << 2;
constexpr int kFlagNoZoom = 1 << 3;
constexpr int kFlagNoRotate = 1 << 4;
// Notes print, and neither zoom nor rotate with the page, so their marker keeps its size and stays
// upright.
constexpr int kNoteFlags = kFlagPrint | kFlagNoZoom | kFlagNoRotate;
// Space in points between an annotation's right edge and its popup's left edge (see popup).
constexpr double kPopupGap = 4;
// The least width and height of a written annotation (points).
constexpr double kMinimumExtent = 1;
// The grey of a note marker's edge, as the flatten draws it.
constexpr double kNoteEdgeGrey = 60.0 / 255;

// Deleter for PDFium annotation handles. `api` must be set; create always passes &api_.
struct AnnotCloser {
  const PdfiumApi* api = nullptr;
  void operator()(fpdf_annotation_t__* annot) const { api->FPDFPage_CloseAnnot(annot); }
};
using PdfiumAnnotation = std::unique_ptr<fpdf_annotation_t__, AnnotCloser>;

// A rectangle in PDF user space.
struct Box {
  // As map_rect builds it, left <= right and bottom <= top.
  double left = 0, bottom = 0, right = 0, top = 0;
};

// Numbers in content streams: fixed notation (PDF has no exponents).
std::string num(double value) { return fmt::format("{:.3f}", value); }

// Scales 0–255 channels to the 0–1 operands `rg`/`RG` take, e.g. a channel of 255 becomes "1.000".
std::string colour_operands(Swatch colour) {
  const auto rgb = swatch_rgb(colour);
  return fmt::format("{} {} {}", num(rgb[0] / 255.0), num(rgb[1] / 255.0), num(rgb[2] / 255.0));
}

// Records of origin Flattened are skipped by every filter in this file.
bool written(MarkupOrigin origin) { return origin != MarkupOrigin::Flattened; }

// What an annotation's written form shares with all others.
struct Common {
  // A PDFium annotation subtype constant, passed to FPDFPage_CreateAnnot.
  int subtype = 0;
  Kind kind = Kind::Note;
  std::string name;
  Box rect;
  std::optional<Swatch> colour;
  std::string author;
  std::string contents;
  // Kinds override this: notes, replies and states use kNoteFlags, and popups use 0.
  int flags = kFlagPrint;
  // Index in out_ of the annotation this one pops up from or answers. It is empty for thread heads
  // and signatures.
  std::optional<std::size_t> parent;
};

// A thread's head as written: the annotation replies answer, where they go
// and in which colour.
struct Carrier {
  // Position of the head's entry in out_, the page's WrittenAnnotation list.
  std::size_t index = 0;
  Box rect;
  Swatch colour = Swatch::Yellow;
};

// Writes the annotations of one layer page. Every successful create appends one entry to out_, so
// out_.size() - 1 is the entry just made, and a Carrier keeps that index for later replies and
// popups.
class PageAnnotationWriter {
 public:
  PageAnnotationWriter(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_PAGE page, PageSize size,
                       const MarkupFonts& fonts, std::string_view date, TextLayerDocument& texts,
                       std::vector<WrittenAnnotation>& out)
      : api_(api), doc_(doc), page_(page), size_(size), fonts_(fonts), date_(date), texts_(texts), out_(out) {}

  // Top-left page space to user space.
  double map_y(double y) const { return size_.height - y; }
  // At least kMinimumExtent wide and high about its centre: PDFium gives no
  // appearance to an empty rectangle, and one degenerate record must not fail the save.
  Box map_rect(double x, double y, double w, double h) const {
    // Example on an 800-point-high page: x=10, y=20, w=0, h=5 gives y0=780 and y1=775, so the box
    // is {10,775,10,780}. Its zero width is widened to left 9.5, right 10.5. A negative w or h is
    // handled by the min/max.
    const double y0 = map_y(y), y1 = map_y(y + h);
    Box box{std::min(x, x + w), std::min(y0, y1), std::max(x, x + w), std::max(y0, y1)};
    if (box.right - box.left < kMinimumExtent) {
      const double middle = (box.left + box.right) / 2;
      box.left = middle - kMinimumExtent / 2;
      box.right = middle + kMinimumExtent / 2;
    }
    if (box.top - box.bottom < kMinimumExtent) {
      const double middle = (box.bottom + box.top) / 2;
      box.bottom = middle - kMinimumExtent / 2;
      box.top = middle + kMinimumExtent / 2;
    }
    return box;
  }
  // The note marker's square, with (x, y) as its top-left corner.
  Box note_box(double x, double y) const { return map_rect(x, y, kNoteMarkerSize, kNoteMarkerSize); }

  // The annotation of record `anno`, with its first comment's text.
  velyn::Result<Carrier> annotation(const Annotation& anno, const Comment* first) {
    Common c;
    c.name = anno.id;
    c.colour = anno.color;
    // The first comment's author wins when it names one; otherwise the record's author is used.
    c.author = first != nullptr && !first->author.empty() ? first->author : anno.author;
    if (first != nullptr) c.contents = first->body;
    if (const auto* h = std::get_if<AnnoGeom::Highlight>(&anno.geom.value)) {
      c.subtype = kFpdfAnnotHighlight;
      c.kind = Kind::Highlight;
      c.rect = map_rect(h->x, h->y, h->w, h->h);
      // Each branch calls create exactly once, so the Carrier returned at the end indexes this
      // head's entry.
      auto made = create(c);
      if (!made) return velyn::fail(made.error().message);
      const Box& r = c.rect;
      // Top left, top right, bottom left, bottom right: the order readers take.
      const FS_QUADPOINTSF quad{float(r.left), float(r.top),    float(r.right), float(r.top),
                                float(r.left), float(r.bottom), float(r.right), float(r.bottom)};
      if (api_.FPDFAnnot_AppendAttachmentPoints(made->get(), &quad) == 0) return fail("highlight area");
      // Fills the rectangle through the graphics state named kMultiplyStateName. That resource is
      // not defined here; the structure pass (annotation_pass.h) supplies it so the fill
      // multiplies.
      const std::string ap = fmt::format("q /{} gs {} rg {} {} {} {} re f Q", kMultiplyStateName,
                                         colour_operands(anno.color), num(r.left), num(r.bottom),
                                         num(r.right - r.left), num(r.top - r.bottom));
      if (auto set = appearance(made->get(), ap); !set) return velyn::fail(set.error().message);
    } else if (const auto* ink = std::get_if<AnnoGeom::Ink>(&anno.geom.value)) {
      c.subtype = kFpdfAnnotInk;
      c.kind = Kind::Ink;
      std::vector<FS_POINTF> points;
      points.reserve(ink->points.size());
      // Starts inverted so the first point replaces every side. An empty point list is reset to a
      // zero box below.
      Box bounds{1e300, 1e300, -1e300, -1e300};
      for (const auto& p : ink->points) {
        points.push_back({float(p.x), float(map_y(p.y))});
        bounds = {std::min(bounds.left, p.x), std::min(bounds.bottom, map_y(p.y)), std::max(bounds.right, p.x),
                  std::max(bounds.top, map_y(p.y))};
      }
      if (points.empty()) bounds = {0, 0, 0, 0};
      // Pads the bounds by the stroke width on each side so the stroke's edge stays inside /Rect.
      c.rect = {bounds.left - kInkWidth, bounds.bottom - kInkWidth, bounds.right + kInkWidth,
                bounds.top + kInkWidth};
      auto made = create(c);
      if (!made) return velyn::fail(made.error().message);
      // PDFium reports a failed stroke with a negative index.
      if (!points.empty() && api_.FPDFAnnot_AddInkStroke(made->get(), points.data(), points.size()) < 0) {
        return fail("ink list");
      }
      if (api_.FPDFAnnot_SetBorder(made->get(), 0, 0, float(kInkWidth)) == 0) return fail("ink width");
      // A path needs a first point and at least one line. A single point keeps only its ink list
      // and gets no drawn appearance.
      if (points.size() >= 2) {
        if (auto drawn = ink_path(made->get(), points, anno.color); !drawn) return velyn::fail(drawn.error().message);
      }
    } else {
      const auto& note = std::get<AnnoGeom::Note>(anno.geom.value);
      c.subtype = kFpdfAnnotText;
      c.kind = Kind::Note;
      // Notes alone among the heads take kNoteFlags; highlights and ink keep the Print default.
      c.flags = kNoteFlags;
      c.rect = note_box(note.x, note.y);
      auto made = create(c);
      if (!made) return velyn::fail(made.error().message);
      if (auto set = appearance(made->get(), marker(c.rect, anno.color)); !set) return velyn::fail(set.error().message);
    }
    return Carrier{out_.size() - 1, c.rect, anno.color};
  }

  // A /Text note standing for a comment whose annotation is not written.
  velyn::Result<Carrier> comment_note(const Comment& comment, Box rect) {
    Common c;
    c.subtype = kFpdfAnnotText;
    c.name = comment.id;
    c.rect = rect;
    c.colour = Swatch::Yellow;
    c.author = comment.author;
    c.contents = comment.body;
    c.flags = kNoteFlags;
    auto made = create(c);
    if (!made) return velyn::fail(made.error().message);
    if (auto set = appearance(made->get(), marker(rect, Swatch::Yellow)); !set) return velyn::fail(set.error().message);
    return Carrier{out_.size() - 1, rect, Swatch::Yellow};
  }

  // Sits to the right of its parent, top-aligned. For example, a parent with right 100 and top 700
  // gets {104, 700 - kPopupHeight, 104 + kPopupWidth, 700}. Flags 0 leave it unprinted, and create
  // gives it no author, dates or contents. Its parent index becomes the /Parent and /Popup link in
  // the structure pass.
  velyn::Result<void> popup(const Carrier& parent) {
    Common c;
    c.subtype = kFpdfAnnotPopup;
    c.kind = Kind::Popup;
    c.name = out_[parent.index].name + "/popup";
    c.rect = {parent.rect.right + kPopupGap, parent.rect.top - kPopupHeight, parent.rect.right + kPopupGap + kPopupWidth,
              parent.rect.top};
    c.flags = 0;
    c.parent = parent.index;
    auto made = create(c);
    if (!made) return velyn::fail(made.error().message);
    return {};
  }

  // A /Text reply to `parent`, drawn as nothing (its thread's head shows it).
  velyn::Result<Carrier> reply(const Carrier& parent, std::string name, std::string author, std::string body) {
    Common c;
    c.subtype = kFpdfAnnotText;
    c.kind = Kind::Reply;
    c.name = std::move(name);
    c.rect = parent.rect;
    c.colour = parent.colour;
    c.author = std::move(author);
    c.contents = std::move(body);
    c.flags = kNoteFlags;
    c.parent = parent.index;
    auto made = create(c);
    if (!made) return velyn::fail(made.error().message);
    if (auto set = appearance(made->get(), ""); !set) return velyn::fail(set.error().message);
    return Carrier{out_.size() - 1, parent.rect, parent.colour};
  }

  // The resolved state of the comment whose thread `parent` heads.
  velyn::Result<void> resolved(const Carrier& parent, const Comment& comment) {
    Common c;
    c.subtype = kFpdfAnnotText;
    c.kind = Kind::State;
    c.name = state_reply_name(comment.id);
    c.rect = parent.rect;
    c.colour = parent.colour;
    c.author = comment.author;
    c.contents = "Completed";
    c.flags = kFlagHidden | kNoteFlags;
    c.parent = parent.index;
    auto made = create(c);
    if (!made) return velyn::fail(made.error().message);
    if (!set_text(made->get(), "StateModel", "Review") || !set_text(made->get(), "State", "Completed")) {
      return fail("resolved state");
    }
    if (auto set = appearance(made->get(), ""); !set) return velyn::fail(set.error().message);
    return {};
  }

  velyn::Result<void> signature(const Signature& sig) {
    Common c;
    c.subtype = kFpdfAnnotStamp;
    c.kind = Kind::Stamp;
    c.name = sig.id;
    // The date line may reach below the box; the appearance is clipped to the rectangle.
    c.rect = map_rect(sig.x, sig.y, sig.w, signature_drawing_height(sig.h));
    const std::string_view signer = trim_markup_text(sig.signer);
    c.author = std::string(signer);
    c.contents = signer.empty() ? fmt::format("Signed {}", sig.date) : fmt::format("Signed by {} on {}", signer, sig.date);
    auto made = create(c);
    if (!made) return velyn::fail(made.error().message);
    std::vector<ScriptedText> scripted;
    // The drawing reports in `scripted` the text it leaves to a text layer. That layer becomes a
    // page of `texts`, and its index is kept on the stamp's entry, which is still out_.back().
    if (auto drawn = draw_signature_appearance(api_, doc_, made->get(), size_.height, fonts_, sig, scripted); !drawn) {
      return drawn;
    }
    if (!scripted.empty()) out_.back().text_layer = texts_.add_page(size_.width, size_.height, scripted);
    return {};
  }

 private:
  // Appends PDFium's last error text to the failing step's name.
  std::unexpected<velyn::Error> fail(std::string_view step) const {
    return velyn::fail(fmt::format("{}: {}", step, pdfium_error_text(api_)));
  }

  // PDFium string values take UTF-16, so the text is converted first. The result is false when
  // PDFium refuses the key.
  bool set_text(FPDF_ANNOTATION annot, const char* key, std::string_view value) const {
    const std::u16string wide = pdfium_text(value);
    return api_.FPDFAnnot_SetStringValue(annot, key, reinterpret_cast<FPDF_WIDESTRING>(wide.c_str())) != 0;
  }

  // The annotation with its common entries, listed in out_. The colour comes
  // before any appearance: PDFium refuses /C once there is one.
  velyn::Result<PdfiumAnnotation> create(const Common& c) {
    // The entry is listed right after the annotation exists and before its entries are set, so
    // callers can take out_.size() - 1 as its index.
    PdfiumAnnotation annot(api_.FPDFPage_CreateAnnot(page_, c.subtype), AnnotCloser{&api_});
    if (!annot) return velyn::fail(fmt::format("creating an annotation: {}", pdfium_error_text(api_)));
    out_.push_back(WrittenAnnotation{c.kind, c.name, c.parent, std::nullopt});
    // FS_RECTF's member order is left, top, right, bottom, not the Box order.
    const FS_RECTF rect{float(c.rect.left), float(c.rect.top), float(c.rect.right), float(c.rect.bottom)};
    bool ok = api_.FPDFAnnot_SetRect(annot.get(), &rect) != 0 && set_text(annot.get(), "NM", c.name) &&
              set_text(annot.get(), "M", date_) && api_.FPDFAnnot_SetFlags(annot.get(), c.flags) != 0;
    if (c.colour) {
      const auto rgb = swatch_rgb(*c.colour);
      ok = ok && api_.FPDFAnnot_SetColor(annot.get(), kFpdfAnnotColorStroke, rgb[0], rgb[1], rgb[2], 255) != 0;
    }
    // Popups carry only rect, name, date, flags and colour; their text is their parent's.
    if (c.kind != Kind::Popup) {
      ok = ok && set_text(annot.get(), "T", c.author) && set_text(annot.get(), "CreationDate", date_) &&
           set_text(annot.get(), "Contents", c.contents);
    }
    if (!ok) return velyn::fail(fmt::format("describing an annotation: {}", pdfium_error_text(api_)));
    return annot;
  }

  // Sets the /N appearance from a content stream. Replies and states pass an empty one so they
  // draw nothing.
  velyn::Result<void> appearance(FPDF_ANNOTATION annot, std::string_view content) {
    const std::u16string wide = pdfium_text(content);
    if (api_.FPDFAnnot_SetAP(annot, kFpdfAnnotAppearanceNormal, reinterpret_cast<FPDF_WIDESTRING>(wide.c_str())) ==
        0) {
      return fail("annotation appearance");
    }
    return {};
  }

  // The flatten's note marker: a square in the swatch colour with a grey edge.
  static std::string marker(const Box& r, Swatch colour) {
    // `B` fills with the swatch colour and strokes the grey edge.
    return fmt::format("q {} rg {} {} {} RG {} w {} {} {} {} re B Q", colour_operands(colour), num(kNoteEdgeGrey),
                       num(kNoteEdgeGrey), num(kNoteEdgeGrey), num(kNoteMarkerStrokeWidth), num(r.left),
                       num(r.bottom), num(r.right - r.left), num(r.top - r.bottom));
  }

  velyn::Result<void> ink_path(FPDF_ANNOTATION annot, const std::vector<FS_POINTF>& points, Swatch colour) {
    // Precondition: at least two points; annotation() checks this. The path runs as straight
    // segments through the points in order, and the loop stops at the first failed LineTo.
    FPDF_PAGEOBJECT path = api_.FPDFPageObj_CreateNewPath(points[0].x, points[0].y);
    if (path == nullptr) return fail("ink appearance");
    bool ok = true;
    for (std::size_t i = 1; i < points.size() && ok; ++i) ok = api_.FPDFPath_LineTo(path, points[i].x, points[i].y) != 0;
    const auto rgb = swatch_rgb(colour);
    // Stroked only (fill mode none, stroke on) in the swatch colour at kInkWidth.
    ok = ok && api_.FPDFPageObj_SetStrokeColor(path, rgb[0], rgb[1], rgb[2], 255) != 0 &&
         api_.FPDFPageObj_SetStrokeWidth(path, float(kInkWidth)) != 0 &&
         api_.FPDFPath_SetDrawMode(path, kFpdfFillModeNone, 1) != 0;
    // The annotation owns the path once appended.
    if (!ok || api_.FPDFAnnot_AppendObject(annot, path) == 0) {
      api_.FPDFPageObj_Destroy(path);
      return fail("ink appearance");
    }
    return {};
  }

  // The writer holds references only, so it must not outlive the API, fonts, date, text-layer
  // document or the page's annotation list.
  const PdfiumApi& api_;
  FPDF_DOCUMENT doc_;
  FPDF_PAGE page_;
  PageSize size_;
  const MarkupFonts& fonts_;
  std::string_view date_;
  TextLayerDocument& texts_;
  std::vector<WrittenAnnotation>& out_;
};

// The review's records by output page, and its comments by annotation.
struct ReviewThreads {
  std::vector<std::vector<const Annotation*>> annotations;  // written ones, by page
  // Written signatures, by page.
  std::vector<std::vector<const Signature*>> signatures;
  std::vector<std::vector<const Comment*>> loose;  // comments of no written annotation, by page
  // Keys view the snapshot's strings, so the snapshot must outlive these maps.
  std::map<std::string_view, std::vector<const Comment*>> comments;  // by written annotation id
  std::map<std::string_view, const Annotation*> any_annotation;      // every annotation by id
};

ReviewThreads sort_threads(const ReviewSnapshot& review, std::size_t page_count) {
  ReviewThreads t;
  t.annotations.resize(page_count);
  t.signatures.resize(page_count);
  t.loose.resize(page_count);
  std::set<std::string_view> on_pages;
  for (const Annotation& anno : review.annotations) {
    // The first annotation of a repeated id is the one kept for lookups.
    t.any_annotation.try_emplace(anno.id, &anno);
    if (!written(anno.origin) || anno.page < 1 || anno.page > page_count) continue;
    if (!on_pages.insert(anno.id).second) continue;  // an id written twice would name two annotations
    t.annotations[anno.page - 1].push_back(&anno);
  }
  for (const Signature& sig : review.signatures) {
    if (written(sig.origin) && sig.page >= 1 && sig.page <= page_count) t.signatures[sig.page - 1].push_back(&sig);
  }
  for (const Comment& comment : review.comments) {
    if (!written(comment.origin)) continue;
    // A comment whose annotation is written on a page joins that thread. Otherwise it is loose: it
    // goes on its annotation's page when the id is known, even if that annotation was flattened,
    // and on its own page when it is not. For example, a comment on a flattened annotation of page
    // 3 lands in loose[2].
    if (comment.anno && on_pages.contains(*comment.anno)) {
      t.comments[*comment.anno].push_back(&comment);
      continue;
    }
    std::uint64_t page = comment.page;
    if (comment.anno) {
      auto it = t.any_annotation.find(*comment.anno);
      if (it != t.any_annotation.end()) page = it->second->page;
    }
    if (page >= 1 && page <= page_count) t.loose[page - 1].push_back(&comment);
  }
  return t;
}

// Where a comment of no written annotation goes: its annotation's place when
// known, else the page's top-left corner (top-left page space).
std::pair<double, double> loose_anchor(const Comment& comment, const ReviewThreads& t) {
  // A highlight's top-left corner, an ink stroke's first point, or a note's position. An unknown
  // annotation, or ink with no points, falls back to (0, 0).
  if (!comment.anno) return {0, 0};
  auto it = t.any_annotation.find(*comment.anno);
  if (it == t.any_annotation.end()) return {0, 0};
  const AnnoGeom& geom = it->second->geom;
  if (const auto* h = std::get_if<AnnoGeom::Highlight>(&geom.value)) return {h->x, h->y};
  if (const auto* ink = std::get_if<AnnoGeom::Ink>(&geom.value)) {
    if (!ink->points.empty()) return {ink->points[0].x, ink->points[0].y};
    return {0, 0};
  }
  const auto& note = std::get<AnnoGeom::Note>(geom.value);
  return {note.x, note.y};
}

// A comment's replies and resolved state, answering `head`.
velyn::Result<void> write_thread_tail(PageAnnotationWriter& w, const Carrier& head, const Comment& comment) {
  // Every reply answers `head` directly, in the order given, and the resolved state comes last.
  for (const auto& r : comment.replies) {
    if (auto made = w.reply(head, r.id, r.author, r.body); !made) return velyn::fail(made.error().message);
  }
  if (comment.resolved) return w.resolved(head, comment);
  return {};
}

// For each page the order is: annotations with their popups and threads, then loose comments, then
// signatures. out_ lists them in that order.
velyn::Result<void> write_page(PageAnnotationWriter& w, std::size_t page, const ReviewThreads& t) {
  for (const Annotation* anno : t.annotations[page]) {
    auto found = t.comments.find(anno->id);
    const std::vector<const Comment*>* comments = found != t.comments.end() ? &found->second : nullptr;
    // Safe to take front(): entries in t.comments exist only after a push_back.
    const Comment* first = comments != nullptr ? comments->front() : nullptr;
    auto head = w.annotation(*anno, first);
    if (!head) return velyn::fail(head.error().message);
    // Notes always get a popup; highlights and ink get one only when they carry a comment.
    if (std::holds_alternative<AnnoGeom::Note>(anno->geom.value) || first != nullptr) {
      if (auto made = w.popup(*head); !made) return made;
    }
    if (comments == nullptr) continue;
    for (const Comment* comment : *comments) {
      // The first comment is the head itself, so its replies answer the annotation. Each later
      // comment becomes a reply to the head, and its own replies answer that reply.
      Carrier thread = *head;
      if (comment != first) {
        auto made = w.reply(*head, comment->id, comment->author, comment->body);
        if (!made) return velyn::fail(made.error().message);
        thread = *made;
      }
      if (auto tail = write_thread_tail(w, thread, *comment); !tail) return tail;
    }
  }
  for (const Comment* comment : t.loose[page]) {
    const auto [x, y] = loose_anchor(*comment, t);
    auto head = w.comment_note(*comment, w.note_box(x, y));
    if (!head) return velyn::fail(head.error().message);
    if (auto made = w.popup(*head); !made) return made;
    if (auto tail = write_thread_tail(w, *head, *comment); !tail) return tail;
  }
  for (const Signature* sig : t.signatures[page]) {
    if (auto made = w.signature(*sig); !made) return made;
  }
  return {};
}

}  // namespace

// Formats as D:YYYYMMDDHHmmSSZ in UTC. tm_year counts from 1900 and tm_mon from 0, hence the
// offsets.
std::string pdf_date(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

velyn::Result<void> write_review_annotations(const PdfiumApi& api, FPDF_DOCUMENT scratch, FPDF_DOCUMENT out,
                                             std::span<const PageSize> sizes, const MarkupFonts& fonts,
                                             const ReviewSnapshot& review, std::string_view date,
                                             TextLayerDocument& texts, std::span<SavedPage> pages) {
  const ReviewThreads threads = sort_threads(review, pages.size());
  // Layer pages are appended after every page `out` already has, starting at its current count.
  int next_layer = api.FPDF_GetPageCount(out);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Pages with nothing to write get no layer, and their annotation_layer is left untouched.
    if (threads.annotations[i].empty() && threads.loose[i].empty() && threads.signatures[i].empty()) continue;
    {
      // The blank page has the displayed page's size, so the writer's coordinates flip against
      // sizes[i].height.
      PdfiumPage layer(api.FPDFPage_New(scratch, 0, sizes[i].width, sizes[i].height), PdfiumPageCloser{&api});
      if (!layer) {
        return velyn::fail(fmt::format("writing the annotations of page {}: {}", i + 1, pdfium_error_text(api)));
      }
      // The writer lists its annotations straight into pages[i].annotations.
      PageAnnotationWriter writer(api, scratch, layer.get(), sizes[i], fonts, date, texts, pages[i].annotations);
      if (auto done = write_page(writer, i, threads); !done) {
        return velyn::fail(fmt::format("writing the annotations of page {}: {}", i + 1, done.error().message));
      }
    }
    // The layer is always scratch page 0; the block above has already closed the writer's handles
    // and the page itself before it is copied.
    const int first = 0;
    if (api.FPDF_ImportPagesByIndex(out, scratch, &first, 1, next_layer) == 0) {
      return velyn::fail(fmt::format("writing the annotations of page {}: {}", i + 1, pdfium_error_text(api)));
    }
    // Removing the page leaves scratch empty, so the next layer is again created at index 0.
    api.FPDFPage_Delete(scratch, 0);
    pages[i].annotation_layer = static_cast<std::size_t>(next_layer++);
  }
  return {};
}

}  // namespace pdf::source
