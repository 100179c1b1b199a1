/*
 * Lays out and draws the banner that offers to restore a review carried in the opened PDF.
 * restore_banner_layout derives every rect from the canvas rect alone, so any caller that
 * recomputes it gets the same bar, text area and buttons. draw_restore_banner draws nothing unless
 * restore_banner_shown holds. It then paints the bar, the clipped message and the Dismiss and
 * Restore buttons, taking hover from app.pointer.
 */
#include "app/ui/restore_banner.h"

#include <algorithm>

#include "app/file_review_flow.h"
#include "app/pdf_app.h"
#include "app/ui/prompt_button.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace pdf_app {

namespace {

using velyn_ui::Rect;

constexpr double kMargin = 12;
constexpr double kHeight = 48;
constexpr double kMaxWidth = 640;
constexpr double kPadding = 12;
constexpr double kButtonWidth = 84;
constexpr double kButtonHeight = 30;
constexpr double kButtonGap = 8;
constexpr double kTextSize = 13;

}  // namespace

RestoreBannerLayout restore_banner_layout(const Rect& canvas) {
  // The bar is at most 640 wide, with a 12 margin each side, and never negative. A canvas 400 wide
  // gives 376, one 800 wide gives 640, and one 20 wide gives 0.
  const double width = std::max(0.0, std::min(kMaxWidth, canvas.width() - 2 * kMargin));
  const double x0 = canvas.center().x - width / 2;
  const double y0 = canvas.y0 + kMargin;
  RestoreBannerLayout l;
  l.bar = {x0, y0, x0 + width, y0 + kHeight};
  const double top = l.bar.center().y - kButtonHeight / 2;
  // The buttons hang from the right end of the bar and are vertically centred on it. Restore is
  // outermost, and Dismiss sits 8 to its left.
  l.restore = {l.bar.x1 - kPadding - kButtonWidth, top, l.bar.x1 - kPadding, top + kButtonHeight};
  l.dismiss = {l.restore.x0 - kButtonGap - kButtonWidth, top, l.restore.x0 - kButtonGap, top + kButtonHeight};
  // The text area ends 12 left of Dismiss. On a bar too narrow for that, the max makes it an empty
  // rect rather than one with x1 < x0.
  l.text = {l.bar.x0 + kPadding, l.bar.y0, std::max(l.bar.x0 + kPadding, l.dismiss.x0 - kPadding), l.bar.y1};
  return l;
}

bool restore_banner_shown(const PdfApp& app) {
  const auto& state = app.file_review;
  // found is tested before it is dereferenced for carried.
  return app.document_loaded && state.restore_offered && state.found && state.found->carried;
}

void draw_restore_banner(const PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx) {
  if (!restore_banner_shown(app)) return;
  const auto& colors = ctx.theme.colors;
  auto& text = ctx.text;
  const RestoreBannerLayout l = restore_banner_layout(app.regions.canvas);
  scene.fill_rounded_rect(l.bar, ctx.theme.radius, colors.surface);
  scene.stroke_rounded_rect(l.bar, ctx.theme.radius, 1, colors.border);
  const std::string message = restore_banner_text(*app.file_review.found->carried);
  const auto m = text.measure(message, kTextSize, velyn_ui::kWeightMedium);
  // The clip cuts a long message at the text area's right edge, so it never runs under Dismiss.
  scene.push_clip(l.text);
  text.draw_text_weighted(scene, message, {l.text.x0, l.text.center().y - m.height / 2}, kTextSize,
                          velyn_ui::kWeightMedium, colors.text);
  scene.pop();
  // A button counts as hovered only when a pointer position exists and lies inside it.
  const auto hovered = [&](const Rect& r) { return app.pointer && r.contains(*app.pointer); };
  draw_prompt_button(scene, text, ctx.theme, l.dismiss, kDismissReviewLabel, kTextSize, false,
                     hovered(l.dismiss));
  draw_prompt_button(scene, text, ctx.theme, l.restore, kRestoreReviewLabel, kTextSize, true,
                     hovered(l.restore));
}

}  // namespace pdf_app
