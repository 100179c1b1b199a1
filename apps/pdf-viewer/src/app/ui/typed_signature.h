#pragma once
// A typed signature: the signer's name in a handwriting face, as large as its
// box allows. The page canvas and the signature pad's preview both draw it
// through here, so the preview shows what placing puts on the page.
#include <functional>
#include <string>
#include <string_view>

#include "velyn_ui/geometry.h"
#include "velyn_ui/text_renderer.h"

namespace velyn_ui {
class Scene;
}

namespace pdf_app {

inline constexpr std::string_view kSignatureFace = "Dancing Script";
inline constexpr velyn_ui::FontStyle kSignatureFont{.face = kSignatureFace};

// The text fills this share of its box's height, kept between the two sizes,
// then shrinks to the box's width but never below the floor (a long name in a
// small box is clipped rather than drawn illegibly small). Sizes in pixels.
inline constexpr double kTypedSignatureHeightShare = 0.85;
inline constexpr double kTypedSignatureMinSize = 9;
inline constexpr double kTypedSignatureMaxSize = 30;
inline constexpr double kTypedSignatureFloorSize = 7;

// The size for a box of `box_width` × `box_height` pixels; `width_at(size)`
// is the text's width at a size.
double typed_signature_size(double box_width, double box_height, const std::function<double(double)>& width_at);

// What is written: the signer trimmed, or "Signature" when that leaves nothing.
std::string typed_signature_text(std::string_view signer);

// In signature ink, centred in `box` (screen pixels, whatever the renderer's
// text scale) and clipped to it.
void draw_typed_signature(velyn_ui::Scene& scene, velyn_ui::TextRenderer& text, const velyn_ui::Rect& box,
                          std::string_view signer);

}  // namespace pdf_app
