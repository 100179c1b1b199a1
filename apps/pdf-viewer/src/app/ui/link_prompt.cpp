/*
 * Shows the card that asks before a link is opened. link_prompt_layout derives the card, address
 * area and two button rects from the canvas rect alone, so every caller with the same canvas gets
 * the same rects. draw_link_prompt paints only while app.link_prompt holds an address. It dims the
 * whole canvas, draws the card, the title and the clipped, possibly shortened address, and then
 * the Cancel and Open buttons, each lit while app.pointer lies inside it.
 */
#include "app/ui/link_prompt.h"

#include <algorithm>

#include "app/pdf_app.h"
#include "app/ui/prompt_button.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace pdf_app {

namespace {

using velyn_ui::Rect;

constexpr double kCardWidth = 440;
constexpr double kCardHeight = 168;
constexpr double kPadding = 20;
constexpr double kButtonWidth = 88;
constexpr double kButtonHeight = 34;
constexpr double kButtonGap = 10;
constexpr double kButtonTextSize = 13;
constexpr double kTitleSize = 15;
constexpr double kAddressSize = 12.5;
constexpr double kScrimAlpha = 0.18;

}  // namespace

LinkPromptLayout link_prompt_layout(const Rect& canvas) {
  // The card is the canvas width less 40, capped at 440 and never under 200. A 1000-wide canvas
  // gives 440, a 300-wide one gives 260, and a 150-wide one still gives 200, wider than the
  // canvas.
  const double width = std::max(200.0, std::min(kCardWidth, canvas.width() - 40));
  const double x0 = canvas.center().x - width / 2;
  // The card sits at 30 % of the canvas height left over beside it, at least 20 from the top. For
  // a canvas 768 high that is (768 − 168) × 0.3 = 180.
  const double y0 = canvas.y0 + std::max(20.0, (canvas.height() - kCardHeight) * 0.3);
  LinkPromptLayout l;
  l.card = {x0, y0, x0 + width, y0 + kCardHeight};
  const double buttons_top = l.card.y1 - kPadding - kButtonHeight;
  // The address starts 28 below the padding, under the title, and stops 10 above the buttons. In
  // the 168-high card it spans y0+48 to y0+104, which is 56 units.
  l.address = {x0 + kPadding, y0 + kPadding + 28, l.card.x1 - kPadding, buttons_top - 10};
  l.open = {l.card.x1 - kPadding - kButtonWidth, buttons_top, l.card.x1 - kPadding, buttons_top + kButtonHeight};
  // Cancel sits left of Open with a 10-unit gap, and both are right-aligned inside the padding.
  l.cancel = {l.open.x0 - kButtonGap - kButtonWidth, buttons_top, l.open.x0 - kButtonGap, buttons_top + kButtonHeight};
  return l;
}

std::string shown_address(std::string_view uri) {
  // A 301-byte address shows its first 300 bytes and then the ellipsis.
  if (uri.size() <= kLinkPromptAddressBytes) return std::string(uri);
  return std::string(uri.substr(0, kLinkPromptAddressBytes)) + "…";  // addresses are ASCII: any cut is whole
}

void draw_link_prompt(const PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx) {
  if (!app.link_prompt) return;
  const auto& colors = ctx.theme.colors;
  auto& text = ctx.text;
  const LinkPromptLayout l = link_prompt_layout(app.regions.canvas);
  scene.fill_rect(app.regions.canvas, velyn_ui::Color{0, 0, 0, kScrimAlpha});
  scene.fill_rounded_rect(l.card, ctx.theme.radius, colors.surface);
  scene.stroke_rounded_rect(l.card, ctx.theme.radius, 1, colors.border);
  text.draw_text_weighted(scene, kLinkPromptTitle, {l.card.x0 + kPadding, l.card.y0 + kPadding}, kTitleSize,
                          velyn_ui::kWeightSemibold, colors.text);
  // The clip keeps a long wrapped address from running over the buttons below its 56-unit area.
  scene.push_clip(l.address);
  text.draw_wrapped(scene, shown_address(*app.link_prompt), {l.address.x0, l.address.y0}, l.address.width(),
                    kAddressSize, velyn_ui::kWeightRegular, colors.secondary_text, velyn_ui::TextAlign::Left);
  scene.pop();
  // Without a known pointer position, no button counts as hovered.
  const auto hovered = [&](const Rect& r) { return app.pointer && r.contains(*app.pointer); };
  draw_prompt_button(scene, text, ctx.theme, l.cancel, kLinkPromptCancel, kButtonTextSize, false, hovered(l.cancel));
  draw_prompt_button(scene, text, ctx.theme, l.open, kLinkPromptOpen, kButtonTextSize, true, hovered(l.open));
}

}  // namespace pdf_app
