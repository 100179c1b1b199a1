// Layout, painting and pointer input of the viewer's window.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/file_operations.h"
#include "app/keyboard_focus.h"
#include "app/link_policy.h"
#include "app/pdf_app.h"
#include "app/ui/empty_screen.h"
#include "app/ui/interaction_overlay.h"
#include "app/ui/link_prompt.h"
#include "app/ui/restore_banner.h"
#include "app/ui/review_sidebar.h"
#include "app/ui/search_bar.h"
#include "app_events/event_router.h"
#include "velyn_ui/log.h"
#include "app/ui/page_canvas.h"
#include "app/ui/page_rail.h"
#include "app/ui/toolbar.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/status_bubble.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"
#include "velyn_ui/toast.h"

namespace pdf_app {

using velyn_ui::Point;
using velyn_ui::Rect;

namespace {

// Page bubble geometry in pixels: text size, pill height, the gap above the canvas's bottom edge,
// and the width of each end zone where a press means previous or next page.
constexpr double kBubbleTextSize = 12.5;
constexpr double kBubbleHeight = 26;
constexpr double kBubbleBottomGap = 16;
constexpr double kBubbleChevronZone = 34;
constexpr std::string_view kPageFieldSizing = "0000";  // the widest page number, for the field's room
// Passed to tooltip.tick as its fade time on every frame that a tooltip stays hovered.
constexpr double kTooltipFade = 0.12;
// Thumbnails are not clipped: a note's icon may stand out of its page. Their
// markup pictures reach this far beyond the thumbnail.
constexpr double kThumbnailMarkupMargin = 12;

// The screen rect of `link`, on the page under `at`.
Rect link_screen_rect(const PdfApp& app, const pdf::source::PageLink& link, Point at) {
  // Link coordinates are page units from the page's top-left, so scaling by zoom and adding the
  // page's screen origin gives screen pixels: at zoom 2 with the page at (100, 50), a link at x
  // 10, y 20, 30 wide and 5 high becomes (120, 90) to (180, 100). With no page under the point, a
  // one-pixel rect at the point is returned.
  const auto hit = app.hit_test(at);
  if (!hit) return {at.x, at.y, at.x + 1, at.y + 1};
  const Rect page = app.page_rect(hit->page - 1);
  const double z = app.viewport.zoom();
  return {page.x0 + link.x * z, page.y0 + link.y * z, page.x0 + (link.x + link.width) * z,
          page.y0 + (link.y + link.height) * z};
}

// Checked in this order, so an open under way shows Opening even while an earlier error is still
// recorded.
EmptyState empty_state_of(const PdfApp& app) {
  if (app.pending_open) return EmptyState::Opening;
  if (app.open_error) return EmptyState::Failed;
  return EmptyState::Empty;
}

// The markup of page `page` (from 1) that the review draws, gathered into the
// caller's reused lists: flattened markup is in the page's own pixels already.
PageContent page_markup(const pdf_actions::ReviewModel& review, std::uint64_t page,
                        std::vector<const pdf_actions::Annotation*>& annos,
                        std::vector<const pdf_actions::Signature*>& sigs) {
  // Both lists are cleared first because the caller passes the same lists for every page;
  // otherwise one page's markup would carry into the next.
  annos.clear();
  sigs.clear();
  constexpr auto kFlattened = pdf_actions::MarkupOrigin::Flattened;
  for (const auto& a : review.annotations)
    if (a.page == page && a.origin != kFlattened) annos.push_back(&a);
  for (const auto& s : review.signatures)
    if (s.page == page && s.origin != kFlattened) sigs.push_back(&s);
  PageContent content;
  content.annotations = annos;
  content.signatures = sigs;
  return content;
}

// The bubble while its page-number field is open: "Page", the field, "of N".
void draw_page_field(velyn_ui::Scene& scene, velyn_ui::TextRenderer& text, const velyn_ui::Theme& theme,
                     const Rect& pill, velyn_ui::widget::TextInput& field, std::uint64_t page_count) {
  // The pill is drawn with an empty label, and then "Page", the field box and "of N" are laid out
  // left to right with 6-pixel gaps, the whole run centred on the pill. The ink is the theme's
  // background colour.
  velyn_ui::status_bubble::draw_pill(scene, text, theme, pill, "", kBubbleTextSize);
  const velyn_ui::Color ink = theme.colors.background;
  const std::string before = "Page";
  const std::string after = fmt::format("of {}", page_count);
  const auto mb = text.measure(before, kBubbleTextSize, velyn_ui::kWeightMedium);
  const auto ma = text.measure(after, kBubbleTextSize, velyn_ui::kWeightMedium);
  // The field is as wide as four digits plus 10 pixels, whatever the page count, which matches the
  // room draw sizes the pill for while the field is open.
  const double field_width = text.measure(kPageFieldSizing, kBubbleTextSize, velyn_ui::kWeightMedium).width + 10;
  const double total = mb.width + 6 + field_width + 6 + ma.width;
  const double cy = pill.center().y;
  double x = pill.center().x - total / 2;
  text.draw_text_weighted(scene, before, {x, cy - mb.height / 2}, kBubbleTextSize, velyn_ui::kWeightMedium, ink);
  x += mb.width + 6;
  // The box is inset 4 pixels from the pill's top and bottom, and the TextInput draws inside it
  // with 3 pixels of padding.
  const Rect box{x, pill.y0 + 4, x + field_width, pill.y1 - 4};
  scene.fill_rounded_rect(box, 4, ink.with_alpha(0.16));
  scene.stroke_rounded_rect(box, 4, 1, ink.with_alpha(0.7));
  velyn_ui::widget::TextInputStyle style;
  style.size = kBubbleTextSize;
  style.text_color = ink;
  style.padding = 3;
  field.draw(scene, text, theme, box, style);
  x += field_width + 6;
  text.draw_text_weighted(scene, after, {x, cy - ma.height / 2}, kBubbleTextSize, velyn_ui::kWeightMedium, ink);
}

// The app state the toolbar needs. draw builds it once per frame and uses it both to paint the
// toolbar and to look up its tooltips.
ToolbarView toolbar_view(const PdfApp& app) {
  ToolbarView view;
  view.thumbnails_open = app.panels.thumbnails_open;
  view.sidebar_open = app.panels.sidebar_open;
  view.search_open = app.panels.search_open;
  view.opening = app.pending_open.has_value();
  view.document_loaded = app.document_loaded;
  view.unsaved_changes = app.has_unexported_changes();
  view.tool = app.tool;
  view.swatch = app.swatch;
  view.fit = app.fit;
  view.zoom = app.viewport.zoom();
  view.pointer = app.pointer;
  return view;
}

}  // namespace

// Order matters: the frame regions depend on the panels just updated, the viewport's rect and
// content size must be set before apply_fit, and a pending scroll comes last so the fit cannot
// overwrite it.
void PdfApp::layout(const Rect& bounds, velyn_ui::FrameContext& ctx) {
  window = bounds;
  // The raster cache's budget follows the window's size, so a larger window keeps more pixels of
  // rasters.
  rasters.set_budget(raster_budget_for(bounds.width(), bounds.height(), kScreensOfRasters));
  scale = interface_scale(ctx.theme.scale);
  update_panels(panels, bounds, document_loaded);
  regions = compute_frame_layout(bounds, panels, scale);
  viewport.set_rect(regions.canvas);
  const double n = double(page_count());
  // Pages are stacked vertically with kPageGap between neighbours and none after the last. For
  // example, 3 pages of height 800 with a gap of 16 give 3·800 + 2·16 = 2432. With no pages, max(n
  // − 1, 0) keeps the height at 0 instead of −gap.
  viewport.set_content_size({page_width, n * page_height + std::max(n - 1, 0.0) * kPageGap});
  apply_fit();
  // std::exchange empties the pending scroll as it is applied, so only one layout uses it.
  if (viewport_scroll_after_plan) viewport.set_scroll(*std::exchange(viewport_scroll_after_plan, std::nullopt));
}

void PdfApp::draw(velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx) {
  const auto& theme = ctx.theme;
  auto& text = ctx.text;
  // Counted once the frame is drawn, whichever way draw returns: automation
  // reports it as the frame a change has reached the screen in.
  struct CountWhenDrawn {
    std::uint64_t& frames;
    ~CountWhenDrawn() { ++frames; }
  } counted{frames_drawn};
  // The current page is worked out before anything is drawn, and a change of page pokes the bubble
  // so that it shows again.
  update_current_page();
  if (document_loaded && current_page != last_page_seen) {
    page_bubble.poke(ctx.now);
    last_page_seen = current_page;
  }
  scene.fill_rect(window, theme.colors.background);

  // Thumbnail rects laid out this frame. They are passed to request_rasters below and stay empty
  // while the rail is hidden.
  std::vector<velyn_ui::widget::page_sidebar::Thumb> thumbs;
  if (panels.thumbnails_open && regions.rail.has_area()) {
    const std::uint64_t n = page_count();
    // current_page counts from 1, with 0 for none, while the rail takes an index from 0. The
    // aspect is the page's height over its width, never below the sidebar's minimum.
    rail.begin_frame(regions.rail, n, current_page > 0 ? current_page - 1 : 0,
                     std::max(page_height / page_width, velyn_ui::PageSidebar::kMinAspect));
    // A drag from the first thumbnail to the second is staged once, with at least three pages and
    // two laid-out thumbs. The flag is cleared only when the drag fires, so it waits for a frame
    // that has thumbs.
    if (synthetic_rail_drag && n >= 3) {
      const auto laid_out = rail.thumb_rects();
      if (laid_out.size() >= 2) {
        rail.on_press(laid_out[0].rect.center());
        rail.on_motion(laid_out[1].rect.center());
        synthetic_rail_drag = false;
      }
    }
    thumbs = rail.thumb_rects();
  }
  if (document_loaded) {
    request_rasters(thumbs);
    refresh_text_layers(text, theme);
    refresh_links();
  }

  scene.fill_rect(regions.canvas, theme.colors.background);
  // Saved here and restored after the pages are drawn, since page content is drawn at text scale 1
  // in the page's own pixels.
  const double saved_scale = text.text_scale();
  if (!document_loaded) {
    const EmptyState state = empty_state_of(*this);
    const bool hovered = pointer && open_button_rect(regions.canvas).contains(*pointer);
    // The password prompt takes the place of "Open a PDF…" and the detail line.
    const bool asking = password_prompt_shown(*this);
    draw_empty_screen(scene, text, theme, regions.canvas, state, open_error.value_or(""), hovered && !asking,
                      asking ? EmptyScreenButton::None : EmptyScreenButton::OpenPdf);
  } else {
    text.set_text_scale(1.0);
    scene.push_clip(regions.canvas);
    const double z = viewport.zoom();
    // One raster size bucket serves every page at this zoom, so each lookup asks for rasters made
    // at the same width.
    const std::uint32_t bucket = width_bucket(page_target_width(z * page_width));
    std::vector<const pdf_actions::Annotation*> annos;
    std::vector<const pdf_actions::Signature*> sigs;
    for (const std::uint64_t i : visible_pages()) {
      const Rect r = page_rect(i);
      // The review numbers pages from 1, while i counts from 0.
      PageContent content = page_markup(review, i + 1, annos, sigs);
      // Rasters are looked up by the plan entry's id and the bucket. A page past the plan's end
      // gets no raster.
      if (i < plan.size()) content.raster = rasters.lookup({plan[i].id, bucket});
      std::vector<MatchedBlock> matched;
      // Text blocks exist only for documents that are not raster documents. page_sources maps a
      // shown page to its source page, counted from 1, which must be in range.
      if (!doc->raster_document && i < page_sources.size() && page_sources[i] - 1 < doc->document.pages.size()) {
        content.blocks = &doc->document.pages[page_sources[i] - 1];
        const auto& found = search.block_matches;
        // Matches on one block that follow each other are merged into a single entry, which is
        // current if any of them is the search's current match. Only consecutive matches are
        // merged.
        for (std::size_t m = 0; m < found.size(); ++m) {
          if (found[m].page != page_sources[i]) continue;  // blocks of the source page shown here
          const bool current = m == search.current;
          if (!matched.empty() && matched.back().block == found[m].block) {
            matched.back().current = matched.back().current || current;
          } else {
            matched.push_back({found[m].block, current});
          }
        }
        content.matched_blocks = matched;
      }
      content.selected = selected_annotations;
      // The picture's key holds the page, false for the canvas (thumbnails pass true), the plan
      // and review generations and a hash of the selection, so a change to any of these gives a
      // different key.
      const auto picture = markup_layers.picture(
          scene.device_scale(), text, theme, r, z, content,
          {i + 1, false, plan_generation, review_generation, selection_hash(selected_annotations)});
      // content points into picture, which lives until the end of this iteration, past draw_page's
      // use of it.
      if (picture) content.markup_picture = &*picture;
      draw_page(scene, text, theme, r, z, page_width, content);
      draw_page_overlays(*this, scene, ctx, i + 1, r, z);
    }
    // Pops the canvas clip, so the scrollbars and the selection HUD below are drawn unclipped.
    scene.pop();
    viewport.draw_scrollbars(scene, theme);
    text.set_text_scale(saved_scale);
  }
  draw_selection_hud(*this, scene, ctx);

  // When panels float over the canvas, the canvas is dimmed under them. A press on the dimmed
  // canvas hides the panels (press_canvas).
  if (regions.panels_overlay && (panels.thumbnails_open || panels.sidebar_open)) {
    scene.fill_rect(regions.canvas, velyn_ui::Color{0, 0, 0, 120.0 / 255});
  }
  if (panels.thumbnails_open && regions.rail.has_area()) {
    RailView view;
    view.current = current_page;
    view.pointer = pointer;
    view.resizing = rail_resizing;
    std::vector<const pdf_actions::Annotation*> annos;
    std::vector<const pdf_actions::Signature*> sigs;
    // Each thumbnail uses the raster for its own width's bucket. Without one, a text document
    // shows a skeleton of its blocks and a raster document shows only the markup.
    draw_page_rail(scene, text, theme, rail, view, [&](std::uint64_t i, const Rect& r) {
      const auto* image =
          i < plan.size() ? rasters.lookup({plan[i].id, width_bucket(thumbnail_target_width(r.width()))}) : nullptr;
      const double saved = text.text_scale();
      text.set_text_scale(1.0);
      if (image && !image->empty()) {
        scene.draw_image(*image, raster_rect(r, *image), velyn_ui::ImageFilter::Fast);
      } else if (doc && !doc->raster_document && i < page_sources.size() &&
                 page_sources[i] - 1 < doc->document.pages.size()) {
        draw_block_skeleton(scene, text, theme, r, page_width, doc->document.pages[page_sources[i] - 1]);
      }
      // The thumbnail shows the page's markup as the canvas does, at the thumbnail's scale.
      const PageContent content = page_markup(review, i + 1, annos, sigs);
      // The thumbnail's zoom is its width over the page width, and 0 when the page width is 0, so
      // the division never runs on zero.
      const double thumb_zoom = page_width > 0 ? r.width() / page_width : 0;
      // Thumbnail pictures carry no selection hash (0) and may reach kThumbnailMarkupMargin beyond
      // the thumb. With no picture, the markup is drawn directly.
      if (const auto picture = markup_layers.picture(scene.device_scale(), text, theme, r, thumb_zoom, content,
                                                     {i + 1, true, plan_generation, review_generation, 0},
                                                     kThumbnailMarkupMargin)) {
        scene.draw_image(picture->image, picture->dest, velyn_ui::ImageFilter::Nearest);
      } else {
        draw_page_markup(scene, text, theme, r, thumb_zoom, content);
      }
      text.set_text_scale(saved);
    });
  }
  if (panels.sidebar_open && regions.sidebar.has_area()) {
    draw_review_sidebar(*this, scene, ctx);
  }

  const ToolbarView view = toolbar_view(*this);
  const ToolbarLayout bar = compute_toolbar_layout(regions.toolbar, scale, tool);
  draw_toolbar(scene, text, theme, regions.toolbar, bar, view);
  draw_search_bar(*this, scene, ctx);

  // Page bubble.
  bubble_pill = bubble_left = bubble_right = {};
  // The bubble's rects were cleared just above, so press_bubble and cursor_at find nothing when no
  // document is loaded or the bubble has faded out.
  if (document_loaded) {
    const std::string label = fmt::format("Page {} of {}", current_page, page_count());
    // With the page-number field open the pill makes room for four digits.
    const std::string sizing = page_jump.field ? fmt::format("Page {} of {}", kPageFieldSizing, page_count()) : label;
    // The pill is sized from the four-digit sizing text while the field is open, so it does not
    // resize as digits are typed.
    const auto size = velyn_ui::status_bubble::pill_size(sizing, text, kBubbleTextSize, kBubbleHeight);
    const double cx = regions.canvas.center().x;
    // Centred horizontally on the canvas, kBubbleBottomGap above the canvas's bottom edge.
    const Rect pill{cx - size.width / 2, regions.canvas.y1 - kBubbleBottomGap - size.height, cx + size.width / 2,
                    regions.canvas.y1 - kBubbleBottomGap};
    // Near means within 40 pixels left or right of the pill, and from 32 pixels above it down to
    // the canvas's bottom, so the bubble shows as the pointer approaches it. Pinning keeps it
    // shown regardless.
    const bool near = pointer && pointer->x >= pill.x0 - 40 && pointer->x <= pill.x1 + 40 &&
                      pointer->y >= pill.y0 - 32 && pointer->y <= regions.canvas.y1;
    page_bubble.set_hover(page_bubble_pinned || near || (pointer && pill.contains(*pointer)), ctx.now);
    const double alpha = page_bubble.alpha(ctx.now);
    // Rects are recorded only while the bubble is at least partly visible, so a faded bubble takes
    // no presses.
    if (alpha > 0) {
      bubble_pill = pill;
      bubble_left = {pill.x0, pill.y0, pill.x0 + kBubbleChevronZone, pill.y1};
      bubble_right = {pill.x1 - kBubbleChevronZone, pill.y0, pill.x1, pill.y1};
      // The fade layer's bounds are the pill grown by 12 pixels sideways and 14 pixels vertically.
      scene.push_layer(alpha, pill.inset(-12, -14));
      if (page_jump.field) {
        draw_page_field(scene, text, theme, pill, *page_jump.field, page_count());
      } else {
        velyn_ui::status_bubble::draw_pill(scene, text, theme, pill, label, kBubbleTextSize);
      }
      const double cy = pill.center().y;
      using velyn_ui::status_bubble::Direction;
      // Each chevron is a 16-pixel square, 8 pixels in from its end of the pill, and is
      // highlighted while the pointer is in that end's zone.
      velyn_ui::status_bubble::draw_chevron(scene, theme, {pill.x0 + 8, cy - 8, pill.x0 + 24, cy + 8},
                                            Direction::Left, pointer && bubble_left.contains(*pointer));
      velyn_ui::status_bubble::draw_chevron(scene, theme, {pill.x1 - 24, cy - 8, pill.x1 - 8, cy + 8},
                                            Direction::Right, pointer && bubble_right.contains(*pointer));
      scene.pop();
    }
  }

  // Drawn after the pages and the bubble, so the banner lies above them.
  draw_restore_banner(*this, scene, ctx);
  // Above the page and the bubble, under the menu, the tooltip and the toast.
  draw_password_prompt(*this, scene, text, theme);
  // Above the bubble, under the tooltip and the toast.
  draw_context_menu(*this, scene, ctx);
  draw_link_prompt(*this, scene, ctx);

  // Tooltip.
  std::optional<std::pair<std::string, Rect>> hovered;
  // Toolbar tooltips take precedence over links, and the first entry whose rect holds the pointer
  // is used.
  if (pointer) {
    for (auto& entry : toolbar_tooltips(bar, view)) {
      if (entry.second.contains(*pointer)) {
        hovered = std::move(entry);
        break;
      }
    }
  }
  // Over a link the Select tool would follow: where it leads.
  if (!hovered && pointer && cursor_at(*pointer) == velyn_ui::CursorShape::Pointer && document_loaded) {
    // Reuses cursor_at's test, so a link's tooltip shows exactly where a click would follow it.
    if (const auto* link = link_at(*pointer)) hovered = {link_description(*link), link_screen_rect(*this, *link, *pointer)};
  }
  // When the text is the same as the tooltip already shown, its timer keeps ticking. A new text
  // resets it with the show delay, so moving between controls restarts the delay.
  if (!hovered) {
    tooltip.clear();
  } else if (tooltip.text() && *tooltip.text() == hovered->first) {
    tooltip.tick(ctx.now, kTooltipFade);
  } else {
    tooltip.reset(hovered->first, hovered->second, velyn_ui::widget::tooltip::Tooltip::kShowDelaySeconds);
    tooltip.tick(ctx.now, kTooltipFade);
  }
  velyn_ui::widget::tooltip::draw_hover_tooltip(scene, text, theme, tooltip, window);
  // The status message is painted at full opacity while it is set and non-empty.
  if (status && !status->empty()) {
    velyn_ui::widget::toast::paint_transient(scene, text, theme, regions.canvas, *status, 1.0);
  }
  // The focus ring is drawn last, above everything else.
  draw_focus_ring(scene, theme, *this);
}

PdfApp::CloseTiming PdfApp::request_close(double now) {
  // Closing now would drop a save the worker is still writing: the window
  // stays until it is published or fails (close_ready), for a bounded time.
  const bool saving = files.save_under_way();
  velyn_ui::log::debug("close requested; a save is {}under way", saving ? "" : "not ");
  // Only the first request sets the deadline, and a repeated request while waiting keeps it.
  // Without a save the deadline is simply now.
  if (!close_deadline) close_deadline = now + (saving ? kCloseSaveWaitSeconds : 0);
  if (!saving) return CloseTiming::Now;
  status = "Finishing the save before closing…";
  // A redraw is requested so the waiting message appears.
  redraw_requested = true;
  return CloseTiming::AfterSave;
}

velyn_ui::Handled PdfApp::handle_event(const velyn_ui::Event& event, docstore::Document& document,
                                       velyn_ui::FrameContext& ctx) {
  // A CloseRequest never reaches route_event. It answers Yes while a save holds the window open
  // and No to let it close.
  if (std::holds_alternative<velyn_ui::CloseRequest>(event)) {
    return request_close(ctx.now) == CloseTiming::AfterSave ? velyn_ui::Handled::Yes : velyn_ui::Handled::No;
  }
  return route_event(*this, event, document, ctx);
}

// Checked from the top layer down: the password prompt's field and button, then the empty screen's
// open button, then links.
velyn_ui::CursorShape PdfApp::cursor_at(Point at) const {
  if (password_prompt_shown(*this)) {
    const PasswordPromptLayout lay = password_prompt_layout(regions.canvas);
    if (lay.field.contains(at)) return velyn_ui::CursorShape::Text;
    if (lay.open.contains(at)) return velyn_ui::CursorShape::Pointer;
  }
  // The open button counts only while nothing is opening and no password prompt is up, the same
  // conditions handle_press uses to pass the press to the file operations.
  if (!document_loaded && !pending_open && !password_prompt && open_button_rect(regions.canvas).contains(at)) {
    return velyn_ui::CursorShape::Pointer;
  }
  // A link acts on a click with the Select tool only, and not under a dialog
  // or a panel drawn over the page.
  if (document_loaded && tool == Tool::Select && !link_prompt && !input.menu.is_open() && !bubble_pill.contains(at) &&
      !(regions.panels_overlay && (panels.thumbnails_open || panels.sidebar_open)) && link_at(at) != nullptr) {
    // The link's hover tooltip in draw relies on this same result.
    return velyn_ui::CursorShape::Pointer;
  }
  return velyn_ui::CursorShape::Default;
}

}  // namespace pdf_app
