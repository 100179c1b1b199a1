#include "app/demo_import.h"

#include <png.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pdf_app {

Rgb8 demo_import_pixel(std::uint32_t x, std::uint32_t y) {
  // Compared as fractions of the sides: the split runs corner to corner.
  const bool upper = double(x) / kDemoImportWidth > double(y) / kDemoImportHeight;
  return upper ? kDemoImportUpper : kDemoImportLower;
}

velyn::Result<std::filesystem::path> write_demo_import_image(const std::filesystem::path& dir) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t(kDemoImportWidth) * kDemoImportHeight * 3);
  for (std::uint32_t y = 0; y < kDemoImportHeight; ++y) {
    for (std::uint32_t x = 0; x < kDemoImportWidth; ++x) {
      const Rgb8 c = demo_import_pixel(x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  }
  const std::filesystem::path path = dir / kDemoImportFileName;
  // Written aside and renamed into place: another screenshot importing the
  // same file at the same time never reads half of it.
  const std::filesystem::path partial = dir / fmt::format("{}.{}.partial", kDemoImportFileName, ::getpid());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kDemoImportWidth;
  image.height = kDemoImportHeight;
  image.format = PNG_FORMAT_RGB;  // no alpha channel: every pixel is opaque
  if (png_image_write_to_file(&image, partial.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    const std::string cause = image.message;
    png_image_free(&image);
    return velyn::fail(fmt::format("Couldn't write {}: {}", path.string(), cause));
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    const std::string cause = ec.message();
    std::filesystem::remove(partial, ec);
    return velyn::fail(fmt::format("Couldn't write {}: {}", path.string(), cause));
  }
  return path;
}

}  // namespace pdf_app
