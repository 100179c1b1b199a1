#include "app/store_status.h"

#include <fmt/format.h>

#include "app/pdf_app.h"
#include "velyn_ui/frame_services.h"

namespace pdf_app {

std::string unstored_text(const velyn_ui::record::UnstoredChanges& unstored) {
  if (unstored.count == 1) {
    return fmt::format("Your change is kept in this window but could not be stored: {}", unstored.cause);
  }
  return fmt::format("Your {} changes are kept in this window but could not be stored: {}", unstored.count,
                     unstored.cause);
}

void follow_store_state(PdfApp& app, const velyn_ui::FrameContext& ctx) {
  std::optional<std::string> text;
  if (ctx.services) {
    if (const auto unstored = ctx.services->records().unstored()) text = unstored_text(*unstored);
  }
  if (text) {
    // Said when it comes or changes, and again whenever the status is free
    // or shows only the team room's state (a full disk also cuts the room's
    // link, whose "Offline — changes are kept on this computer" would be
    // untrue for these): a change the user believes kept must not be
    // silently at risk.
    if (text != app.unstored_status || !app.status || app.status == app.team_sync) {
      app.status = *text;
      app.redraw_requested = true;
    }
  } else if (app.unstored_status) {
    // Replaces the warning only while it is still what the status says.
    if (app.status == app.unstored_status) app.status = std::string(kChangesStoredText);
    app.redraw_requested = true;
  }
  app.unstored_status = std::move(text);
}

}  // namespace pdf_app
