#pragma once
// Interface state remembered between sessions, such as the folder the file
// pickers start in. It is state, not configuration: one small JSON object in
// $XDG_STATE_HOME/io.velyn.pdfviewer/state.json (~/.local/state when unset),
// written whole to a temporary file and renamed into place. Losing it loses
// nothing of a review, so a missing, damaged or oversized file reads as
// nothing remembered. UI thread only (a write is one small file).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "source/document_permissions.h"
#include "velyn/error.h"

namespace pdf_app {

// A larger file is not ours to read: it reads as nothing remembered.
inline constexpr std::uintmax_t kRememberedStateLimit = 64 * 1024;

struct RememberedState {
  std::optional<std::filesystem::path> last_folder;  // absolute
  std::optional<pdf::source::SaveForm> save_form;    // the form the save picker last chose
  // The object as read, so that members this version does not know survive a rewrite.
  std::string stored;
};

std::filesystem::path remembered_state_path();
RememberedState read_remembered_state(const std::filesystem::path& file);
velyn::Result<void> write_remembered_state(const std::filesystem::path& file, const RememberedState& state);

}  // namespace pdf_app
