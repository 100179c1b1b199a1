/*
 * Routes each window event through the viewer's layers in a fixed order and turns keys, wheel,
 * presses, moves and releases into commands, review actions and gestures. route_event offers the
 * event first to what lies on top: blocked input, file drops, the wait for a record, the link
 * prompt, the context menu, keyboard focus, the password prompt, the restore banner, the page jump
 * and the sidebar editor. Only after those do the canvas handlers see it. Pointer gestures live in
 * app.input between events: a press starts one, each move updates it and the release finishes it,
 * so handle_move and handle_release test them in matching orders. Keys and presses that nothing
 * takes fall through to the file operations.
 */
#include "app_events/event_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "actions/action_ids.h"
#include "app/file_operations.h"
#include "app/keyboard_focus.h"
#include "app/page_jump.h"
#include "app/password_prompt.h"
#include "app/executor.h"
#include "app/pdf_app.h"
#include "source/source_worker.h"
#include "app/search_run.h"
#include "app/ui/empty_screen.h"
#include "app/ui/link_prompt.h"
#include "app/ui/restore_banner.h"
#include "app/file_review_flow.h"
#include "app/ui/review_sidebar.h"
#include "app/ui/signature_pad.h"
#include "app/ui/toolbar.h"
#include "app/markup_geometry.h"
#include "app_events/chrome_input.h"
#include "app_events/markup_input.h"
#include "velyn_ui/log.h"
#include "velyn_ui/widget/clipboard.h"

namespace pdf_app {

using velyn_ui::Handled;
using velyn_ui::Point;
namespace source = pdf::source;
namespace pa = pdf_actions;

// The selection's ends may lie in either order, so min and max put them in order. The result is
// true whenever there was text, even if the clipboard refused it, so Ctrl+C is consumed in both
// cases.
bool copy_selection(PdfApp& app) {
  const auto& sel = app.input.selection;
  if (!sel) return false;
  const auto it = app.page_texts.find(sel->page);
  if (it == app.page_texts.end() || !it->second) return false;
  const std::string text =
      selection_text(*it->second, std::min(sel->start, sel->end), std::max(sel->start, sel->end));
  if (text.empty()) return false;
  // A clipboard that refuses text leaves the status as it was.
  if (!velyn_ui::text_selection::clipboard_copy(text)) return true;
  // The count is of characters, not bytes, for the message.
  const std::size_t n = count_characters(text);
  app.status = fmt::format("Copied {} character{}", n, n == 1 ? "" : "s");
  app.redraw_requested = true;
  return true;
}

// The deleted item's selection is dropped as well, so no selected id refers to something removed.
void delete_menu_target(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx,
                        const MenuTarget& target) {
  if (target.kind == MenuTarget::Kind::Signature) {
    execute(app, document, ctx, pa::PdfViewerAction::DeleteSignature{target.id});
    if (app.input.selected_signature == target.id) app.input.selected_signature.reset();
  } else {
    execute(app, document, ctx, pa::PdfViewerAction::DeleteAnnotation{target.id});
    std::erase(app.selected_annotations, target.id);
  }
  app.redraw_requested = true;
}

// Annotations take precedence over a selected signature.
void delete_selection(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  if (!app.selected_annotations.empty()) {
    // The id is copied before the selection is cleared, since clearing would destroy the string
    // front() refers to.
    const std::string id = app.selected_annotations.front();
    app.selected_annotations.clear();
    execute(app, document, ctx, pa::PdfViewerAction::DeleteAnnotation{id});
  } else if (app.input.selected_signature) {
    // std::exchange empties the selection while taking the id, so the signature is deselected
    // before it is deleted.
    const std::string id = *std::exchange(app.input.selected_signature, std::nullopt);
    execute(app, document, ctx, pa::PdfViewerAction::DeleteSignature{id});
  }
}

namespace {

using pa::PdfViewerAction;

Point page_point(const PdfApp::PageHit& hit) { return {hit.x, hit.y}; }

// ---- keys --------------------------------------------------------------------

Handled handle_key(PdfApp& app, const velyn_ui::KeyPress& key, docstore::Document& document,
                   velyn_ui::FrameContext& ctx) {
  using velyn_ui::Key;
  // shift_held is refreshed on every key so that later presses see the current Shift state.
  const bool ctrl = key.modifiers & velyn_ui::kModCtrl;
  app.input.shift_held = key.modifiers & velyn_ui::kModShift;
  // Non-character keys give 0, which matches no character case below.
  const char32_t c = key.key == Key::Character ? key.character : 0;
  using Op = pa::PdfOperation;
  const auto run = [&app](Command command) {
    execute(app, command);
    return Handled::Yes;
  };
  // Zoom keys work with and without Ctrl: +/= in, -/_/− out, 0 resets.
  const auto zoom_key = [&](char32_t ch) -> std::optional<Command> {
    if (ch == U'+' || ch == U'=') return Op::ZoomIn{};
    if (ch == U'-' || ch == U'_' || ch == U'\u2212') return Op::ZoomOut{};
    if (ch == U'0') return command::ResetZoom{};
    return std::nullopt;
  };
  // Alt+Left and Alt+Right: back and forward through the places visited.
  if ((key.modifiers & velyn_ui::kModAlt) && !ctrl && (key.key == Key::Left || key.key == Key::Right)) {
    return run(key.key == Key::Left ? Command{command::GoBack{}} : Command{command::GoForward{}});
  }
  if (ctrl) {
    // Ctrl zoom keys are tested before Ctrl+Z and Ctrl+Y, so Ctrl with +, -, 0 or = always zooms.
    if (auto zoom = zoom_key(c)) return run(*zoom);
    if (c == U'z' || c == U'y') {
      // Inside a text field the keys are the field's: the review is never
      // undone from a search, a comment, a reply or a page number being typed.
      if (app.text_input_focused() || !app.document_loaded) return Handled::Yes;
      // Ctrl+Shift+Z redoes, as Ctrl+Y does.
      const bool redo = c == U'y' || (key.modifiers & velyn_ui::kModShift);
      execute(app, document, ctx, redo ? pa::HistoryStep::Redo : pa::HistoryStep::Undo);
      return Handled::Yes;
    }
    switch (c) {
      case U'f': return run(Op::OpenSearch{});
      case U'c': return copy_selection(app) ? Handled::Yes : Handled::No;
      // Ctrl+Q asks to close as the window's close button would, and the key is consumed either
      // way.
      case U'q': app.request_close(ctx.now); return Handled::Yes;
      case U'g': return run(command::OpenPageJump{});
      default: return Handled::No;  // Ctrl+O and Ctrl+S belong to the file operations
    }
  }
  // Character keys break out to the character switch below, and named keys act here.
  switch (key.key) {
    case Key::Character: break;
    case Key::Space: return run(Op::NextPage{});
    case Key::Down: app.pan_by(0, kArrowStep); return Handled::Yes;
    case Key::Up: app.pan_by(0, -kArrowStep); return Handled::Yes;
    case Key::Right: app.pan_by(kArrowStep, 0); return Handled::Yes;
    case Key::Left: app.pan_by(-kArrowStep, 0); return Handled::Yes;
    case Key::PageDown:
    case Key::PageUp: {
      // A page step is 90% of the canvas height, never less than an arrow step: for a 600-pixel
      // canvas that is 540 pixels.
      const double step = std::max(0.9 * app.regions.canvas.height(), kArrowStep);
      app.pan_by(0, key.key == Key::PageDown ? step : -step);
      return Handled::Yes;
    }
    case Key::Home: return run(command::GoToFirstPage{});
    case Key::End: return run(command::GoToLastPage{});
    case Key::Delete:
    case Key::Backspace: delete_selection(app, document, ctx); return Handled::Yes;
    // Escape drops the text selection, the context menu and its target, the rail's state, any
    // interaction mode and the status message, all at once.
    case Key::Escape:
      clear_canvas_selection(app);
      app.input.menu.close();
      app.input.menu_target.reset();
      app.rail.on_escape();
      set_interaction_mode(app, InteractionMode::Idle);
      app.status.reset();
      return Handled::Yes;
    default: return Handled::No;
  }
  // The zoom keys also work without Ctrl, before the tool and page keys.
  if (auto zoom = zoom_key(c)) return run(*zoom);
  switch (c) {
    case U'1': return run(command::SetTool{Tool::Select});
    case U'2': return run(command::SetTool{Tool::Highlight});
    case U'3': return run(command::SetTool{Tool::Draw});
    case U'4': return run(command::SetTool{Tool::Note});
    case U'5': return run(command::SetTool{Tool::Sign});
    case U'w':
    case U'W': return run(Op::FitWidth{});
    case U'b':
    case U'B': return run(Op::ToggleSidebar{});
    case U'[': return run(Op::PreviousPage{});
    case U']': return run(Op::NextPage{});
    default: return Handled::No;
  }
}

// ---- wheel -------------------------------------------------------------------

Handled handle_wheel(PdfApp& app, const velyn_ui::Wheel& wheel) {
  const bool lines = wheel.unit == velyn_ui::WheelUnit::Lines;
  // Pixel deltas arrive in logical pixels already: the backend divides by the scale.
  const double dx = lines ? wheel.dx * kWheelLine : wheel.dx;
  const double dy = lines ? wheel.dy * kWheelLine : wheel.dy;
  const bool ctrl = wheel.modifiers & velyn_ui::kModCtrl;
  const bool shift = wheel.modifiers & velyn_ui::kModShift;
  velyn_ui::log::debug("pdf MouseWheel kind={} dx={} dy={} ctrl={} shift={}", lines ? "line" : "pixel", dx, dy, ctrl,
                       shift);
  // The sidebar scrolls even without a document, so it is checked before the document test.
  if (app.panels.sidebar_open && app.regions.sidebar.contains(wheel.at)) {
    scroll_sidebar(app, dy);
    return Handled::Yes;
  }
  if (!app.document_loaded) return Handled::No;
  if (ctrl) {
    // The factor is 1 + dy/240 for positive dy and 1/(1 − dy/240) for negative dy, so opposite
    // deltas give reciprocal factors: dy 120 gives 1.5 and dy −120 gives 1/1.5 ≈ 0.667.
    if (dy != 0) app.zoom_at(dy > 0 ? 1 + dy / 240 : 1 / (1 - dy / 240), wheel.at);
    return Handled::Yes;
  }
  // Shift turns a vertical wheel into a horizontal pan only when the zoomed content is more than a
  // pixel wider than the canvas. Otherwise Shift makes no difference.
  const double wider = app.viewport.content_size().width * app.viewport.zoom() - app.regions.canvas.width();
  if (shift && wider > 1) {
    app.pan_by(-dy, 0);
  } else {
    // The wheel's deltas are negated, so scrolling down moves the view down the pages.
    app.pan_by(-dx, -dy);
  }
  return Handled::Yes;
}

// ---- pointer -----------------------------------------------------------------

void update_text_selection(PdfApp& app, Point screen) {
  // Requires a selection to exist. The selection does not change until the page's text layer is
  // present and a character is under the pointer.
  auto& sel = *app.input.selection;
  const auto* layer = layer_of(app, sel.page);
  if (!layer) return;
  const auto c = app.viewport.screen_to_content(screen);
  // Content y becomes page-local by subtracting (page − 1)·(page_height + kPageGap). For page 3
  // with height 800 and a gap of 16, 1632 is subtracted.
  const Point p{c.x, c.y - double(sel.page - 1) * (app.page_height + kPageGap)};
  const auto hit = char_at(*layer, p, true);
  if (!hit) return;
  std::uint64_t first = *hit, end = *hit + 1;
  if (sel.granularity == Granularity::Word) std::tie(first, end) = word_range(*layer, *hit);
  if (sel.granularity == Granularity::Line) std::tie(first, end) = line_range(*layer, *hit);
  // A character selection runs from the anchor to the character hit. Word and line selections
  // cover the union of the anchor's range and the hit's range, with an inclusive end, hence end −
  // 1.
  if (sel.granularity == Granularity::Character) {
    sel.start = sel.anchor_first;
    sel.end = *hit;
  } else {
    sel.start = std::min(sel.anchor_first, first);
    sel.end = std::max(sel.anchor_end, end) - 1;
  }
}

Handled handle_move(PdfApp& app, const velyn_ui::PointerMove& move, docstore::Document& document,
                    velyn_ui::FrameContext& ctx) {
  app.pointer = move.at;
  app.input.shift_held = move.modifiers & velyn_ui::kModShift;
  app.redraw_requested = true;
  handle_search_event(app, velyn_ui::Event(move), ctx.now);
  auto& in = app.input;
  // A press on a link that moves on is a drag: it selects, it does not follow.
  if (in.link_press && std::hypot(move.at.x - in.link_press->at.x, move.at.y - in.link_press->at.y) > kPanSlop) {
    in.link_press.reset();
  }
  // Gestures are tried in a fixed order: the signature pad, the sidebar editor's drag, a note
  // move, the rail, the scrollbar, a region copy, a text selection, a pan and then a markup drag.
  if (pad_move(app, move.at)) return Handled::Yes;
  if (app.sidebar.editor && app.sidebar.editor->input.dragging()) {
    app.sidebar.editor->input.handle_event(velyn_ui::Event(move), ctx.now);
    return Handled::Yes;
  }
  if (in.marker.active()) {
    // A note being dragged has its anchor updated in place on every move. The review action is
    // issued only on release, with SetAnnotationPosition.
    const auto c = app.viewport.screen_to_content(move.at);
    for (auto& a : app.review.annotations) {
      if (a.id != in.marker.id()) continue;
      const Point p{c.x, c.y - double(a.page - 1) * (app.page_height + kPageGap)};
      if (const auto anchor = in.marker.update(p)) {
        if (auto* n = std::get_if<pa::AnnoGeom::Note>(&a.geom.value)) *n = {anchor->x, anchor->y};
      }
    }
    return Handled::Yes;
  }
  if (app.rail_resizing || app.rail.gesture_active()) {
    rail_event(app, velyn_ui::Event(move), document, ctx);
    return Handled::Yes;
  }
  if (in.scrollbar) {
    const bool vertical = in.scrollbar->axis == velyn_ui::ScrollAxis::Vertical;
    // The thumb is moved by the pointer's offset from the press, applied to the scroll as it was
    // at the press.
    app.viewport.drag_thumb(in.scrollbar->axis, in.scrollbar->scroll_at_press,
                            (vertical ? move.at.y : move.at.x) - in.scrollbar->press);
    app.update_current_page();
    return Handled::Yes;
  }
  if (in.region.active) {
    const auto c = app.viewport.screen_to_content(move.at);
    in.region.moving = {c.x, c.y - double(in.region.page - 1) * (app.page_height + kPageGap)};
    return Handled::Yes;
  }
  if (in.mode == InteractionMode::Selecting && in.selection) {
    update_text_selection(app, move.at);
    return Handled::Yes;
  }
  if (in.pan.phase != PanGesture::Phase::None) {
    const double dx = move.at.x - in.pan.press.x, dy = move.at.y - in.pan.press.y;
    // A press becomes a pan only once the pointer moves beyond kPanSlop, so small jitter still
    // counts as a click on release.
    if (in.pan.phase == PanGesture::Phase::Pressed && std::hypot(dx, dy) > kPanSlop) {
      in.pan.phase = PanGesture::Phase::Panning;
    }
    if (in.pan.phase == PanGesture::Phase::Panning) {
      // The scroll is the scroll at the press minus the pointer's offset, so the content follows
      // the pointer. It is then clamped to the content.
      app.viewport.set_scroll({in.pan.scroll_at_press.x - dx, in.pan.scroll_at_press.y - dy});
      app.viewport.clamp_scroll();
      app.update_current_page();
    }
    return Handled::Yes;
  }
  if (in.markup) {
    const auto c = app.viewport.screen_to_content(move.at);
    const Point p{c.x, c.y - double(in.markup->page - 1) * (app.page_height + kPageGap)};
    in.markup->moving = p;
    // Only Draw collects ink points. Highlight keeps just the moving end.
    if (in.markup->kind == Tool::Draw) append_ink_point(in.markup->points, p);
    return Handled::Yes;
  }
  // With no gesture running, the move goes to the rail for hover only.
  rail_event(app, velyn_ui::Event(move), document, ctx);  // hover
  return Handled::Yes;
}

void start_text_selection(PdfApp& app, const PdfApp::PageHit& hit, const velyn_ui::PointerPress& press,
                          double now, bool& started) {
  // With no text layer yet, the layer is requested and nothing starts. The caller then falls back
  // to a pan, and a later press can select once the layer has arrived.
  const auto* layer = layer_of(app, hit.page);
  if (!layer) {
    app.request_text(hit.page - 1);
    return;
  }
  const auto c = char_on_line(*layer, page_point(hit));
  if (!c) return;
  // The click count, whether double or triple, chooses word or line granularity. A single press
  // selects by character.
  const auto kind = app.input.clicks.press(press.at, now, press.clicks);
  TextSelection sel;
  sel.page = hit.page;
  std::uint64_t first = *c, end = *c + 1;
  if (kind == velyn_ui::widget::PressKind::Double) {
    sel.granularity = Granularity::Word;
    std::tie(first, end) = word_range(*layer, *c);
  } else if (kind == velyn_ui::widget::PressKind::Triple) {
    sel.granularity = Granularity::Line;
    std::tie(first, end) = line_range(*layer, *c);
  }
  sel.anchor_first = first;
  sel.anchor_end = end;
  sel.start = first;
  // A character selection starts empty (start equals end). handle_release relies on this to tell a
  // plain click from a drag.
  sel.end = sel.granularity == Granularity::Character ? first : end - 1;
  app.input.selection = sel;
  set_interaction_mode(app, InteractionMode::Selecting);
  started = true;
}

void press_canvas(PdfApp& app, const velyn_ui::PointerPress& press, docstore::Document& document,
                  velyn_ui::FrameContext& ctx) {
  auto& in = app.input;
  // While panels float over the canvas, a press on it only hides them.
  if (app.regions.panels_overlay && (app.panels.thumbnails_open || app.panels.sidebar_open)) {
    execute(app, command::HidePanels{});
    return;
  }
  const auto press_pan = [&] {
    in.pan = {PanGesture::Phase::Pressed, press.at, app.viewport.scroll()};
  };
  const auto hit = app.hit_test(press.at);
  // A press off the pages pans with the Select tool and clears the selection with any other tool.
  if (!hit) {
    set_interaction_mode(app, InteractionMode::Idle);
    if (app.tool == Tool::Select) {
      press_pan();
    } else {
      clear_canvas_selection(app);
    }
    return;
  }
  const Point p = page_point(*hit);
  switch (app.tool) {
    case Tool::Select: {
      // A note under the press starts a move of the note and takes precedence over links and text.
      if (const auto* note = note_at(app.review, hit->page, p)) {
        const auto& n = std::get<pa::AnnoGeom::Note>(note->geom.value);
        in.marker.begin(note->id, {n.x, n.y}, p);
        select_annotation(app, note->id);
        return;
      }
      // Shift on a raster document starts a rectangular region for copying instead of a text
      // selection.
      if (in.shift_held && app.doc && app.doc->raster_document) {
        in.region = {true, hit->page, p, p};
        return;
      }
      // A link acts on release, if the press stays a click; a drag from it
      // selects text like a drag from anywhere else. A signature placed over
      // a link is what a click there is for.
      if (const auto* link = app.link_at(press.at); link && !signature_at(app.review, hit->page, p)) {
        // The link press is recorded, but the text selection below still starts, so the release or
        // a drag decides which of the two happens.
        in.link_press = LinkPress{*link, press.at};
      }
      bool started = false;
      start_text_selection(app, *hit, press, ctx.now, started);
      if (started) return;
      set_interaction_mode(app, InteractionMode::Idle);
      press_pan();
      return;
    }
    case Tool::Highlight:
    case Tool::Draw:
      // A markup drag starts with the press point as its only ink point.
      in.markup = MarkupDrag{app.tool, hit->page, {{p.x, p.y}}, p, p};
      return;
    case Tool::Note: create_note(app, document, ctx, hit->page, p); return;
    case Tool::Sign: place_signature(app, document, ctx, hit->page, p.x, p.y); return;
  }
}

// Runs on a release that never became a pan. An annotation takes precedence over a signature at
// the same point.
void click_canvas(PdfApp& app, Point screen) {
  const auto hit = app.hit_test(screen);
  if (!hit) {
    clear_canvas_selection(app);
    return;
  }
  const Point p = page_point(*hit);
  if (const auto* a = annotation_at(app.review, hit->page, p)) {
    select_annotation(app, a->id);
    reveal_annotation(app, a->id);
  } else if (const auto* s = signature_at(app.review, hit->page, p)) {
    app.selected_annotations.clear();
    app.input.selected_signature = s->id;
    reveal_in_sidebar(app, SidebarTab::Signatures, s->id);
  } else {
    clear_canvas_selection(app);
  }
}

Handled handle_release(PdfApp& app, const velyn_ui::PointerRelease& release, docstore::Document& document,
                       velyn_ui::FrameContext& ctx) {
  // Gestures are finished in the order that handle_move continues them, so each release ends the
  // gesture its press began.
  auto& in = app.input;
  if (pad_release(app)) return Handled::Yes;
  if (app.sidebar.editor && app.sidebar.editor->input.dragging()) {
    app.sidebar.editor->input.handle_event(velyn_ui::Event(release), ctx.now);
    return Handled::Yes;
  }
  if (in.marker.active()) {
    if (auto done = in.marker.finish()) {
      // A note that moved is saved with SetAnnotationPosition, and a note that was only clicked is
      // revealed in the sidebar.
      if (done->moved) {
        execute(app, document, ctx, PdfViewerAction::SetAnnotationPosition{done->id, done->anchor.x, done->anchor.y});
      } else {
        reveal_annotation(app, done->id);
      }
    }
    return Handled::Yes;
  }
  if (in.scrollbar) {
    in.scrollbar.reset();
    return Handled::Yes;
  }
  if (in.region.active) {
    // The region is copied on release and then cleared.
    copy_region(app);
    in.region.active = false;
    return Handled::Yes;
  }
  if (app.rail_resizing || app.rail.gesture_active()) {
    rail_event(app, velyn_ui::Event(release), document, ctx);
    return Handled::Yes;
  }
  if (in.link_press) {
    // Reached only when the pointer stayed within kPanSlop. The text selection and pan started by
    // the same press are dropped, so following the link leaves neither behind.
    const pdf::source::PageLink link = std::move(in.link_press->link);
    in.link_press.reset();
    if (in.mode == InteractionMode::Selecting) set_interaction_mode(app, InteractionMode::Idle);
    in.pan.phase = PanGesture::Phase::None;
    execute(app, command::FollowLink{link});
    return Handled::Yes;
  }
  if (in.mode == InteractionMode::Selecting) {
    // The selection counts as dragged when its character range is not empty or when it was made by
    // word or line. A plain click returns to Idle.
    const bool dragged = in.selection && (in.selection->start != in.selection->end ||
                                          in.selection->granularity != Granularity::Character);
    set_interaction_mode(app, dragged ? InteractionMode::SelectionShown : InteractionMode::Idle);
    return Handled::Yes;
  }
  if (in.pan.phase != PanGesture::Phase::None) {
    // A pan that never passed the slop was a click, so the page content under it is selected or
    // cleared.
    const bool click = in.pan.phase == PanGesture::Phase::Pressed;
    in.pan.phase = PanGesture::Phase::None;
    if (click) click_canvas(app, release.at);
    return Handled::Yes;
  }
  if (in.markup) {
    // A markup drag is committed to the review on release.
    commit_markup(app, document, ctx);
    return Handled::Yes;
  }
  return Handled::No;
}

// The selection HUD: copy, a swatch (highlights of the selection), comment.
bool press_hud(PdfApp& app, Point at, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  auto& in = app.input;
  // Only a shown selection has a HUD. A press inside its frame is taken even when it misses every
  // button.
  if (in.mode != InteractionMode::SelectionShown || !in.selection || !in.hud.frame.contains(at)) return false;
  const auto hit = velyn_ui::widget::SelectionHud::hit(in.hud, at);
  if (!hit) return true;
  const auto* layer = layer_of(app, in.selection->page);
  using Kind = velyn_ui::widget::SelectionHudHit::Kind;
  if (hit->kind == Kind::Copy) {
    copy_selection(app);
  } else if (hit->kind == Kind::Swatch && layer) {
    const auto s = std::min(in.selection->start, in.selection->end), e = std::max(in.selection->start, in.selection->end);
    // The swatch index is clamped to 4, keeping it within the swatches the cast allows.
    const auto swatch = static_cast<pa::Swatch>(std::min<std::size_t>(hit->swatch, 4));
    app.swatch = swatch;
    add_highlights(app, document, ctx, in.selection->page, selection_rects(*layer, s, e), swatch);
    set_interaction_mode(app, InteractionMode::Idle);
  } else if (hit->kind == Kind::Comment && layer) {
    const auto s = std::min(in.selection->start, in.selection->end), e = std::max(in.selection->start, in.selection->end);
    const auto rects = selection_rects(*layer, s, e);
    const std::uint64_t page = in.selection->page;
    set_interaction_mode(app, InteractionMode::Idle);
    // The note is placed at the top-left of the selection's first rect. A selection with no rects
    // creates no note.
    if (!rects.empty()) create_note(app, document, ctx, page, {rects.front().x, rects.front().y});
  }
  return true;
}

// A signature takes precedence over an annotation here, unlike click_canvas. With neither under
// the pointer, any open menu and its target are dropped.
void secondary_press(PdfApp& app, Point at, velyn_ui::FrameContext& ctx) {
  auto& in = app.input;
  const auto hit = app.hit_test(at);
  std::optional<MenuTarget> target;
  if (hit && app.regions.canvas.contains(at)) {
    const Point p = page_point(*hit);
    if (const auto* s = signature_at(app.review, hit->page, p)) {
      target = MenuTarget{MenuTarget::Kind::Signature, s->id};
    } else if (const auto* a = annotation_at(app.review, hit->page, p)) {
      target = MenuTarget{MenuTarget::Kind::Annotation, a->id};
    }
  }
  if (!target) {
    in.menu.close();
    in.menu_target.reset();
    return;
  }
  in.menu.clear();
  // The menu holds a single item, so route_event treats any choice as Delete.
  in.menu.push("Delete");
  // The menu opens at the pointer and is kept inside the window.
  in.menu.open_at_clamped(at, app.window, ctx.text);
  in.menu_target = std::move(target);
}

Handled handle_press(PdfApp& app, const velyn_ui::PointerPress& press, docstore::Document& document,
                     velyn_ui::FrameContext& ctx) {
  app.input.shift_held = press.modifiers & velyn_ui::kModShift;
  // A right press goes to the rail first, then to the canvas's menu, and is always taken.
  if (press.button == velyn_ui::PointerButton::Secondary) {
    if (rail_event(app, velyn_ui::Event(press), document, ctx) == Handled::Yes) return Handled::Yes;
    if (app.document_loaded) secondary_press(app, press.at, ctx);
    return Handled::Yes;
  }
  if (press.button != velyn_ui::PointerButton::Primary) return Handled::No;
  // Each primary press forgets an earlier link press, so only this press can follow a link on
  // release.
  app.input.link_press.reset();
  const Point at = press.at;
  // A press outside the sidebar takes the focus from its editor, which
  // commits it (the sidebar decides for presses inside it).
  const bool in_sidebar = app.panels.sidebar_open && app.regions.sidebar.contains(at);
  if (app.sidebar.editor && !in_sidebar) commit_editor(app, document, ctx);
  // After the search bar, presses are tried against the toolbar, the bubble, the rail, the
  // sidebar, the empty screen, the selection HUD, the scrollbars and finally the canvas.
  if (handle_search_event(app, velyn_ui::Event(press), ctx.now) == Handled::Yes) return Handled::Yes;
  if (const auto handled = press_toolbar(app, at, document, ctx)) return *handled;
  if (press_bubble(app, at, ctx.now)) return Handled::Yes;
  if (rail_event(app, velyn_ui::Event(press), document, ctx) == Handled::Yes) return Handled::Yes;
  if (in_sidebar) {
    app.search.field.set_focused(false);
    // Inside the sidebar the search field loses focus, and the signature pad gets the press before
    // the rest of the sidebar.
    if (!pad_press(app, at)) press_sidebar(app, document, ctx, at);
    return Handled::Yes;
  }
  if (!app.document_loaded) {
    // Without a document, only the open button is passed on, by answering No, so route_event hands
    // it to the file operations. Every other press is consumed.
    if (!app.pending_open && !app.password_prompt && open_button_rect(app.regions.canvas).contains(at)) {
      return Handled::No;  // file operations
    }
    return Handled::Yes;
  }
  if (press_hud(app, at, document, ctx)) return Handled::Yes;
  if (press_scrollbar(app, at)) return Handled::Yes;
  if (app.regions.canvas.contains(at)) press_canvas(app, press, document, ctx);
  app.redraw_requested = true;
  return Handled::Yes;
}

// Tab and Shift+Tab move the focus ring; Enter and Space act on the focused
// control as a click on it would; Escape drops the ring.
Handled keyboard_focus_key(PdfApp& app, const velyn_ui::KeyPress& key, docstore::Document& document,
                           velyn_ui::FrameContext& ctx) {
  using velyn_ui::Key;
  // Tab with Ctrl or Alt is not handled here. A plain Tab commits any editor and closes the page
  // jump before moving the ring.
  if (key.key == Key::Tab && !(key.modifiers & (velyn_ui::kModCtrl | velyn_ui::kModAlt))) {
    if (app.sidebar.editor) commit_editor(app, document, ctx);  // the focus leaves it
    close_page_jump(app);
    move_keyboard_focus(app, (key.modifiers & velyn_ui::kModShift) ? -1 : 1);
    return Handled::Yes;
  }
  // Keys pass through when no control has the ring or a text field has focus.
  if (!app.keyboard_focus || app.text_input_focused()) return Handled::No;
  if (key.key == Key::Escape) {
    app.keyboard_focus.reset();
    app.redraw_requested = true;
    return Handled::Yes;
  }
  if (key.key != Key::Enter && key.key != Key::Space) return Handled::No;
  const auto target = focused_control(app);
  if (!target) return Handled::No;
  // The name is kept because routing the press clears keyboard_focus.
  const std::string name = target->name;
  const Point at = target->rect.center();
  // A press and a release at the control's centre go through the full router, so the control acts
  // exactly as it would on a click.
  route_event(app, velyn_ui::PointerPress{at}, document, ctx);
  route_event(app, velyn_ui::PointerRelease{at}, document, ctx);
  // The click was the keyboard's: the ring stays on its control if it is still there.
  app.keyboard_focus = name;
  app.redraw_requested = true;
  return Handled::Yes;
}

// The review banner's buttons. A press elsewhere on its bar does nothing:
// the page under it is not reached through the banner.
Handled restore_banner_press(PdfApp& app, const velyn_ui::PointerPress& press, docstore::Document& document,
                             velyn_ui::FrameContext& ctx) {
  if (!restore_banner_shown(app)) return Handled::No;
  const RestoreBannerLayout l = restore_banner_layout(app.regions.canvas);
  if (!l.bar.contains(press.at)) return Handled::No;
  // Only a primary press acts, but any press on the bar is consumed.
  if (press.button == velyn_ui::PointerButton::Primary) {
    if (l.restore.contains(press.at)) {
      restore_carried_review(app, document, ctx);
    } else if (l.dismiss.contains(press.at)) {
      dismiss_carried_review(app);
    }
  }
  app.redraw_requested = true;
  return Handled::Yes;
}

// While a link's question is up it takes all input: its buttons, Enter
// (open), Escape (cancel); a press outside the card cancels it.
Handled link_prompt_event(PdfApp& app, const velyn_ui::Event& event) {
  // Pointer moves are tracked so the prompt's buttons can show hover.
  if (const auto* move = std::get_if<velyn_ui::PointerMove>(&event)) {
    app.pointer = move->at;
    app.redraw_requested = true;
    return Handled::Yes;
  }
  const LinkPromptLayout l = link_prompt_layout(app.regions.canvas);
  if (const auto* press = std::get_if<velyn_ui::PointerPress>(&event)) {
    if (l.open.contains(press->at)) {
      execute(app, command::OpenPromptedLink{});
    } else if (l.cancel.contains(press->at) || !l.card.contains(press->at)) {
      execute(app, command::DismissLinkPrompt{});
    }
    return Handled::Yes;
  }
  if (const auto* key = std::get_if<velyn_ui::KeyPress>(&event)) {
    if (key->key == velyn_ui::Key::Enter) execute(app, command::OpenPromptedLink{});
    if (key->key == velyn_ui::Key::Escape) execute(app, command::DismissLinkPrompt{});
    return Handled::Yes;
  }
  // A close request is not consumed, so the window can still close; every other event is
  // swallowed.
  return std::holds_alternative<velyn_ui::CloseRequest>(event) ? Handled::No : Handled::Yes;
}

}  // namespace

Handled route_event(PdfApp& app, const velyn_ui::Event& event, docstore::Document& document,
                    velyn_ui::FrameContext& ctx) {
  // While input is blocked, every event is refused, pointer leaves included.
  if (app.input.input_blocked) return Handled::No;
  if (std::holds_alternative<velyn_ui::PointerLeave>(event)) {
    // Leaving the window clears the pointer, so hover effects in draw stop.
    app.pointer.reset();
    app.redraw_requested = true;
    return Handled::Yes;
  }
  if (const auto* drop = std::get_if<velyn_ui::FilesDropped>(&event)) {
    // Drops are refused while waiting for a record or while the context menu is open.
    if (app.waiting_for_record || app.input.menu.is_open()) return Handled::No;
    return files_dropped(app, *drop);
  }
  // While waiting for a record, only the pointer's position is tracked.
  if (app.waiting_for_record) {
    if (const auto* move = std::get_if<velyn_ui::PointerMove>(&event)) {
      app.pointer = move->at;
      app.redraw_requested = true;
      return Handled::Yes;
    }
    return Handled::No;
  }
  if (app.link_prompt) return link_prompt_event(app, event);
  auto& in = app.input;
  if (in.menu.is_open()) {
    const auto r = in.menu.handle_event(event);
    // A chosen item deletes the menu's target, since Delete is the only item.
    if (r.chosen) {
      if (in.menu_target) delete_menu_target(app, document, ctx, *std::exchange(in.menu_target, std::nullopt));
      in.menu.close();
      app.redraw_requested = true;
      return Handled::Yes;
    }
    if (in.menu.is_open()) {
      if (const auto* move = std::get_if<velyn_ui::PointerMove>(&event)) app.pointer = move->at;
      // A press elsewhere closes the menu and is consumed, so it does not also act on the page
      // below.
      if (std::holds_alternative<velyn_ui::PointerPress>(event)) {
        in.menu.close();
        in.menu_target.reset();
      }
      app.redraw_requested = true;
      return Handled::Yes;
    }
    // The menu closed itself while handling the event, so its target goes too. A press that closed
    // it is consumed.
    in.menu_target.reset();
    if (std::holds_alternative<velyn_ui::PointerPress>(event)) return Handled::Yes;
  }
  if (const auto* key = std::get_if<velyn_ui::KeyPress>(&event)) {
    if (keyboard_focus_key(app, *key, document, ctx) == Handled::Yes) return Handled::Yes;
  }
  // The pointer takes over from the keyboard: a press drops the focus ring.
  if (std::holds_alternative<velyn_ui::PointerPress>(event)) app.keyboard_focus.reset();
  if (password_prompt_event(app, event, ctx.now) == Handled::Yes) return Handled::Yes;
  if (const auto* press = std::get_if<velyn_ui::PointerPress>(&event)) {
    if (restore_banner_press(app, *press, document, ctx) == Handled::Yes) return Handled::Yes;
  }
  if (page_jump_event(app, event, ctx.now) == Handled::Yes) return Handled::Yes;
  // An editor whose sidebar was closed cannot be seen: it is dropped as
  // Escape would drop it, instead of taking keys the user cannot see going in.
  if (app.sidebar.editor && !app.panels.sidebar_open) app.sidebar.editor.reset();
  if (editor_event(app, document, ctx, event) == Handled::Yes) return Handled::Yes;
  if (const auto* move = std::get_if<velyn_ui::PointerMove>(&event)) return handle_move(app, *move, document, ctx);
  if (const auto* key = std::get_if<velyn_ui::KeyPress>(&event)) {
    if (handle_search_event(app, event, ctx.now) == Handled::Yes) return Handled::Yes;
    // Escape lets the rail close its menu here, and the key then goes on to handle_key.
    if (key->key == velyn_ui::Key::Escape && app.rail.on_escape()) {
      app.redraw_requested = true;
    }
    Handled h = handle_key(app, *key, document, ctx);
    // Keys handle_key leaves alone, such as Ctrl+O and Ctrl+S, go to the file operations.
    if (h == Handled::No) h = handle_file_event(app, event);  // Ctrl+O, Ctrl+S
    app.redraw_requested = true;
    return h;
  }
  if (std::holds_alternative<velyn_ui::TextCommit>(event) || std::holds_alternative<velyn_ui::TextPreedit>(event)) {
    // Text commits and preedit go to the search field only.
    return handle_search_event(app, event, ctx.now);
  }
  if (const auto* wheel = std::get_if<velyn_ui::Wheel>(&event)) {
    // A wheel over the rail scrolls the rail instead of the pages.
    if (rail_event(app, event, document, ctx) == Handled::Yes) return Handled::Yes;
    return handle_wheel(app, *wheel);
  }
  if (const auto* mag = std::get_if<velyn_ui::Magnify>(&event)) {
    // The toolkit reports the factor relative to the previous event: d = scale − 1.
    const double d = mag->scale - 1;
    // The view zooms by 1 + d at the gesture's point, so a scale of 1.05 zooms in by 5%.
    // Non-finite and zero changes are ignored.
    if (app.document_loaded && std::isfinite(d) && d != 0) app.zoom_at(1 + d, mag->at);
    return Handled::Yes;
  }
  if (const auto* press = std::get_if<velyn_ui::PointerPress>(&event)) {
    // Open, Save and the empty screen's button are the file operations'.
    if (handle_press(app, *press, document, ctx) == Handled::Yes) return Handled::Yes;
    return handle_file_event(app, event);
  }
  if (const auto* release = std::get_if<velyn_ui::PointerRelease>(&event)) {
    // Search always sees the release, whatever handle_release does with it.
    handle_search_event(app, event, ctx.now);
    const Handled h = handle_release(app, *release, document, ctx);
    app.redraw_requested = true;
    return h;
  }
  return Handled::No;
}

}  // namespace pdf_app
