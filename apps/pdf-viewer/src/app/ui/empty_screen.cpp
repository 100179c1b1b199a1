/*
 * Draws the canvas shown when no document is on screen: a page pictogram, a title and body, then a
 * bar while opening, or else an open button with the error's detail under it. empty_screen_text
 * picks the words from the state and, when opening failed, from keywords in the error text.
 * open_button_rect depends only on the canvas, so it gives the same rectangle the button is
 * painted in.
 */
#include "app/ui/empty_screen.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/ui/chrome_style.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace pdf_app {

using velyn_ui::Color;
using velyn_ui::Path;
using velyn_ui::Point;
using velyn_ui::Rect;

namespace {

constexpr double kProgressFraction = 0.62;  // the bar shows activity, not a measured progress
constexpr double kDetailSize = 11.5;
constexpr double kDetailMaxWidth = 560;

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A small page with a folded corner, stroked into `box`.
void draw_document_icon(velyn_ui::Scene& scene, const Rect& box, Color color) {
  // The fold is 32% of the box's width and each side is inset by 18%. A 16-wide box gives a fold
  // of 5.12 and an outline 2.88 in from each side.
  const double fold = box.width() * 0.32;
  const double left = box.x0 + box.width() * 0.18;
  const double right = box.x1 - box.width() * 0.18;
  Path outline;
  // The 0.75 inset is half of the 1.5 stroke width, so the stroke stays inside the box vertically.
  outline.move_to({left, box.y0 + 0.75})
      .line_to({right - fold, box.y0 + 0.75})
      .line_to({right, box.y0 + 0.75 + fold})
      .line_to({right, box.y1 - 0.75})
      .line_to({left, box.y1 - 0.75})
      .close();
  auto style = velyn_ui::StrokeStyle::solid(1.5, velyn_ui::LineCap::Round, velyn_ui::LineJoin::Round);
  scene.stroke(outline, style, color);
  Path corner;
  corner.move_to({right - fold, box.y0 + 0.75}).line_to({right - fold, box.y0 + 0.75 + fold}).line_to({right, box.y0 + 0.75 + fold});
  scene.stroke(corner, style, color);
}

}  // namespace

EmptyScreenText empty_screen_text(EmptyState state, std::string_view open_error) {
  switch (state) {
    case EmptyState::Opening: return {"Opening PDF…", "Reading the selected document.", {}};
    case EmptyState::Empty: return {"No document open", "Choose a PDF to start reading.", {}};
    case EmptyState::Failed: break;
  }
  // The match runs on a lowercase copy so that it ignores case. The cast to unsigned char keeps
  // std::tolower defined for bytes above 127.
  std::string lower(open_error);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view body = "Check the file and try again.";
  // The password test runs first, so an error that mentions both "encrypt" and "unavailable" gets
  // the password text.
  if (contains(lower, "password") || contains(lower, "encrypt")) {
    body = "This PDF needs a password before it can be opened.";
  } else if (contains(lower, "unavailable") || contains(lower, "not a readable pdf")) {
    body = "The file is unavailable or isn't a readable PDF.";
  }
  // Only a failed open carries the raw error as the detail; the other states leave it empty.
  return {"Couldn't open this document", body, open_error};
}

Rect open_button_rect(const Rect& canvas) {
  const Point c = canvas.center();
  // 150 wide and 38 tall, horizontally centred, starting 78 below the canvas centre.
  return {c.x - 75, c.y + 78, c.x + 75, c.y + 116};
}

void draw_empty_screen(velyn_ui::Scene& scene, velyn_ui::TextRenderer& text, const velyn_ui::Theme& theme,
                       const Rect& canvas, EmptyState state, std::string_view open_error, bool button_hovered,
                       EmptyScreenButton button_kind) {
  const auto& colors = theme.colors;
  const Point c = canvas.center();

  // Pictogram: a page with a folded corner and three lines of "text".
  const Rect page{c.x - 39, c.y - 79, c.x + 39, c.y + 19};
  // A 78×98 page gives min(39, 8), so the radius is 8; the cap only shrinks it on pages under 16
  // across.
  const double radius = std::min(std::min(page.width(), page.height()) / 2, 8.0);
  scene.fill_rounded_rect(page, radius, colors.surface);
  scene.stroke_rounded_rect(page, radius, 1.5, colors.border);
  // A filled 22-pixel triangle at the top-right corner draws the fold.
  scene.fill(Path().move_to({page.x1 - 22, page.y0}).line_to({page.x1, page.y0 + 22}).line_to({page.x1 - 22, page.y0 + 22}).close(),
             colors.lift(kHoverStrength));
  for (double dy : {44.0, 56.0, 68.0}) {
    scene.line({page.x0 + 16, page.y0 + dy}, {page.x1 - 16, page.y0 + dy}, 2, colors.border);
  }

  const EmptyScreenText texts = empty_screen_text(state, open_error);
  const auto title = text.measure(texts.title, 16, velyn_ui::kWeightSemibold);
  text.draw_text_weighted(scene, texts.title, {c.x - title.width / 2, c.y + 34}, 16, velyn_ui::kWeightSemibold,
                          colors.text);
  // The wrap width never drops below 1, even on a canvas narrower than its 80-pixel margin.
  const double wrap = std::max(1.0, canvas.width() - 80);
  text.draw_wrapped(scene, texts.body, {c.x - wrap / 2, c.y + 58}, wrap, 12.5, velyn_ui::kWeightRegular,
                    state == EmptyState::Failed ? colors.danger : colors.secondary_text, velyn_ui::TextAlign::Center);

  if (state == EmptyState::Opening) {
    const Rect track{c.x - 54, c.y + 82, c.x + 54, c.y + 86};
    scene.fill_rounded_rect(track, 2, colors.border);
    // The fill is a fixed 62% of the 108-wide track, about 67 pixels, whatever the reading has
    // done.
    scene.fill_rounded_rect({track.x0, track.y0, track.x0 + track.width() * kProgressFraction, track.y1}, 2,
                            colors.accent);
    return;
  }
  // Without a button no error detail is drawn either, because the detail is placed below the
  // button's rectangle.
  if (button_kind == EmptyScreenButton::None) return;

  const Rect button = open_button_rect(canvas);
  if (!texts.detail.empty()) {
    // Same margin as the body, but never wider than 560.
    const double detail_wrap = std::max(1.0, std::min(kDetailMaxWidth, canvas.width() - 80));
    text.draw_wrapped(scene, texts.detail, {c.x - detail_wrap / 2, button.y1 + 14}, detail_wrap, kDetailSize,
                      velyn_ui::kWeightRegular, colors.secondary_text, velyn_ui::TextAlign::Center);
  }
  scene.fill_rounded_rect(button, theme.radius, colors.accent);
  // The hover tint goes over the accent fill rather than replacing it.
  if (button_hovered) scene.fill_rounded_rect(button, theme.radius, colors.lift(kHoverStrength));
  constexpr std::string_view kLabel = "Open a PDF…";
  const Color on_accent = colors.on_accent(kOnAccentContrast);
  const auto label = text.measure(kLabel, 13, velyn_ui::kWeightSemibold);
  // The block adds 24 to the label: a 16-wide icon and an 8-pixel gap. It is centred in the
  // button, so the icon and label move together with the label's width.
  const double block = label.width + 24;
  const double x = button.center().x - block / 2;
  const double cy = button.center().y;
  draw_document_icon(scene, {x, cy - 8, x + 16, cy + 8}, on_accent);
  text.draw_text_weighted(scene, kLabel, {x + 24, cy - label.height / 2}, 13, velyn_ui::kWeightSemibold, on_accent);
}

}  // namespace pdf_app
