#pragma once
// Pages that carry much review markup keep it as one picture. Drawing a few
// hundred highlights, strokes and signatures costs tens of milliseconds a
// frame; the picture is drawn once per (review, plan, selection, size) and
// then costs one image per frame, so scrolling and every frame a script or a
// collaborator causes stay fast whatever the review holds. Pages with little
// markup draw it directly, as before. UI thread only.
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>

#include "app/ui/page_canvas.h"
#include "velyn_ui/image.h"

namespace pdf_app {

// Markup items (annotations and signatures) from which a page's markup is
// kept as a picture.
inline constexpr std::size_t kMarkupPictureMinItems = 48;
// The pictures kept, in bytes; the least recently drawn go first.
inline constexpr std::size_t kMarkupPictureBudgetBytes = 64u << 20;
// A picture larger than this (a page zoomed far in) is not kept.
inline constexpr std::size_t kMarkupPictureMaxBytes = 16u << 20;

// What a picture shows, beside its size: which page, and the generations of
// the plan and the review it was drawn from.
struct MarkupPictureKey {
  std::uint64_t position = 0;  // page from 1, or a rail thumbnail's page
  bool thumbnail = false;
  std::uint64_t plan_generation = 0;
  std::uint64_t review_generation = 0;
  std::uint64_t selection = 0;  // hash of the selected annotations' ids
  friend bool operator==(const MarkupPictureKey&, const MarkupPictureKey&) = default;
};

struct MarkupPicture {
  velyn_ui::Image image;
  velyn_ui::Rect dest;  // where it is drawn, in the scene's units
};

// A hash of the selected ids, for MarkupPictureKey::selection.
std::uint64_t selection_hash(std::span<const std::string> selected);

class MarkupLayers {
 public:
  // The picture of `content`'s markup over `page` (at `zoom`, drawn `margin`
  // units beyond the page on every side), drawn now or kept from an earlier
  // frame; none when the page has too little markup to be worth one, or the
  // picture would be too large.
  std::optional<MarkupPicture> picture(double device_scale, velyn_ui::TextRenderer& text,
                                       const velyn_ui::Theme& theme, const velyn_ui::Rect& page, double zoom,
                                       const PageContent& content, const MarkupPictureKey& key, double margin = 0);
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  void clear();

 private:
  struct Entry {
    MarkupPictureKey key;
    std::uint32_t width = 0, height = 0;
    double zoom = 0, device_scale = 0;
    velyn_ui::Image image;
  };
  std::list<Entry> entries_;  // most recently drawn first
  std::size_t bytes_ = 0;
};

}  // namespace pdf_app
