/*
 * Paints one prompt button into the scene. A primary button gets an accent fill and any other gets
 * an outline; the hover tint goes over either, and the semibold label is centred in the rect.
 */
#include "app/ui/prompt_button.h"

#include "app/ui/chrome_style.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace pdf_app {

void draw_prompt_button(velyn_ui::Scene& scene, velyn_ui::TextRenderer& text, const velyn_ui::Theme& theme,
                        const velyn_ui::Rect& r, std::string_view label, double text_size, bool primary,
                        bool hovered) {
  const auto& colors = theme.colors;
  if (primary) {
    scene.fill_rounded_rect(r, theme.radius, colors.accent);
  } else {
    // The half-pixel inset keeps the 1-wide stroke, which is centred on the path, inside r.
    scene.stroke_rounded_rect(r.inset(0.5, 0.5), theme.radius, 1, colors.border);
  }
  // The tint is drawn after the base, so it lies over the fill and the outline alike.
  if (hovered) scene.fill_rounded_rect(r, theme.radius, hover_tint(colors));
  const auto m = text.measure(label, text_size, velyn_ui::kWeightSemibold);
  text.draw_text_weighted(scene, label, {r.center().x - m.width / 2, r.center().y - m.height / 2}, text_size,
                          velyn_ui::kWeightSemibold, primary ? on_accent(colors) : colors.text);
}

}  // namespace pdf_app
