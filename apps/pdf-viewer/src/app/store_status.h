#pragma once
// Changes the room could not store, as the viewer shows them. A change the
// disk refuses stays in the window (the document holds it) and the frame loop
// stores it once the disk takes writes again; meanwhile the status names the
// cause ("Your change is kept in this window but could not be stored: disk
// full"), said again whenever the status is free, and a frame is asked for
// every kStoreRetrySeconds so an idle window still retries.
#include <optional>
#include <string>
#include <string_view>

#include "velyn_ui/records/record_set.h"
#include "velyn_ui/widget.h"

namespace pdf_app {

struct PdfApp;

// How often an idle window tries again to store the changes it keeps.
inline constexpr double kStoreRetrySeconds = 1;
inline constexpr std::string_view kChangesStoredText = "The changes kept in this window are stored now";

// "Your change is kept in this window but could not be stored: disk full"
// (or "Your 3 changes are kept …" when several wait).
std::string unstored_text(const velyn_ui::record::UnstoredChanges& unstored);

// Called every frame: follows the record set's unstored changes into the status.
void follow_store_state(PdfApp& app, const velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
