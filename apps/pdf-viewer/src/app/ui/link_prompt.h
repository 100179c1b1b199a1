#pragma once
// The question a web or mail link asks before the desktop opens it: a card
// over the canvas showing the address, with "Cancel" and "Open". Nothing is
// opened until "Open" is chosen (or Enter pressed); Escape, "Cancel" or a
// press outside the card dismisses it. UI thread only.
#include <string>
#include <string_view>

#include "velyn_ui/geometry.h"
#include "velyn_ui/widget.h"

namespace velyn_ui {
class Scene;
}

namespace pdf_app {

struct PdfApp;

inline constexpr std::string_view kLinkPromptTitle = "Open this link?";
inline constexpr std::string_view kLinkPromptOpen = "Open";
inline constexpr std::string_view kLinkPromptCancel = "Cancel";
// Longest part of an address shown; the rest is cut with an ellipsis.
inline constexpr std::size_t kLinkPromptAddressBytes = 300;

struct LinkPromptLayout {
  velyn_ui::Rect card;
  velyn_ui::Rect address;  // the address is drawn (and clipped) here
  velyn_ui::Rect cancel;
  velyn_ui::Rect open;
};

LinkPromptLayout link_prompt_layout(const velyn_ui::Rect& canvas);

// The address as the card shows it.
std::string shown_address(std::string_view uri);

void draw_link_prompt(const PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
