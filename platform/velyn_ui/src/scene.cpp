/*
 * Wraps a cairo context for drawing shapes, images and grouped layers, and defines the pixel and
 * path types it draws. Image keeps premultiplied native-endian ARGB words in shared, read-only
 * storage, built either from straight RGBA bytes or from words already in that format. Path only
 * records operations; Scene::apply replays them into cairo, and the shape helpers build a fresh
 * Path per call and pass it to fill or stroke. push_clip and push_layer each pair a cairo_save
 * with an entry on stack_, and pop undoes the latest one, compositing alpha layers. draw_to_image
 * renders a callback offscreen and copies the result into an Image.
 */
#include "velyn_ui/scene.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <numbers>

namespace velyn_ui {

Image Image::from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  Image img;
  // The count is computed in size_t; a zero side or any byte-count mismatch returns an empty
  // Image.
  const std::size_t count = std::size_t{width} * height;
  if (width == 0 || height == 0 || rgba.size() != count * 4) return img;
  // Every word is written below: no zero fill first.
  auto pixels = std::make_shared_for_overwrite<std::uint32_t[]>(count);
  std::uint32_t* out = pixels.get();
  const std::uint8_t* in = rgba.data();
  // Rendered pages are opaque: runs of opaque pixels only swap red and blue
  // within each word (a loop the compiler vectorises); the rest are
  // premultiplied with rounding, c * a / 255.
  static_assert(std::endian::native == std::endian::little, "words are read as little-endian RGBA");
  // Pixels are handled in runs of 64 words, and a run takes the fast path only if every alpha byte
  // in it is 0xFF.
  constexpr std::size_t kRun = 64;
  std::uint32_t word[kRun];
  for (std::size_t i = 0; i < count; i += kRun) {
    const std::size_t n = std::min(kRun, count - i);
    std::memcpy(word, in + i * 4, n * 4);  // little-endian: R | G << 8 | B << 16 | A << 24
    std::uint32_t alpha = 0xFF;
    // ANDing every alpha in the run leaves 0xFF only when all of them are opaque.
    for (std::size_t j = 0; j < n; ++j) alpha &= word[j] >> 24;
    if (alpha == 0xFF) {
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t p = word[j];
        // Keeps alpha and green in place and swaps the red and blue bytes. Bytes R=0x10, G=0x20,
        // B=0x30, A=0xFF read as 0xFF302010 and become 0xFF102030, cairo's native ARGB32 word.
        out[i + j] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
      }
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t* px = in + (i + j) * 4;
        const std::uint32_t a = px[3];
        // Rounded premultiply: c = 200 and a = 128 give (25600 + 127) / 255 = 100.
        auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        // Reads the source bytes directly, not the copied word, and packs them as premultiplied
        // ARGB.
        out[i + j] = (a << 24) | (pm(px[0]) << 16) | (pm(px[1]) << 8) | pm(px[2]);
      }
    }
  }
  img.width_ = width;
  img.height_ = height;
  // Aliasing shared_ptr: it shares ownership of the array but exposes it as const, so copies of
  // the Image share the pixels.
  img.pixels_ = std::shared_ptr<const std::uint32_t>(pixels, pixels.get());
  return img;
}

Image Image::from_native(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> argb) {
  Image img;
  // The words are taken as already premultiplied native ARGB; only their count is checked.
  if (width == 0 || height == 0 || argb.size() != std::size_t{width} * height) return img;
  img.width_ = width;
  img.height_ = height;
  auto words = std::make_shared<const std::vector<std::uint32_t>>(std::move(argb));
  // Points into the moved vector, while the shared_ptr keeps that vector alive.
  img.pixels_ = std::shared_ptr<const std::uint32_t>(words, words->data());
  return img;
}

Path& Path::move_to(Point p) {
  ops_.push_back({Op::Move, p, {}, {}});
  return *this;
}
Path& Path::line_to(Point p) {
  ops_.push_back({Op::Line, p, {}, {}});
  return *this;
}
Path& Path::curve_to(Point c1, Point c2, Point end) {
  ops_.push_back({Op::Curve, c1, c2, end});
  return *this;
}
Path& Path::close() {
  ops_.push_back({Op::Close, {}, {}, {}});
  return *this;
}
Path& Path::rect(const Rect& r) {
  return move_to({r.x0, r.y0}).line_to({r.x1, r.y0}).line_to({r.x1, r.y1}).line_to({r.x0, r.y1}).close();
}
Path& Path::rounded_rect(const Rect& r, double radius) {
  // The radius is clamped to half the shorter side, so corners never overlap; a zero or negative
  // radius gives a plain rectangle.
  const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  if (rad <= 0) return rect(r);
  // Quarter circles as cubic Béziers (kappa = 0.5523).
  constexpr double k = 0.5522847498;
  // c is the distance from a corner to each control point: with radius 10, c is about 4.48.
  const double c = rad * (1 - k);
  move_to({r.x0 + rad, r.y0});
  line_to({r.x1 - rad, r.y0});
  curve_to({r.x1 - c, r.y0}, {r.x1, r.y0 + c}, {r.x1, r.y0 + rad});
  line_to({r.x1, r.y1 - rad});
  curve_to({r.x1, r.y1 - c}, {r.x1 - c, r.y1}, {r.x1 - rad, r.y1});
  line_to({r.x0 + rad, r.y1});
  curve_to({r.x0 + c, r.y1}, {r.x0, r.y1 - c}, {r.x0, r.y1 - rad});
  line_to({r.x0, r.y0 + rad});
  curve_to({r.x0, r.y0 + c}, {r.x0 + c, r.y0}, {r.x0 + rad, r.y0});
  return close();
}
Path& Path::circle(Point center, double radius) {
  // A full circle is stored as one Arc op with its radius, and apply expands it.
  ops_.push_back({Op::Arc, center, {}, {}, radius});
  return *this;
}

void Scene::apply(const Path& path) {
  // Clears any previous path, so each fill or stroke uses only this path.
  cairo_new_path(cr_);
  for (const auto& s : path.ops_) {
    switch (s.op) {
      case Path::Op::Move: cairo_move_to(cr_, s.a.x, s.a.y); break;
      case Path::Op::Line: cairo_line_to(cr_, s.a.x, s.a.y); break;
      case Path::Op::Curve: cairo_curve_to(cr_, s.a.x, s.a.y, s.b.x, s.b.y, s.c.x, s.c.y); break;
      case Path::Op::Close: cairo_close_path(cr_); break;
      case Path::Op::Arc:
        // A new sub-path keeps cairo from drawing a line from the current point to the arc's
        // start.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, s.a.x, s.a.y, s.radius, 0, 2 * std::numbers::pi);
        cairo_close_path(cr_);
        break;
    }
  }
}

static void set_color(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void Scene::fill(const Path& path, Color color) {
  apply(path);
  set_color(cr_, color);
  cairo_fill(cr_);
}

void Scene::stroke(const Path& path, const StrokeStyle& style, Color color) {
  apply(path);
  set_color(cr_, color);
  cairo_set_line_width(cr_, style.width);
  cairo_set_miter_limit(cr_, style.miter_limit);
  // Any join other than Round or Bevel maps to miter; likewise, caps other than Round or Square
  // map to butt.
  cairo_set_line_join(cr_, style.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr_, style.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
  // An empty dash list gives a solid line.
  cairo_set_dash(cr_, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dash_offset);
  cairo_stroke(cr_);
  // Dashing is reset after each stroke so it does not carry over to later drawing on this context.
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Scene::fill_rect(const Rect& r, Color color) { fill(Path().rect(r), color); }
void Scene::fill_rounded_rect(const Rect& r, double radius, Color color) {
  fill(Path().rounded_rect(r, radius), color);
}
void Scene::stroke_rect(const Rect& r, double width, Color color) {
  stroke(Path().rect(r), StrokeStyle::solid(width), color);
}
void Scene::stroke_rounded_rect(const Rect& r, double radius, double width, Color color) {
  stroke(Path().rounded_rect(r, radius), StrokeStyle::solid(width), color);
}
void Scene::fill_circle(Point center, double radius, Color color) { fill(Path().circle(center, radius), color); }
void Scene::stroke_circle(Point center, double radius, double width, Color color) {
  stroke(Path().circle(center, radius), StrokeStyle::solid(width), color);
}
void Scene::line(Point a, Point b, double width, Color color, LineCap cap) {
  stroke(Path().move_to(a).line_to(b), StrokeStyle::solid(width, cap), color);
}

void Scene::draw_image(const Image& image, const Rect& dest, ImageFilter filter) {
  // An empty image or a zero-area destination draws nothing.
  if (image.empty() || !dest.has_area()) return;
  const auto px = image.argb();
  // cairo only reads the pixels; the surface borrows them for this call.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(px.data())), CAIRO_FORMAT_ARGB32,
      static_cast<int>(image.width()), static_cast<int>(image.height()), static_cast<int>(image.width() * 4));
  // save/restore bounds the clip, transform and source set below to this call.
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.x0, dest.y0, dest.width(), dest.height());
  cairo_clip(cr_);
  cairo_translate(cr_, dest.x0, dest.y0);
  // Maps image pixels onto dest: a 200-pixel-wide image drawn into a 100-unit-wide dest scales x
  // by 0.5.
  cairo_scale(cr_, dest.width() / image.width(), dest.height() / image.height());
  cairo_set_source_surface(cr_, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_),
                           filter == ImageFilter::Nearest ? CAIRO_FILTER_NEAREST
                           : filter == ImageFilter::Fast  ? CAIRO_FILTER_BILINEAR
                                                          : CAIRO_FILTER_GOOD);
  // Pad extends the edge pixels outward, so filtering at dest's border samples the edge colour
  // instead of transparency.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_paint(cr_);
  cairo_restore(cr_);
  // Destroyed only after restore has replaced the source that referenced it.
  cairo_surface_destroy(surface);
}

void Scene::push_clip(const Rect& r, double radius) {
  cairo_save(cr_);
  apply(Path().rounded_rect(r, radius));
  cairo_clip(cr_);
  // Each push records its kind so that pop knows whether to composite a group; every push must be
  // matched by one pop.
  stack_.emplace_back(Layer::Clip, 1.0);
}

void Scene::push_layer(double alpha, const Rect& clip, double radius) {
  cairo_save(cr_);
  apply(Path().rounded_rect(clip, radius));
  cairo_clip(cr_);
  // Drawing after this goes to an offscreen group that pop composites at the stored alpha, inside
  // the clip set just before.
  cairo_push_group(cr_);
  stack_.emplace_back(Layer::Alpha, std::clamp(alpha, 0.0, 1.0));
}

void Scene::pop() {
  // Extra pops are ignored.
  if (stack_.empty()) return;
  const auto [kind, alpha] = stack_.back();
  stack_.pop_back();
  if (kind == Layer::Alpha) {
    // The group is composited before restore, because it was pushed after the save that restore
    // undoes.
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_restore(cr_);
}

}  // namespace velyn_ui

namespace velyn_ui {

double Scene::device_scale() const {
  double sx = 1, sy = 1;
  // Reads the group target, so inside push_layer this is the group surface's scale; only the x
  // scale is returned.
  cairo_surface_get_device_scale(cairo_get_group_target(cr_), &sx, &sy);
  return sx;
}

Image draw_to_image(std::uint32_t width, std::uint32_t height, double device_scale, Point origin,
                    const std::function<void(Scene&)>& paint) {
  // A zero size, a non-positive scale or a failed surface yields an empty Image.
  if (width == 0 || height == 0 || device_scale <= 0) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  // width and height are device pixels; with device scale s, paint draws in units where one unit
  // covers s pixels.
  cairo_surface_set_device_scale(surface, device_scale, device_scale);
  cairo_t* cr = cairo_create(surface);
  // Shifts the view so the user-space point origin lands at the image's top-left.
  cairo_translate(cr, -origin.x, -origin.y);
  {
    // The Scene is scoped so it is gone before the context it wraps is destroyed.
    Scene scene(cr);
    paint(scene);
  }
  cairo_destroy(cr);
  // Flushes pending drawing before the pixel data is read directly.
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> argb(std::size_t{width} * height);
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Copied row by row because cairo's stride may exceed width * 4.
    std::memcpy(argb.data() + std::size_t{y} * width, data + std::size_t(y) * std::size_t(stride), width * 4u);
  }
  cairo_surface_destroy(surface);
  // cairo's data is already premultiplied native ARGB, which is what from_native expects.
  return Image::from_native(width, height, std::move(argb));
}

}  // namespace velyn_ui
