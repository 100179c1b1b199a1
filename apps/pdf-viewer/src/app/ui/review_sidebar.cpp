/*
 * Draws the review sidebar's three tabs and turns presses, keys and scrolls into changes of app
 * state. Each frame draw_review_sidebar clears app.sidebar.hits, paints the tab bar and then the
 * current tab's list, and every clickable area drawn pushes a hit entry. press_sidebar later
 * resolves a press against that list, so hits always describe the last drawn frame. Scroll and any
 * pending reveal live in app.sidebar and are settled inside the draw functions, once the content
 * height is known. The one open editor, if any, lives in app.sidebar.editor and is drawn inside
 * its card. It is committed on Submit or on a press outside it, and dropped on Cancel.
 */
#include "app/ui/review_sidebar.h"

#include <fmt/format.h>

#include <algorithm>

#include "actions/action_ids.h"
#include "app/executor.h"
#include "app/pdf_app.h"
#include "app/ui/chrome_style.h"
#include "app/ui/signature_pad.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"
#include "velyn_ui/widget/avatar.h"
#include "velyn_ui/widget/toggle_group.h"

namespace pdf_app {

using velyn_ui::Point;
using velyn_ui::Rect;
namespace pa = pdf_actions;

namespace {

// The test is strict, so a scale of exactly 1.25 still gets the long labels.
constexpr double kShortLabelsAbove = 1.25;
// Rows are 46 tall on a pitch of 56, which leaves a 10 gap between signature rows.
constexpr double kSignatureRowHeight = 46;
constexpr double kSignatureRowPitch = 56;
// Outline rows are 30 tall on a pitch of 32 (both times the text scale), which leaves a 2 gap.
constexpr double kOutlineRowHeight = 30;
constexpr double kOutlinePitch = 32;
constexpr double kNarrowCard = 240;  // cards narrower than this use the compact chip labels
constexpr double kTabInsetX = 6;  // the segments inside the tab bar
constexpr double kTabInsetY = 4;
constexpr std::size_t kTabCount = 3;

// The text scale multiplies the sidebar's spacings, clamped to 1..2, so a scale of 3 spaces rows
// as 2 does.
double text_scale_of(const velyn_ui::TextRenderer& text) { return std::clamp(text.text_scale(), 1.0, 2.0); }

// Linear search that returns the first match, or nullptr when no comment has the id.
const pa::Comment* find_comment(const PdfApp& app, std::string_view id) {
  for (const auto& c : app.review.comments)
    if (c.id == id) return &c;
  return nullptr;
}

// The list top of the current tab below the tab bar's bottom `y`.
double list_top(const PdfApp& app, double y, double x) {
  // Comments and Contents reserve a band for their header line (34x and 38x). The Signatures tab's
  // list starts below the whole signature pad.
  switch (app.sidebar.tab) {
    case SidebarTab::Comments: return y + 34 * x;
    case SidebarTab::Contents: return y + 38 * x;
    case SidebarTab::Signatures:
      // The 110 / 72 and 54 + 20 + 20 terms repeat what draw_signature_pad adds to its start, so
      // the two must change together or `visible` drifts from the drawn pad.
      return y + 12 + 18 + 44 + (app.signature_pad.mode == SignatureMode::Draw ? 110 : 72) + 54 + 20 + 20;
  }
  // Reached only for a tab value outside the three cases.
  return y;
}

// Applies the scroll limits and a pending reveal of row [top, bottom) (content coordinates).
void reveal_rows(PdfApp& app, const std::vector<std::pair<std::string, std::pair<double, double>>>& rows,
                 double content, double visible) {
  // Each row is an id with a [top, bottom) span in content coordinates. A pending reveal moves
  // scroll as little as possible. With scroll 100 and visible 200, a row at [350, 380] sets scroll
  // to 180, and a row at [40, 70] sets it to 40.
  auto& s = app.sidebar;
  if (s.pending_reveal) {
    for (const auto& [id, span] : rows) {
      if (id != *s.pending_reveal) continue;
      if (span.first < s.scroll) {
        s.scroll = span.first;
      } else if (span.second > s.scroll + visible) {
        s.scroll = span.second - visible;
      }
      // The reveal is cleared only when its row is found. An id absent from this frame's rows
      // stays pending for later frames.
      s.pending_reveal.reset();
      break;
    }
  }
  // The clamp comes after the reveal, so neither can push scroll past the content. With content
  // 300 and visible 500, scroll becomes 0.
  s.scroll = std::clamp(s.scroll, 0.0, std::max(content - visible, 0.0));
}

}  // namespace

std::string threads_header(const std::vector<pa::Comment>& comments) {
  if (comments.empty()) return "No comments yet";
  // Worked example: 5 comments of which 2 are resolved give "5 threads · 3 open".
  const auto open = std::count_if(comments.begin(), comments.end(), [](const auto& c) { return !c.resolved; });
  return fmt::format("{} threads · {} open", comments.size(), open);
}

std::vector<std::string_view> tab_labels(double interface_scale) {
  if (interface_scale > kShortLabelsAbove) return {"Notes", "TOC", "Sign"};
  return {"Comments", "Contents", "Signatures"};
}

Rect tab_bar_rect(const PdfApp& app) {
  const Rect& sb = app.regions.sidebar;
  // The bar starts 1 right of the sidebar to leave the border line drawn in draw_review_sidebar,
  // and its height scales with app.scale.
  return {sb.x0 + 1, sb.y0, sb.x1, sb.y0 + kTabBarHeight * app.scale};
}

std::vector<Rect> tab_rects(const PdfApp& app) {
  // Uses the same inset rect and count that draw_review_sidebar passes to ToggleGroup::paint.
  return velyn_ui::widget::ToggleGroup::segments(tab_bar_rect(app).inset(kTabInsetX, kTabInsetY), kTabCount);
}

void switch_tab(PdfApp& app, SidebarTab tab) {
  // Scroll and any pending reveal reset only on a real change of tab. A redraw is requested either
  // way.
  if (app.sidebar.tab != tab) {
    app.sidebar.tab = tab;
    app.sidebar.scroll = 0;
    app.sidebar.pending_reveal.reset();
  }
  app.redraw_requested = true;
}

void reveal_in_sidebar(PdfApp& app, SidebarTab tab, std::string id) {
  // switch_tab may clear pending_reveal, so the id is set only after it; in the other order a
  // reveal into another tab would be lost.
  switch_tab(app, tab);
  execute(app, command::ShowSidebar{});
  app.sidebar.pending_reveal = std::move(id);
}

void scroll_sidebar(PdfApp& app, double dy) {
  // A positive dy lowers scroll. Only the floor of 0 is applied here; the upper limit comes from
  // reveal_rows on the next draw.
  app.sidebar.scroll = std::max(app.sidebar.scroll - dy, 0.0);
  app.redraw_requested = true;
}

void open_comment_editor(PdfApp& app, EditorKind kind, const std::string& comment_id) {
  // Builds a fresh editor that replaces any open one without committing it. press_sidebar commits
  // first where that matters.
  SidebarEditor editor;
  editor.kind = kind;
  editor.target = comment_id;
  if (kind == EditorKind::SignerName) {
    // Only the signer-name editor is built as single-line. The signer name and a comment body are
    // prefilled; a reply starts empty.
    editor.input = velyn_ui::widget::TextInput(velyn_ui::widget::TextInputMode::SingleLine);
    editor.input.set_text(app.signature_pad.signer);
  } else if (kind == EditorKind::CommentBody) {
    // When the comment no longer exists, the body editor opens empty.
    if (const auto* c = find_comment(app, comment_id)) editor.input.set_text(c->body);
  }
  // The cursor goes to the end of the prefilled text.
  editor.input.set_cursor_pos(editor.input.text().size());
  editor.input.set_focused(true);
  (void)editor.input.take_dirty();
  app.sidebar.editor = std::move(editor);
  app.search.field.set_focused(false);  // one field has the keyboard
  app.redraw_requested = true;
}

void commit_editor(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  if (!app.sidebar.editor) return;
  // The editor is moved out and cleared before any action runs, so the actions below, and anything
  // they reach, see no open editor.
  SidebarEditor editor = std::move(*app.sidebar.editor);
  app.sidebar.editor.reset();
  const std::string text = editor.input.text();
  switch (editor.kind) {
    case EditorKind::SignerName: app.signature_pad.signer = text; break;
    case EditorKind::CommentBody:
      // No action is sent when the body is unchanged or the comment has gone.
      if (const auto* c = find_comment(app, editor.target); c && c->body != text) {
        execute(app, document, ctx, pa::PdfViewerAction::SetCommentBody{editor.target, text});
      }
      break;
    case EditorKind::Reply:
      // An empty reply is dropped. A kept reply gets a fresh uuid and the local author.
      if (!text.empty()) {
        execute(app, document, ctx,
                pa::PdfViewerAction::AddReply{editor.target, pa::new_uuid(), app.local_author, text});
      }
      break;
  }
  app.redraw_requested = true;
}

velyn_ui::Handled editor_event(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx,
                               const velyn_ui::Event& event) {
  using velyn_ui::Handled;
  auto& editor = app.sidebar.editor;
  if (!editor) return Handled::No;
  if (const auto* press = std::get_if<velyn_ui::PointerPress>(&event)) {
    // A press outside the editor is not consumed, which lets press_sidebar commit the editor and
    // act on the hit it landed on.
    if (!editor->input.rect().contains(press->at)) return Handled::No;
    editor->input.handle_event(event, ctx.now);
    app.redraw_requested = true;
    return Handled::Yes;
  }
  // Events other than presses, keys, committed text and preedit text pass through to other
  // handlers.
  if (!std::holds_alternative<velyn_ui::KeyPress>(event) && !std::holds_alternative<velyn_ui::TextCommit>(event) &&
      !std::holds_alternative<velyn_ui::TextPreedit>(event)) {
    return Handled::No;
  }
  const auto r = editor->input.handle_event(event, ctx.now);
  // Submit commits through commit_editor, while Cancel drops the editor and its text unsaved.
  if (r == velyn_ui::widget::TextInputResponse::Submit) commit_editor(app, document, ctx);
  if (r == velyn_ui::widget::TextInputResponse::Cancel) editor.reset();
  app.redraw_requested = true;
  return Handled::Yes;  // every key goes to the open editor
}

void press_sidebar(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx, Point at) {
  const SidebarHit* best = nullptr;
  // The smallest area wins because hits nest. A press on a thread's Resolve chip also lies in its
  // header rect, and the chip is smaller. On equal areas the entry pushed first is kept.
  for (const auto& h : app.sidebar.hits) {
    if (!h.rect.contains(at)) continue;
    if (!best || h.rect.width() * h.rect.height() < best->rect.width() * best->rect.height()) best = &h;
  }
  // An open editor is committed before the press acts, unless the press lands on the signer-name
  // field.
  if (app.sidebar.editor && (!best || best->kind != SidebarHitKind::SignerName)) commit_editor(app, document, ctx);
  if (!best) return;
  const SidebarHit hit = *best;
  const auto* thread = find_comment(app, hit.id);
  switch (hit.kind) {
    // hit.number is the segment index, so the SidebarTab values must follow the label order
    // Comments, Contents, Signatures.
    case SidebarHitKind::Tab: switch_tab(app, static_cast<SidebarTab>(hit.number)); break;
    case SidebarHitKind::GoToPage: execute(app, pa::PdfOperation::GoToPage{hit.number}); break;
    case SidebarHitKind::ThreadHeader:
      // thread is null when the hit's comment has gone, and then the press does nothing.
      if (thread) {
        if (thread->anno) app.selected_annotations = {*thread->anno};
        // Selecting a thread's annotation clears the selected signature. A signature row does the
        // reverse.
        app.input.selected_signature.reset();
        execute(app, pa::PdfOperation::GoToPage{thread->page});
      }
      break;
    case SidebarHitKind::ThreadBody:
      if (thread) {
        if (thread->anno) app.selected_annotations = {*thread->anno};
        open_comment_editor(app, EditorKind::CommentBody, thread->id);
      }
      break;
    case SidebarHitKind::ReplyLink: open_comment_editor(app, EditorKind::Reply, hit.id); break;
    case SidebarHitKind::ResolveChip:
      if (thread) {
        // Flips the thread's resolved state.
        execute(app, document, ctx, pa::PdfViewerAction::SetCommentResolved{thread->id, !thread->resolved});
      }
      break;
    case SidebarHitKind::DeleteThread:
      execute(app, document, ctx, pa::PdfViewerAction::DeleteComment{hit.id});
      break;
    case SidebarHitKind::PlaceSignature: execute(app, command::SetTool{Tool::Sign}); break;
    case SidebarHitKind::SignerName:
      // Pressing the field while its editor is already open leaves the text and cursor as they
      // are.
      if (!app.sidebar.editor || app.sidebar.editor->kind != EditorKind::SignerName) {
        open_comment_editor(app, EditorKind::SignerName, {});
      }
      break;
    case SidebarHitKind::SignatureRow:
      for (const auto& s : app.review.signatures) {
        if (s.id != hit.id) continue;
        app.input.selected_signature = s.id;
        app.selected_annotations.clear();
        execute(app, pa::PdfOperation::GoToPage{s.page});
      }
      break;
    case SidebarHitKind::DeleteSignature:
      execute(app, document, ctx, pa::PdfViewerAction::DeleteSignature{hit.id});
      break;
    case SidebarHitKind::SignatureMode:
      // Segment 1 is "Draw", after the {"Type", "Draw"} labels in draw_signature_pad.
      set_signature_mode(app, hit.number == 1 ? SignatureMode::Draw : SignatureMode::Type);
      break;
    case SidebarHitKind::ClearStrokes: clear_strokes(app); break;
  }
  app.redraw_requested = true;
}

namespace {

// Works in two passes. The first measures every card's height, with the same rules the drawing
// uses, to get each row span and the total content height; reveal_rows then fixes scroll before
// anything is drawn. The second pass draws the cards on screen and pushes their hits.
void draw_comments(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx, double y, double top,
                   double visible) {
  auto& text = ctx.text;
  const auto& c = ctx.theme.colors;
  const Rect& sb = app.regions.sidebar;
  const double x = text_scale_of(text);
  // Cards are the sidebar's width less 14x on each side.
  const double card_w = sb.width() - 28 * x;
  const double cx0 = sb.x0 + 14 * x;
  text.draw_text(scene, threads_header(app.review.comments), {sb.x0 + 12 * x, y + 12 * x}, 11, c.secondary_text);
  std::vector<std::pair<std::string, std::pair<double, double>>> rows;
  double cy = 0;  // content offset below the list top
  struct Card {
    const pa::Comment* comment;
    double offset, height;
  };
  std::vector<Card> cards;
  for (const auto& cm : app.review.comments) {
    // A card whose body is being edited is measured from the editor's live text, so it grows while
    // typing.
    const bool editing_body =
        app.sidebar.editor && app.sidebar.editor->kind == EditorKind::CommentBody && app.sidebar.editor->target == cm.id;
    const std::string& body = editing_body ? app.sidebar.editor->input.text() : cm.body;
    // The height is the 30x author row, then the body (one "Ag" line when it is empty), a 12x gap,
    // and each reply (a 16x author line, its body and 8x). Last comes the reply editor or a 32x "+
    // Reply" band. At x = 1, a one-line body of 15 with no replies gives 30 + 15 + 12 + 32 = 89.
    double h = 24 * x + 6 * x;
    h += body.empty() ? text.measure("Ag", 12).height : text.measure(body, 12, 0, card_w - 16).height;
    h += 12 * x;
    for (const auto& r : cm.replies) h += text.measure(r.body.empty() ? "Ag" : r.body, 11, 0, card_w - 36).height + 16 * x + 8 * x;
    const bool replying =
        app.sidebar.editor && app.sidebar.editor->kind == EditorKind::Reply && app.sidebar.editor->target == cm.id;
    if (replying) {
      const auto& t = app.sidebar.editor->input.text();
      // The reply editor is at least 15x tall even while empty.
      h += 16 * x + 8 * x + std::max(t.empty() ? 0.0 : text.measure(t, 11.5, 0, card_w - 40).height, 15 * x);
    } else {
      h += 8 * x + 24 * x;
    }
    cards.push_back({&cm, cy, h});
    rows.push_back({cm.id, {cy, cy + h}});
    cy += h + kCardGap * x;
  }
  // cy includes the gap after the last card.
  reveal_rows(app, rows, cy, visible);
  for (const auto& card : cards) {
    const auto& cm = *card.comment;
    // Converts the card's content offset to window coordinates: the list top plus its offset, less
    // the scroll.
    const double t = top + card.offset - app.sidebar.scroll;
    const Rect r{cx0, t, cx0 + card_w, t + card.height};
    // Only cards wholly above the list top or below the sidebar are skipped. Partly visible ones
    // are drawn and cut by the caller's clip.
    if (r.y1 < top || r.y0 > sb.y1) continue;
    const bool selected = cm.anno && std::ranges::find(app.selected_annotations, *cm.anno) != app.selected_annotations.end();
    scene.fill_rounded_rect(r, ctx.theme.radius, selected ? c.accent.with_alpha(28.0 / 255) : c.background);
    scene.stroke_rounded_rect(r, ctx.theme.radius, 1, c.border);
    // Author row.
    const Rect header{r.x0, r.y0, r.x1, r.y0 + 24 * x + 6 * x};
    const auto initials = velyn_ui::widget::Avatar::initials(cm.author);
    velyn_ui::widget::Avatar::draw_at(scene, text, {r.x0 + 8 + 10 * x, r.y0 + 6 + 10 * x}, 20 * x, cm.author,
                                      velyn_ui::widget::Avatar::color_for_initials(initials));
    text.draw_text_weighted(scene, cm.author, {r.x0 + 14 + 20 * x, r.y0 + 8}, 12, velyn_ui::kWeightSemibold, c.text);
    // Cards narrower than 240 use "Done" and "Fix" instead of "Resolved" and "Resolve".
    const bool narrow = card_w < kNarrowCard;
    const std::string_view chip = cm.resolved ? (narrow ? "Done" : "Resolved") : (narrow ? "Fix" : "Resolve");
    const double chip_w = text.measure(chip, 10.5).width + 16;
    // The delete glyph has a 20×20 box 6 from the card's top-right corner. The chip ends 6 left of
    // it and is the label's width plus 16.
    const Rect del{r.x1 - 26, r.y0 + 6, r.x1 - 6, r.y0 + 26};
    const Rect chip_r{del.x0 - 6 - chip_w, r.y0 + 6, del.x0 - 6, r.y0 + 26};
    scene.fill_rounded_rect(chip_r, ctx.theme.chip_radius, cm.resolved ? c.accent : c.lift(0.12));
    text.draw_text(scene, chip, {chip_r.x0 + 8, chip_r.y0 + 3}, 10.5, cm.resolved ? on_accent(c) : c.secondary_text);
    text.draw_text(scene, "×", {del.x0 + 5, del.y0 + 1}, 13, c.secondary_text);
    // Body.
    const double by = header.y1;
    const bool editing_body =
        app.sidebar.editor && app.sidebar.editor->kind == EditorKind::CommentBody && app.sidebar.editor->target == cm.id;
    // Recomputed with the first pass's rule, so the drawn body matches the measured height.
    const double body_h = cm.body.empty() && !editing_body ? text.measure("Ag", 12).height
                          : text.measure(editing_body ? app.sidebar.editor->input.text() : cm.body, 12, 0, card_w - 16).height;
    const Rect body_r{r.x0 + 8, by, r.x1 - 8, by + std::max(body_h, 15 * x)};
    if (editing_body) {
      app.sidebar.editor->input.draw(scene, text, ctx.theme, body_r, {.size = 12, .placeholder = "Write a comment…", .text_color = std::nullopt, .padding = 0});
    } else {
      text.draw_wrapped(scene, cm.body, {body_r.x0, body_r.y0}, card_w - 16, 12, 0, c.text, velyn_ui::TextAlign::Left);
    }
    // Replies start 12x below the body's measured height.
    double ry = by + body_h + 12 * x;
    for (const auto& reply : cm.replies) {
      text.draw_text_weighted(scene, reply.author, {r.x0 + 28, ry}, 10.5, velyn_ui::kWeightSemibold, c.secondary_text);
      const auto m = text.draw_wrapped(scene, reply.body, {r.x0 + 28, ry + 16 * x}, card_w - 36, 11, 0, c.text,
                                       velyn_ui::TextAlign::Left);
      // Advancing by at least one "Ag" line matches the first pass, which measured "Ag" for an
      // empty reply.
      ry += 16 * x + std::max(m.height, text.measure("Ag", 11).height) + 8 * x;
    }
    const bool replying =
        app.sidebar.editor && app.sidebar.editor->kind == EditorKind::Reply && app.sidebar.editor->target == cm.id;
    // The link's hit rect spans from 8x below the last reply down to 4 above the card's bottom.
    Rect reply_r{r.x0 + 8, ry + 8 * x, r.x1 - 8, r.y1 - 4};
    if (replying) {
      reply_r = {r.x0 + 20, ry + 16 * x, r.x1 - 20, r.y1 - 4};
      app.sidebar.editor->input.draw(scene, text, ctx.theme, reply_r, {.size = 11.5, .placeholder = "Write a reply…", .text_color = std::nullopt, .padding = 0});
    } else {
      text.draw_text(scene, "+ Reply", {reply_r.x0, reply_r.y0 + 4}, 11.5, c.accent);
    }
    auto& hits = app.sidebar.hits;
    // The ReplyLink hit is left out while replying, so a press in the reply editor is not resolved
    // as a hit.
    hits.push_back({SidebarHitKind::ThreadHeader, cm.page, cm.id, header});
    hits.push_back({SidebarHitKind::ThreadBody, cm.page, cm.id, body_r});
    if (!replying) hits.push_back({SidebarHitKind::ReplyLink, cm.page, cm.id, reply_r});
    hits.push_back({SidebarHitKind::ResolveChip, cm.page, cm.id, chip_r});
    hits.push_back({SidebarHitKind::DeleteThread, cm.page, cm.id, del});
  }
}

void draw_contents(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx, double y, double top,
                   double visible) {
  auto& text = ctx.text;
  const auto& c = ctx.theme.colors;
  const Rect& sb = app.regions.sidebar;
  const double x = text_scale_of(text);
  // With no document, the list is empty and only "No contents available" is drawn.
  const auto& outline = app.doc ? app.doc->document.outline : decltype(app.doc->document.outline){};
  text.draw_text(scene, outline.empty() ? std::string("No contents available") : fmt::format("{} sections", outline.size()),
                 {sb.x0 + 12 * x, y + 12 * x}, 11, c.secondary_text);
  std::vector<std::pair<std::string, std::pair<double, double>>> rows;
  // No rows are passed, so here reveal_rows only clamps scroll, to the outline count × 32x.
  reveal_rows(app, rows, double(outline.size()) * kOutlinePitch * x, visible);
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto& item = outline[i];
    const double t = top + double(i) * kOutlinePitch * x - app.sidebar.scroll;
    const Rect row{sb.x0 + 6 * x, t, sb.x1 - 6 * x, t + kOutlineRowHeight * x};
    if (row.y1 < top || row.y0 > sb.y1) continue;
    // The entry points at a page of the file; the plan decides where it shows now.
    const auto position = app.position_of_source_page(item.page);
    // position is empty when the entry's page no longer shows. Such an entry is never current.
    const bool current = position == app.current_page;
    if (current) {
      scene.fill_rounded_rect(row, ctx.theme.radius, c.accent.with_alpha(30.0 / 255));
      scene.fill_rect({row.x0, row.y0 + 4, row.x0 + 2.5, row.y1 - 4}, c.accent);
    } else if (app.pointer && row.contains(*app.pointer)) {
      scene.fill_rounded_rect(row, ctx.theme.radius, c.lift(0.35));
    }
    // Indentation is 12x plus 16x per outline level, so level 2 at x = 1 indents by 44.
    const double indent = 12 * x + 16 * x * double(item.level);
    // The clip keeps the title clear of the 40x on the right where the page number is drawn.
    scene.push_clip({row.x0 + indent, row.y0, row.x1 - 40 * x, row.y1});
    text.draw_text_weighted(scene, item.title, {row.x0 + indent, row.y0 + 7 * x}, 12, item.level == 0 ? 2 : 0,
                            item.level == 0 || current ? c.text : c.secondary_text);
    scene.pop();
    const std::string page = position ? fmt::format("{}", *position) : std::string("–");  // its page was deleted
    const double w = text.measure(page, 11).width;
    text.draw_text(scene, page, {row.x1 - 10 * x - w, row.y0 + 8 * x}, 11, c.secondary_text);
    // An entry whose page was deleted gets no hit, so pressing it does nothing.
    if (position) app.sidebar.hits.push_back({SidebarHitKind::GoToPage, *position, {}, row});
  }
}

void draw_signatures(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx, double y, double visible) {
  auto& text = ctx.text;
  const auto& c = ctx.theme.colors;
  const Rect& sb = app.regions.sidebar;
  // The pad scrolls with the list.
  const double top = draw_signature_pad(app, scene, ctx, y - app.sidebar.scroll) + app.sidebar.scroll;
  std::vector<std::pair<std::string, std::pair<double, double>>> rows;
  // Row spans count from the tab bar's bottom, with the pad's height included as base, so a reveal
  // scrolls the pad along with the rows.
  const double base = top - y;
  for (std::size_t i = 0; i < app.review.signatures.size(); ++i) {
    const double t = base + double(i) * kSignatureRowPitch;
    rows.push_back({app.review.signatures[i].id, {t, t + kSignatureRowHeight}});
  }
  reveal_rows(app, rows, base + double(app.review.signatures.size()) * kSignatureRowPitch, visible);
  for (std::size_t i = 0; i < app.review.signatures.size(); ++i) {
    const auto& s = app.review.signatures[i];
    const double t = top + double(i) * kSignatureRowPitch - app.sidebar.scroll;
    const Rect row{sb.x0 + 14, t, sb.x1 - 14, t + kSignatureRowHeight};
    // Culling uses y, not the list top, because the pad scrolls with the rows.
    if (row.y1 < y || row.y0 > sb.y1) continue;
    const bool selected = app.input.selected_signature == s.id;
    scene.fill_rounded_rect(row, ctx.theme.radius, selected ? c.accent.with_alpha(28.0 / 255) : c.background);
    scene.stroke_rounded_rect(row, ctx.theme.radius, 1, c.border);
    text.draw_text(scene, fmt::format("Signature by {} · p.{}", s.signer, s.page), {row.x0 + 10, row.y0 + 7}, 12, c.text);
    text.draw_text(scene, s.date, {row.x0 + 10, row.y0 + 25}, 10.5, c.secondary_text);
    // The delete box lies inside the row's hit, and the smaller area makes it win in
    // press_sidebar.
    const Rect del{row.x1 - 28, row.y0 + 13, row.x1 - 8, row.y0 + 33};
    text.draw_text(scene, "×", {del.x0 + 5, del.y0 + 1}, 13, c.secondary_text);
    app.sidebar.hits.push_back({SidebarHitKind::SignatureRow, s.page, s.id, row});
    app.sidebar.hits.push_back({SidebarHitKind::DeleteSignature, s.page, s.id, del});
  }
}

}  // namespace

void draw_review_sidebar(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx) {
  const Rect& sb = app.regions.sidebar;
  const auto& c = ctx.theme.colors;
  auto& hits = app.sidebar.hits;
  // Clearing first keeps stale rects from an earlier frame from catching presses.
  hits.clear();
  scene.fill_rect(sb, c.surface);
  scene.fill_rect({sb.x0, sb.y0, sb.x0 + 1, sb.y1}, c.border);
  const Rect bar = tab_bar_rect(app);
  const auto labels = tab_labels(app.scale);
  const auto segs = velyn_ui::widget::ToggleGroup::paint(scene, ctx.text, ctx.theme,
                                                         bar.inset(kTabInsetX, kTabInsetY), labels,
                                                         std::size_t(app.sidebar.tab), app.pointer);
  // The tab hits carry the segment index as their number, which press_sidebar casts to a tab.
  for (std::size_t i = 0; i < segs.size(); ++i) hits.push_back({SidebarHitKind::Tab, i, {}, segs[i]});
  scene.fill_rect({sb.x0, bar.y1 - 1, sb.x1, bar.y1}, c.border);
  const double y = bar.y1;
  const double x = text_scale_of(ctx.text);
  const double top = list_top(app, y, x);
  // The clip covers everything below the tab bar and right of the 1-pixel border.
  scene.push_clip({sb.x0 + 1, y, sb.x1, sb.y1});
  switch (app.sidebar.tab) {
    // `visible` is the height from the current tab's list top to the sidebar's bottom.
    case SidebarTab::Comments: draw_comments(app, scene, ctx, y, top, sb.y1 - top); break;
    case SidebarTab::Contents: draw_contents(app, scene, ctx, y, top, sb.y1 - top); break;
    case SidebarTab::Signatures: draw_signatures(app, scene, ctx, y, sb.y1 - top); break;
  }
  scene.pop();
}

}  // namespace pdf_app
