// Font styles reach the drawn text and keep their own layouts in the cache.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"

namespace {

using velyn_ui::FontStyle;
using velyn_ui::Slant;

constexpr int kSide = 160;

// How far a capital I drawn in `font` leans right going up: the mean inked
// column of its top quarter of rows less that of its bottom quarter, as a
// share of its inked height.
double lean_of_capital_i(velyn_ui::TextRenderer& text, const FontStyle& font) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  {
    velyn_ui::Scene scene(cr);
    text.draw_text(scene, "I", {40, 20}, 96, font, velyn_ui::Color{0, 0, 0, 1});
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto inked = [&](int x, int y) { return data[y * stride + x] > 128; };
  int top = -1, bottom = -1;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (!inked(x, y)) continue;
      if (top < 0) top = y;
      bottom = y;
      break;
    }
  }
  double result = 0;
  if (top >= 0 && bottom - top >= 8) {
    const int band = (bottom - top + 1) / 4;
    const auto mean_column = [&](int from, int to) {
      double sum = 0, count = 0;
      for (int y = from; y < to; ++y) {
        for (int x = 0; x < kSide; ++x) {
          if (inked(x, y)) sum += x, count += 1;
        }
      }
      return count > 0 ? sum / count : 0.0;
    };
    result = (mean_column(top, top + band) - mean_column(bottom + 1 - band, bottom + 1)) / (bottom - top + 1);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return result;
}

}  // namespace

// Upright first, so an italic that found the upright layout in the cache
// would stand straight.
TEST(TextRenderer, ItalicTextLeansAndUprightStandsStraight) {
  velyn_ui::TextRenderer text;
  EXPECT_LT(std::abs(lean_of_capital_i(text, FontStyle{})), 0.02);
  EXPECT_GT(lean_of_capital_i(text, FontStyle{.slant = Slant::Italic}), 0.08);
  EXPECT_GT(lean_of_capital_i(text, FontStyle{.weight = velyn_ui::kWeightBold, .slant = Slant::Italic}), 0.08);
}

TEST(TextRenderer, AFaceOfItsOwnIsMeasuredInThatFace) {
  velyn_ui::TextRenderer text;
  const double ui = text.measure("Signature", 20).width;
  const double script = text.measure("Signature", 20, FontStyle{.face = "Dancing Script"}).width;
  EXPECT_GT(std::abs(script - ui), 1.0) << "interface " << ui << ", script " << script;
}
