#include "app/ui/markup_layers.h"

#include <cmath>

#include "velyn/fnv1a.h"
#include "velyn_ui/scene.h"

namespace pdf_app {

std::uint64_t selection_hash(std::span<const std::string> selected) {
  velyn::Fnv1a h;
  for (const auto& id : selected) h.add(id).add_byte(0xff);  // ends the id: "ab","c" differs from "a","bc"
  return h.value();
}

std::optional<MarkupPicture> MarkupLayers::picture(double device_scale, velyn_ui::TextRenderer& text,
                                                   const velyn_ui::Theme& theme, const velyn_ui::Rect& page,
                                                   double zoom, const PageContent& content,
                                                   const MarkupPictureKey& key, double margin) {
  if (content.annotations.size() + content.signatures.size() < kMarkupPictureMinItems) return std::nullopt;
  const velyn_ui::Rect area = page.inset(-margin, -margin);
  // Whole device pixels, placed on the pixel grid: the same picture serves
  // every scroll position (the markup may sit up to half a pixel off the
  // page's raster, which no eye sees).
  // (Less a rounding error's worth: a page 396 units high measures 396.00000000000006 once scrolled.)
  constexpr double kRoundingSlack = 1e-6;
  const auto width = static_cast<std::uint32_t>(std::ceil(area.width() * device_scale - kRoundingSlack));
  const auto height = static_cast<std::uint32_t>(std::ceil(area.height() * device_scale - kRoundingSlack));
  if (width == 0 || height == 0 || std::size_t{width} * height * 4 > kMarkupPictureMaxBytes) return std::nullopt;
  const velyn_ui::Point origin{std::round(area.x0 * device_scale) / device_scale,
                               std::round(area.y0 * device_scale) / device_scale};
  const velyn_ui::Rect dest{origin.x, origin.y, origin.x + width / device_scale, origin.y + height / device_scale};

  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key && it->width == width && it->height == height && it->zoom == zoom &&
        it->device_scale == device_scale) {
      entries_.splice(entries_.begin(), entries_, it);
      return MarkupPicture{it->image, dest};
    }
  }
  // Drawn with the page at the picture's own origin plus the margin.
  const velyn_ui::Rect at{margin, margin, margin + page.width(), margin + page.height()};
  velyn_ui::Image image = velyn_ui::draw_to_image(width, height, device_scale, {0, 0}, [&](velyn_ui::Scene& scene) {
    draw_page_markup(scene, text, theme, at, zoom, content);
  });
  if (image.empty()) return std::nullopt;
  bytes_ += std::size_t{width} * height * 4;
  entries_.push_front({key, width, height, zoom, device_scale, image});
  while (bytes_ > kMarkupPictureBudgetBytes && entries_.size() > 1) {
    bytes_ -= std::size_t{entries_.back().width} * entries_.back().height * 4;
    entries_.pop_back();
  }
  return MarkupPicture{std::move(image), dest};
}

void MarkupLayers::clear() {
  entries_.clear();
  bytes_ = 0;
}

}  // namespace pdf_app
