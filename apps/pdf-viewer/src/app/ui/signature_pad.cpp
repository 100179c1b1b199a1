/*
 * Runs the signature pad in the Signatures tab: drawing strokes with the pointer, choosing a typed
 * or drawn signature, and placing it on a page. Strokes are stored normalised to 0..1 inside the
 * pad's inner rect, so they redraw at any pad size and go unchanged into AddSignature. Each frame
 * draw_signature_pad records pad.box, pad.pad_rect and pad.clear_rect, and the pointer handlers
 * read them from the last drawn frame. pad_press starts pad.current, pad_move extends it, and
 * pad_release moves it into pad.strokes.
 */
#include "app/ui/signature_pad.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "actions/action_ids.h"
#include "app/executor.h"
#include "app/pdf_app.h"
#include "app/ui/chrome_style.h"
#include "app/ui/review_sidebar.h"
#include "app/ui/typed_signature.h"
#include "app/markup_geometry.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"
#include "velyn_ui/widget/text_input.h"
#include "velyn_ui/widget/toggle_group.h"

namespace pdf_app {

using velyn_ui::Point;
using velyn_ui::Rect;

namespace {
// The drawing area sits this far inside the pad box, and normalise_in_pad measures from it.
constexpr double kPadInset = 10;
constexpr double kContentInset = 14;
// The typed signature's preview: right of the name field, this wide, inset
// from the pad box like the field.
constexpr double kPreviewWidth = 86;
constexpr double kPreviewInset = 6;
constexpr std::string_view kNoContent = "Draw your signature first, then click a page";

// The pad takes pointer input only while the sidebar is open on the Signatures tab.
bool pad_shown(const PdfApp& app) {
  return app.panels.sidebar_open && app.sidebar.tab == SidebarTab::Signatures;
}
}  // namespace

bool has_signature_content(const SignaturePadState& pad) {
  // Type mode always counts as content, even with an empty signer name.
  return pad.mode == SignatureMode::Type || !pad.strokes.empty();
}

pdf_actions::Point normalise_in_pad(const Rect& box, Point p) {
  const double w = box.width() - 2 * kPadInset, h = box.height() - 2 * kPadInset;
  // Points outside the area are clamped to its edge, and an area of zero or negative size maps to
  // 0. For a box from x 0 to 220, w is 200, so p.x = 110 gives u = (110 − 10) / 200 = 0.5.
  const double u = w > 0 ? std::clamp((p.x - (box.x0 + kPadInset)) / w, 0.0, 1.0) : 0.0;
  const double v = h > 0 ? std::clamp((p.y - (box.y0 + kPadInset)) / h, 0.0, 1.0) : 0.0;
  return {u, v};
}

bool pad_press(PdfApp& app, Point at) {
  auto& pad = app.signature_pad;
  if (!pad_shown(app) || pad.mode != SignatureMode::Draw || !pad.pad_rect.contains(at)) return false;
  // This applies only when strokes exist, since only then is Clear drawn with its hit.
  if (pad.clear_rect.contains(at) && !pad.strokes.empty()) return false;  // the Clear hit entry answers
  // A new stroke starts as the single pressed point.
  pad.current = pdf_actions::Stroke{normalise_in_pad(pad.box, at)};
  app.redraw_requested = true;
  return true;
}

bool pad_move(PdfApp& app, Point at) {
  auto& pad = app.signature_pad;
  // Moves count only after pad_press has started a stroke.
  if (!pad.current) return false;
  const auto p = normalise_in_pad(pad.box, at);
  const auto& last = pad.current->back();
  // A point is added only when its |dx| + |dy| to the last point exceeds kStrokeMinStep, which
  // drops jitter.
  if (std::abs(p.x - last.x) + std::abs(p.y - last.y) > kStrokeMinStep) pad.current->push_back(p);
  app.redraw_requested = true;
  return true;
}

bool pad_release(PdfApp& app) {
  auto& pad = app.signature_pad;
  if (!pad.current) return false;
  // A stroke with fewer than two points, such as a click without movement, is discarded.
  if (pad.current->size() >= 2) pad.strokes.push_back(std::move(*pad.current));
  pad.current.reset();
  app.redraw_requested = true;
  return true;
}

void set_signature_mode(PdfApp& app, SignatureMode mode) {
  app.signature_pad.mode = mode;
  // Switching mode drops a stroke in progress but keeps finished strokes.
  app.signature_pad.current.reset();
  app.redraw_requested = true;
}

void clear_strokes(PdfApp& app) {
  app.signature_pad.strokes.clear();
  app.signature_pad.current.reset();
  app.redraw_requested = true;
}

void place_signature(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx, std::uint64_t page,
                     double x, double y) {
  const auto& pad = app.signature_pad;
  // Without content only the status message changes, and nothing is placed.
  if (!has_signature_content(pad)) {
    app.status = std::string(kNoContent);
    app.redraw_requested = true;
    return;
  }
  const PageRect box = signature_box(x, y, app.page_width, app.page_height);
  pdf_actions::PdfViewerAction::AddSignature add;
  add.id = pdf_actions::new_uuid();
  add.page = page;
  add.x = box.x;
  add.y = box.y;
  add.w = box.w;
  add.h = box.h;
  add.signer = pad.signer;
  add.date = pdf_actions::signing_date_today();
  // Only Draw mode carries strokes. A typed signature is defined by the signer name alone.
  if (pad.mode == SignatureMode::Draw) add.strokes = pad.strokes;
  const std::string id = add.id;
  // When execute fails, the selection and sidebar are left as they were.
  if (!execute(app, document, ctx, add)) return;
  app.input.selected_signature = id;
  app.selected_annotations.clear();
  // This switches to the Signatures tab and scrolls the new row into view on the next draw.
  reveal_in_sidebar(app, SidebarTab::Signatures, id);
}

std::string_view place_button_label(const PdfApp& app) {
  if (app.tool == Tool::Sign) return "Click a page to place signature";
  return has_signature_content(app.signature_pad) ? "Place signature on a page" : "Draw a signature to place";
}

// Lays out from the tab bar's bottom y: a caption, the Type/Draw toggle, the pad box, the place
// button and the placed count. Returns the y where the signature rows begin.
double draw_signature_pad(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx, double y) {
  auto& pad = app.signature_pad;
  auto& text = ctx.text;
  const auto& c = ctx.theme.colors;
  const Rect& sb = app.regions.sidebar;
  const double x0 = sb.x0 + kContentInset, x1 = sb.x1 - kContentInset;
  const bool draw_mode = pad.mode == SignatureMode::Draw;
  auto& hits = app.sidebar.hits;

  text.draw_text(scene, "YOUR SIGNATURE", {x0, y + 12}, 9.5, c.secondary_text);
  const Rect toggle{x0, y + 30, x1, y + 64};
  const std::string_view labels[] = {"Type", "Draw"};
  const auto segs = velyn_ui::widget::ToggleGroup::paint(scene, text, ctx.theme, toggle, labels,
                                                         draw_mode ? 1 : 0, app.pointer);
  // Segment 0 is Type and segment 1 is Draw, which press_sidebar maps back by hit.number.
  for (std::size_t i = 0; i < segs.size(); ++i) hits.push_back({SidebarHitKind::SignatureMode, i, {}, segs[i]});

  const double p = y + kPadTop;
  pad.box = {x0, p, x1, p + (draw_mode ? kPadDrawHeight : kPadTypeHeight)};
  scene.fill_rounded_rect(pad.box, ctx.theme.radius, c.surface);
  // Reset each frame and set only when Clear is drawn, so pad_press never sees a stale Clear rect.
  pad.clear_rect = {};
  if (draw_mode) {
    scene.stroke_rounded_rect(pad.box, ctx.theme.radius, 1.2, c.input_border);
    pad.pad_rect = pad.box.inset(kPadInset, kPadInset);
    const Rect& a = pad.pad_rect;
    // The line width is 6% of the area's height, clamped to 1.4..3. A height of 50 gives 3, and a
    // height of 20 gives 1.4.
    const double width = std::min(std::max(0.06 * a.height(), 1.4), 3.0);
    const auto draw_stroke = [&](const pdf_actions::Stroke& s) {
      for (std::size_t i = 1; i < s.size(); ++i) {
        // Scales normalised points back to window coordinates within the current drawing area.
        scene.line({a.x0 + s[i - 1].x * a.width(), a.y0 + s[i - 1].y * a.height()},
                   {a.x0 + s[i].x * a.width(), a.y0 + s[i].y * a.height()}, width, c.text,
                   velyn_ui::LineCap::Round);
      }
    };
    for (const auto& s : pad.strokes) draw_stroke(s);
    if (pad.current) draw_stroke(*pad.current);
    if (!pad.strokes.empty()) {
      const double w = text.measure("Clear", 11).width;
      const double lx = pad.box.x1 - 14 - w;
      pad.clear_rect = {lx - 6, pad.box.y0 + 4, pad.box.x1 - 6, pad.box.y0 + 22};
      const bool hover = app.pointer && pad.clear_rect.contains(*app.pointer);
      text.draw_text(scene, "Clear", {lx, pad.box.y0 + 7}, 11, hover ? c.accent : c.secondary_text);
      hits.push_back({SidebarHitKind::ClearStrokes, 0, {}, pad.clear_rect});
    } else {
      const std::string_view hint = "Draw your signature here";
      const auto m = text.measure(hint, 12);
      text.draw_text(scene, hint, {pad.box.center().x - m.width / 2, pad.box.center().y - m.height / 2}, 12,
                     c.secondary_text);
    }
  } else {
    // In Type mode the drawing area is emptied, and pad_press also rejects the mode.
    pad.pad_rect = {};
    scene.stroke_rounded_rect(pad.box, ctx.theme.radius, 1, c.border);
    text.draw_text(scene, "SIGNING AS", {pad.box.x0 + 12, p + 9}, 9, c.secondary_text);
    // The field stops 100 short of the box's right edge, leaving room for the 86-wide preview and
    // its 6 inset.
    const Rect field{pad.box.x0 + 8, p + 19, pad.box.x1 - 100, pad.box.y1 - 6};
    auto& editor = app.sidebar.editor;
    if (editor && editor->kind == EditorKind::SignerName) {
      scene.stroke_rounded_rect(field, ctx.theme.radius, 1.5, c.input_border);
      editor->input.draw(scene, text, ctx.theme, field.inset(4, 2), {.size = 13, .placeholder = "Your name", .text_color = std::nullopt, .padding = 0});
    } else if (pad.signer.empty()) {
      text.draw_text(scene, "Your name", {field.x0 + 4, field.y0 + 4}, 13, c.secondary_text);
    } else {
      text.draw_text(scene, pad.signer, {field.x0 + 4, field.y0 + 4}, 13, c.text);
    }
    hits.push_back({SidebarHitKind::SignerName, 0, {}, field});
    const Rect preview{pad.box.x1 - kPreviewWidth - kPreviewInset, pad.box.y0 + kPreviewInset,
                       pad.box.x1 - kPreviewInset, pad.box.y1 - kPreviewInset};
    draw_typed_signature(scene, text, preview, pad.signer);
  }

  // The button's top depends on the mode, with the same 110 / 72 that list_top adds for this tab.
  const double bt = p + (draw_mode ? 110 : 72);
  const Rect button{x0, bt, x1, bt + 38};
  const bool sign = app.tool == Tool::Sign;
  scene.fill_rounded_rect(button, ctx.theme.radius, sign ? c.accent : hover_tint(c));
  const std::string_view label = place_button_label(app);
  const auto m = text.measure(label, 12.5, velyn_ui::kWeightSemibold);
  text.draw_text_weighted(scene, label, {button.center().x - m.width / 2, button.center().y - m.height / 2}, 12.5,
                          velyn_ui::kWeightSemibold, sign ? on_accent(c) : c.text);
  hits.push_back({SidebarHitKind::PlaceSignature, 0, {}, button});

  text.draw_text(scene, fmt::format("PLACED  ·  {}", app.review.signatures.size()), {x0, bt + 54}, 9.5,
                 c.secondary_text);
  // The count line sits at bt + 54, and 40 more below it gives the list's top.
  return bt + 54 + 20 + 20;
}

}  // namespace pdf_app
