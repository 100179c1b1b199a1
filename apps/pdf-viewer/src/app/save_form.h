#pragma once
// The two forms a save takes, as the save picker, the state file and
// automation name them: "flattened" (the markup drawn into the pages, the
// default) and "editable" (the pages untouched, the markup written as PDF
// annotations).
#include <optional>
#include <string_view>

#include "source/document_permissions.h"

namespace pdf_app {

inline constexpr std::string_view kSaveFormFlattened = "flattened";
inline constexpr std::string_view kSaveFormEditable = "editable";
// The save picker's choice: its id, label and the options' labels.
inline constexpr std::string_view kSaveFormChoice = "form";
inline constexpr std::string_view kSaveFormChoiceLabel = "Save as";
inline constexpr std::string_view kSaveFormFlattenedLabel = "Flattened";
inline constexpr std::string_view kSaveFormEditableLabel = "Editable annotations";

[[nodiscard]] constexpr std::string_view save_form_name(pdf::source::SaveForm form) {
  return form == pdf::source::SaveForm::Editable ? kSaveFormEditable : kSaveFormFlattened;
}
// Exactly the two names; anything else is none.
[[nodiscard]] constexpr std::optional<pdf::source::SaveForm> parse_save_form(std::string_view name) {
  if (name == kSaveFormFlattened) return pdf::source::SaveForm::Flattened;
  if (name == kSaveFormEditable) return pdf::source::SaveForm::Editable;
  return std::nullopt;
}

}  // namespace pdf_app
