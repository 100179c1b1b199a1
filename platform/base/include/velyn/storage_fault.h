#pragma once
// Why the disk refused a write, in the few words the user is shown after
// "could not be stored: " ("disk full"). Stores (rooms, the content store)
// name their failures with these words so that the viewer's messages agree.
#include <cerrno>
#include <cstring>
#include <string>

namespace velyn {

inline constexpr const char* kDiskFullText = "disk full";

// The words for an errno value of a failed write, sync or rename.
inline std::string storage_fault_text(int err) {
  switch (err) {
    case ENOSPC: return kDiskFullText;
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    case EIO: return "disk error";
    case EROFS: return "read-only disk";
    case EACCES:
    case EPERM: return "no permission to write";
    case ENOMEM: return "out of memory";
    default: break;
  }
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace velyn
