#pragma once
// The picture the "import" screenshot state imports into the opened PDF: two
// triangles split by the image's diagonal, written as a PNG file so that it
// goes through the same import as a file the user picked.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "velyn/error.h"

namespace pdf_app {

inline constexpr std::uint32_t kDemoImportWidth = 480;
inline constexpr std::uint32_t kDemoImportHeight = 360;
inline constexpr std::string_view kDemoImportFileName = "velyn_pdf_demo_import.png";

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
inline constexpr Rgb8 kDemoImportUpper{64, 132, 246};  // above the diagonal (x / w > y / h)
inline constexpr Rgb8 kDemoImportLower{246, 132, 64};  // on and below it

// The colour of pixel (x, y).
Rgb8 demo_import_pixel(std::uint32_t x, std::uint32_t y);

// Writes the picture, opaque, as kDemoImportFileName in `dir`; its path, or
// why it could not be written.
velyn::Result<std::filesystem::path> write_demo_import_image(const std::filesystem::path& dir);

}  // namespace pdf_app
