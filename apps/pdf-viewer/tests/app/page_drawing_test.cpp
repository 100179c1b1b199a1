// What a page shows, read back from pixels.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/ui/page_canvas.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace {

using velyn_ui::Rect;

// A white image surface a page is drawn onto.
class Surface {
 public:
  Surface(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr_(cairo_create(surface_)) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  ~Surface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  cairo_t* cr() { return cr_; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // Packed 0xAARRGGBB; everything drawn here is over opaque white, so opaque.
  std::uint32_t pixel(int x, int y) {
    cairo_surface_flush(surface_);
    const auto* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
  bool inked(int x, int y) {
    const std::uint32_t p = pixel(x, y);
    const double luma = (0.3 * ((p >> 16) & 0xff) + 0.59 * ((p >> 8) & 0xff) + 0.11 * (p & 0xff)) / 255;
    return luma < 0.6;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void draw(Surface& s, const Rect& page, double zoom, double page_width, const pdf_app::PageContent& content) {
  velyn_ui::Scene scene(s.cr());
  velyn_ui::TextRenderer text;
  pdf_app::draw_page(scene, text, velyn_ui::Theme::light(), page, zoom, page_width, content);
}

// How far the ink at and right of `x0` leans right going up: the mean inked
// column of its top quarter of rows less that of its bottom quarter, as a
// share of the inked height.
double lean(Surface& s, int x0) {
  int top = -1, bottom = -1;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = x0; x < s.width(); ++x) {
      if (!s.inked(x, y)) continue;
      if (top < 0) top = y;
      bottom = y;
      break;
    }
  }
  if (top < 0 || bottom - top < 8) return 0;
  const int band = (bottom - top + 1) / 4;
  const auto mean_column = [&](int from, int to) {
    double sum = 0, count = 0;
    for (int y = from; y < to; ++y) {
      for (int x = x0; x < s.width(); ++x) {
        if (s.inked(x, y)) sum += x, count += 1;
      }
    }
    return count > 0 ? sum / count : 0.0;
  };
  return (mean_column(top, top + band) - mean_column(bottom + 1 - band, bottom + 1)) / (bottom - top + 1);
}

}  // namespace

// A quote is set in italic, other text upright: a capital I drawn as a quote
// leans right going up, as a paragraph it stands straight.
TEST(PageDrawing, QuoteBlocksAreItalic) {
  using K = pdf::source::BlockKind;
  constexpr double kZoom = 4;
  constexpr double kPageWidth = 200;  // a column of 72 points
  struct Case {
    K kind;
    double ink_from;  // points: text starts at 64, a quote's at 78 right of its accent rule
    bool leans;
  };
  for (const Case c : {Case{K::Quote, 70, true}, Case{K::Paragraph, 56, false}}) {
    Surface s(int(kPageWidth * kZoom), 200);
    const std::vector<pdf::source::Block> blocks{{c.kind, "I", 0}};
    pdf_app::PageContent content;
    content.blocks = &blocks;
    draw(s, {0, 0, kPageWidth * kZoom, 200}, kZoom, kPageWidth, content);
    const double slant = lean(s, int(c.ink_from * kZoom));
    if (c.leans) {
      EXPECT_GT(slant, 0.08) << "quote";
    } else {
      EXPECT_LT(std::abs(slant), 0.02) << "paragraph";
    }
  }
}
