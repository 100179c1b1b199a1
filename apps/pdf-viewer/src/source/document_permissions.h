#pragma once
// What a PDF's security handler allows, and which saves that permits. A
// document opened through a password keeps the permissions that password
// grants: the owner's grants everything, the user's what the file's P entry
// lists (ISO 32000-1, table 22; bits counted from 1).
#include <cstdint>
#include <string_view>

namespace pdf::source {

inline constexpr std::uint32_t kPermitModifyContents = 1u << 3;  // bit 4
inline constexpr std::uint32_t kPermitAnnotate = 1u << 5;        // bit 6: annotations and form fields
inline constexpr std::uint32_t kPermitEverything = 0xFFFFFFFFu;

struct DocumentProtection {
  bool encrypted = false;  // opened through a security handler (a password, or an empty user password)
  std::uint32_t permissions = kPermitEverything;

  friend bool operator==(const DocumentProtection&, const DocumentProtection&) = default;
};

// The forms a save can take: today's flattens the review into page content
// (the pages change); an editable one would add annotation objects.
enum class SaveForm : std::uint8_t { Flattened, Editable };

// Whether a copy of this form may be written: a flattened copy changes the
// pages, which needs the permission to modify contents; an editable copy
// adds annotations, which needs the permission to annotate.
[[nodiscard]] constexpr bool save_permitted(SaveForm form, const DocumentProtection& protection) {
  if (!protection.encrypted) return true;
  const std::uint32_t needed = form == SaveForm::Flattened ? kPermitModifyContents : kPermitAnnotate;
  return (protection.permissions & needed) != 0;
}

inline constexpr std::string_view kSaveNotPermittedText = "This PDF's permissions don't allow saving a changed copy";

}  // namespace pdf::source
