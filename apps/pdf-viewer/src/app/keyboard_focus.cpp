/*
 * Builds the Tab focus ring for the window and moves keyboard focus around it. Focus is stored
 * only as a name in app.keyboard_focus. The list of targets is rebuilt from the current layouts on
 * every call, so a name stays valid while its rectangle moves. A stored name whose control is no
 * longer listed simply draws no ring. The search and password text fields are tied into the ring:
 * focusing either one by Tab gives it the keyboard.
 */
#include "app/keyboard_focus.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/pdf_app.h"
#include "app/ui/restore_banner.h"
#include "app/ui/toolbar.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/theme.h"

namespace pdf_app {

namespace {
// Width of the ring's stroke.
constexpr double kRingWidth = 2;
constexpr double kRingGap = 2;  // between a control and its ring
}  // namespace

std::vector<FocusTarget> focus_order(const PdfApp& app) {
  std::vector<FocusTarget> out;
  // A password prompt comes first: it is what the window asks for.
  if (password_prompt_shown(app)) {
    const PasswordPromptLayout prompt = password_prompt_layout(app.regions.canvas);
    out.push_back({"password.field", prompt.field});
    out.push_back({"password.open", prompt.open});
  }
  const ToolbarLayout bar = compute_toolbar_layout(app.regions.toolbar, app.scale, app.tool);
  out.push_back({"toolbar.thumbnails", bar.thumbnails});
  out.push_back({"toolbar.open", bar.open});
  out.push_back({"toolbar.save", bar.save});
  // Tool and swatch names use their index in the toolbar, so they stay stable between frames.
  for (std::size_t i = 0; i < bar.tools.size(); ++i) out.push_back({fmt::format("toolbar.tool.{}", i), bar.tools[i].second});
  for (std::size_t i = 0; i < bar.swatches.size(); ++i) {
    out.push_back({fmt::format("toolbar.swatch.{}", i), bar.swatches[i].second});
  }
  out.push_back({"toolbar.zoom-out", bar.zoom_out});
  out.push_back({"toolbar.zoom-in", bar.zoom_in});
  out.push_back({"toolbar.fit", bar.fit});
  out.push_back({"toolbar.find", bar.find});
  out.push_back({"toolbar.sidebar", bar.sidebar});
  if (restore_banner_shown(app)) {
    const RestoreBannerLayout banner = restore_banner_layout(app.regions.canvas);
    out.push_back({"banner.dismiss", banner.dismiss});
    out.push_back({"banner.restore", banner.restore});
  }
  if (app.panels.search_open) {
    out.push_back({"search.field", app.search.field_rect});
    for (const auto& chip : app.search.chips) out.push_back({fmt::format("search.chip.{}", chip.id), chip.rect});
  }
  if (app.panels.sidebar_open) {
    // The sidebar's areas as it drew them, in drawing order (tabs first).
    for (std::size_t i = 0; i < app.sidebar.hits.size(); ++i) {
      const auto& hit = app.sidebar.hits[i];
      // Skips areas that are empty, as well as areas whose center lies outside the sidebar region,
      // such as rows scrolled out of view.
      if (!hit.rect.has_area() || !app.regions.sidebar.contains(hit.rect.center())) continue;
      out.push_back({fmt::format("sidebar.{}.{}.{}", static_cast<int>(hit.kind), hit.number, hit.id), hit.rect});
    }
  }
  // Removes controls whose rectangle is empty, for example because the layout hid them.
  std::erase_if(out, [](const FocusTarget& t) { return !t.rect.has_area(); });
  return out;
}

std::optional<FocusTarget> focused_control(const PdfApp& app) {
  if (!app.keyboard_focus) return std::nullopt;
  for (auto& target : focus_order(app)) {
    // Matches by name only. If the control is gone, the result is nullopt.
    if (target.name == *app.keyboard_focus) return target;
  }
  return std::nullopt;
}

void move_keyboard_focus(PdfApp& app, int direction) {
  const auto order = focus_order(app);
  if (order.empty()) return;
  // With no current focus, moving forward starts at the first target and moving backward at the
  // last.
  std::size_t next = direction > 0 ? 0 : order.size() - 1;
  // Typing in the search field (clicked, or opened by Ctrl+F) is being there.
  std::optional<std::string> current = app.keyboard_focus;
  if (app.panels.search_open && app.search.field.focused()) current = "search.field";
  if (password_prompt_shown(app) && app.password_prompt->field.focused()) current = "password.field";
  if (current) {
    const auto it = std::ranges::find_if(order, [&](const FocusTarget& t) { return t.name == *current; });
    if (it != order.end()) {
      const auto at = static_cast<std::size_t>(it - order.begin());
      // Steps by one with wrap-around. For example, with 5 targets, forward from 4 gives
      // (4+5+1)%5=0, and backward from 0 gives (0+5+4)%5=4.
      next = (at + order.size() + static_cast<std::size_t>(direction > 0 ? 1 : order.size() - 1)) % order.size();
    }
  }
  app.keyboard_focus = order[next].name;
  // A text field in the ring takes the keyboard; leaving it gives it back.
  app.search.field.set_focused(order[next].name == "search.field");
  if (app.password_prompt) app.password_prompt->field.set_focused(order[next].name == "password.field");
  app.redraw_requested = true;
}

void draw_focus_ring(velyn_ui::Scene& scene, const velyn_ui::Theme& theme, const PdfApp& app) {
  const auto target = focused_control(app);
  if (!target) return;
  const velyn_ui::Rect ring = target->rect.inset(-kRingGap);
  // The corner radius is capped at half the ring's smaller side, so a small control still gets a
  // valid rounded shape.
  scene.stroke_rounded_rect(ring, std::min(theme.radius + kRingGap, std::min(ring.width(), ring.height()) / 2),
                            kRingWidth, theme.colors.accent);
}

}  // namespace pdf_app
