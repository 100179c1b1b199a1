#pragma once
// The banner over the top of the canvas while the opened PDF carries a review
// that is not in the shared review yet: "This PDF carries a review with 12
// comments", with "Dismiss" and "Restore". It does not block the page: the
// review may be restored or dismissed at any time (file_review_flow.h).
// UI thread only.
#include "velyn_ui/geometry.h"
#include "velyn_ui/widget.h"

namespace velyn_ui {
class Scene;
}

namespace pdf_app {

struct PdfApp;

struct RestoreBannerLayout {
  velyn_ui::Rect bar;
  velyn_ui::Rect text;
  velyn_ui::Rect dismiss;
  velyn_ui::Rect restore;
};

// In window coordinates, inside the canvas.
RestoreBannerLayout restore_banner_layout(const velyn_ui::Rect& canvas);

// Whether the banner shows now.
bool restore_banner_shown(const PdfApp& app);

void draw_restore_banner(const PdfApp& app, velyn_ui::Scene& scene, velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
