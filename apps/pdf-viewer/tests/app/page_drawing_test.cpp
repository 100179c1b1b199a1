// What a page shows, read back from pixels: the slant of quote blocks and the
// bounds of a signature's ink; and the size rule of typed signatures.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "app/ui/markup_layers.h"
#include "app/ui/page_canvas.h"
#include "app/ui/typed_signature.h"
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

TEST(TypedSignatureSize, FillsTheHeightWithinBoundsThenShrinksToTheWidthDownToAFloor) {
  // A text five times as wide as its size.
  const auto width_at = [](double size) { return 5 * size; };
  struct Case {
    const char* what;
    double box_width, box_height, size;
  };
  const Case cases[] = {
      {"0.85 of the height", 1000, 20, 17},
      {"short box: at least 9", 1000, 4, 9},
      {"tall box: at most 30", 1000, 120, 30},
      {"narrow box: shrunk to its width", 100, 40, 20},
      {"tiny box: never below 7", 10, 4, 7},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(pdf_app::typed_signature_size(c.box_width, c.box_height, width_at), c.size) << c.what;
  }
}

TEST(TypedSignatureText, TrimmedOrSignatureWhenBlank) {
  EXPECT_EQ(pdf_app::typed_signature_text("  Ada Brannic \n"), "Ada Brannic");
  EXPECT_EQ(pdf_app::typed_signature_text(" \t"), "Signature");
}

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

// Nothing a signature draws leaves its box, even when the zoom makes its
// texts' floor sizes larger than the box has room for.
TEST(PageDrawing, ASignatureStaysInsideItsBox) {
  constexpr double kPageWidth = 300, kPageHeight = 200;
  struct Case {
    double zoom;
    const char* signer;
  };
  for (const Case c : {Case{0.5, "Maximiliana Konstantinopoulou-Brannic of the Northern Reaches"}, Case{0.25, ""}}) {
    const Rect page{10, 10, 10 + kPageWidth * c.zoom, 10 + kPageHeight * c.zoom};
    const auto draw_with = [&](Surface& s, std::span<const pdf_actions::Signature* const> signatures) {
      pdf_app::PageContent content;
      content.signatures = signatures;
      draw(s, page, c.zoom, kPageWidth, content);
    };
    pdf_actions::Signature sig{"s1", 1, 40, 40, 218, 74, c.signer, "2026-06-30", std::nullopt};
    const pdf_actions::Signature* shown[] = {&sig};
    Surface bare(int(page.x1) + 10, int(page.y1) + 10), signed_page(bare.width(), bare.height());
    draw_with(bare, {});
    draw_with(signed_page, shown);
    // The outline is stroked on the box's edge: half its width falls outside,
    // and antialiasing touches the pixels it passes into.
    const Rect allowed = Rect{page.x0 + sig.x * c.zoom, page.y0 + sig.y * c.zoom, page.x0 + (sig.x + sig.w) * c.zoom,
                              page.y0 + (sig.y + sig.h) * c.zoom}
                             .inset(-1.5);
    int outside = 0, inside = 0;
    for (int y = 0; y < bare.height(); ++y) {
      for (int x = 0; x < bare.width(); ++x) {
        if (bare.pixel(x, y) == signed_page.pixel(x, y)) continue;
        (allowed.contains({x + 0.5, y + 0.5}) ? inside : outside) += 1;
      }
    }
    EXPECT_GT(inside, 0) << "zoom " << c.zoom;
    EXPECT_EQ(outside, 0) << "zoom " << c.zoom;
  }
}

namespace {

// A page with more markup than is drawn item by item: its picture shows the
// pixels drawing each item shows, is kept while nothing changes (also when
// scrolled), and is drawn anew when the review changes.
TEST(MarkupPictures, AKeptPictureShowsWhatDrawingEveryItemShows) {
  using namespace pdf_actions;
  std::vector<Annotation> annotations;
  for (int i = 0; i < 60; ++i) {
    const double y = 20 + 9 * i;
    annotations.push_back(i % 2 ? Annotation{"h" + std::to_string(i), 1, Swatch::Green, "Ann",
                                             AnnoGeom::Highlight{30, y, 200.0 + i, 6}}
                                : Annotation{"k" + std::to_string(i), 1, Swatch::Blue, "Ann",
                                             AnnoGeom::Ink{{{40, y}, {120, y + 4}, {260, y}}}});
  }
  std::vector<const Annotation*> pointers;
  for (const auto& a : annotations) pointers.push_back(&a);
  pdf_app::PageContent content;
  content.annotations = pointers;

  const Rect page{10, 12, 10 + 306, 12 + 396};
  constexpr double kZoom = 0.5;
  Surface direct(340, 430), kept(340, 430);
  draw(direct, page, kZoom, 612, content);

  pdf_app::MarkupLayers layers;
  velyn_ui::TextRenderer text;
  const auto theme = velyn_ui::Theme::light();
  const pdf_app::MarkupPictureKey key{1, false, 1, 1, 0};
  const auto picture = layers.picture(1, text, theme, page, kZoom, content, key);
  ASSERT_TRUE(picture);
  const std::size_t bytes = layers.bytes();
  content.markup_picture = &*picture;
  draw(kept, page, kZoom, 612, content);

  int inked = 0, differing = 0;
  for (int y = 0; y < direct.height(); ++y) {
    for (int x = 0; x < direct.width(); ++x) {
      const std::uint32_t a = kept.pixel(x, y), b = direct.pixel(x, y);
      inked += a != 0xffffffffu;
      for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 3) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_GT(inked, 1000);
  EXPECT_LT(differing, inked / 200) << "of " << inked << " inked pixels";

  // Kept while nothing changes, also when scrolled off the pixel grid: it is
  // then drawn at the nearest whole pixel.
  const auto scrolled = layers.picture(1, text, theme, page.translated(0.3, 40.6), kZoom, content, key);
  ASSERT_TRUE(scrolled);
  EXPECT_EQ(layers.bytes(), bytes);
  EXPECT_EQ(scrolled->dest.x0, 10);
  EXPECT_EQ(scrolled->dest.y0, 53);
  EXPECT_EQ(scrolled->dest.height(), 396);
  // A new review generation draws a new one.
  ASSERT_TRUE(layers.picture(1, text, theme, page, kZoom, content, {1, false, 1, 2, 0}));
  EXPECT_EQ(layers.bytes(), 2 * bytes);
  // Few items are drawn one by one.
  content.annotations = std::span(pointers).first(pdf_app::kMarkupPictureMinItems - 1);
  EXPECT_FALSE(layers.picture(1, text, theme, page, kZoom, content, key));
}

}  // namespace
