#pragma once
// The buttons of the viewer's prompts and banners (the link prompt, the
// restore banner): an accent fill for the one that goes ahead, an outline for
// the other, the hover tint over either, and the label centred.
#include <string_view>

#include "velyn_ui/geometry.h"

namespace velyn_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace velyn_ui

namespace pdf_app {

void draw_prompt_button(velyn_ui::Scene& scene, velyn_ui::TextRenderer& text, const velyn_ui::Theme& theme,
                        const velyn_ui::Rect& r, std::string_view label, double text_size, bool primary,
                        bool hovered);

}  // namespace pdf_app
