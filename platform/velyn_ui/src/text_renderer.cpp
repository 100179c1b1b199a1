/*
 * Measures and draws text with Pango on top of cairo, caching one PangoLayout per distinct
 * request. layout_for builds a byte key from the text, face, scaled size, weight, slant, wrap
 * width and alignment. On a hit it returns the cached entry; otherwise it creates the layout and
 * records its metrics. The cache is bounded by kLayoutCacheEntries and evicts through an LRU list
 * of keys kept beside it. Measuring, drawing, wrapped drawing and character boxes all go through
 * layout_for, so text measured and then drawn with the same parameters reuses one layout.
 */
#include "velyn_ui/text_renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

#include "velyn_ui/scene.h"

namespace velyn_ui {

namespace {

PangoWeight pango_weight(int weight) {
  // The weight is clamped to the regular..bold range; any value that equals none of the medium,
  // semibold or bold constants maps to normal.
  switch (std::clamp(weight, kWeightRegular, kWeightBold)) {
    case kWeightMedium: return PANGO_WEIGHT_MEDIUM;
    case kWeightSemibold: return PANGO_WEIGHT_SEMIBOLD;
    case kWeightBold: return PANGO_WEIGHT_BOLD;
    default: return PANGO_WEIGHT_NORMAL;
  }
}

PangoAlignment pango_alignment(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return PANGO_ALIGN_CENTER;
    case TextAlign::Right: return PANGO_ALIGN_RIGHT;
    // Left and any other alignment map to left.
    default: return PANGO_ALIGN_LEFT;
  }
}

void append_bytes(std::string& key, const void* value, std::size_t size) {
  // Appends a value's raw bytes to a cache key, so two values match only if they are
  // bit-identical.
  key.append(static_cast<const char*>(value), size);
}

}  // namespace

PangoContext* create_text_context() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // Unhinted metrics: the same text measures the same at every device scale,
  // which keeps layouts and headless frames stable.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // The resolution is fixed at 96 regardless of the display.
  pango_cairo_context_set_resolution(context, 96.0);
  return context;
}

void set_layout_style(PangoLayout* layout, const std::string& face, double px, int weight,
                      std::optional<double> wrap_width, Slant slant) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, face.c_str());
  // The size is at least 1 pixel and is set as an absolute size in Pango units (PANGO_SCALE per
  // pixel).
  pango_font_description_set_absolute_size(desc, std::max(1.0, px) * PANGO_SCALE);
  pango_font_description_set_weight(desc, pango_weight(weight));
  pango_font_description_set_style(desc, slant == Slant::Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (wrap_width) {
    // The wrap width is at least 1 pixel; lines break at words, and also inside a word too long
    // for a line.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, *wrap_width) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    // A width of -1 disables wrapping.
    pango_layout_set_width(layout, -1);
  }
}

TextRenderer::TextRenderer(std::string face) : face_(std::move(face)), context_(create_text_context()) {}

TextRenderer::~TextRenderer() {
  // Each cached layout holds one reference, released here before the context.
  for (auto& [key, entry] : cache_) g_object_unref(entry.layout);
  g_object_unref(context_);
}

void TextRenderer::set_text_scale(double scale) {
  // Non-positive scales are ignored, so scale_ stays usable as a multiplier.
  if (scale > 0) scale_ = scale;
}

TextRenderer::Entry& TextRenderer::layout_for(std::string_view text, double size, const FontStyle& font,
                                              std::optional<double> wrap_width, TextAlign align) {
  // Every size is multiplied by scale_, so metrics come out at the scaled size; an unset wrap
  // width is keyed as -1.
  const double px = size * scale_;
  const double width = wrap_width.value_or(-1.0);
  // An empty face in the font style falls back to the renderer's own face.
  const std::string_view face = font.face.empty() ? std::string_view(face_) : font.face;
  std::string key(text);
  // NUL bytes separate the text from the face, and the face from the binary fields.
  key.push_back('\0');
  key.append(face);
  key.push_back('\0');
  append_bytes(key, &px, sizeof px);
  append_bytes(key, &font.weight, sizeof font.weight);
  append_bytes(key, &font.slant, sizeof font.slant);
  append_bytes(key, &width, sizeof width);
  append_bytes(key, &align, sizeof align);

  if (auto it = cache_.find(key); it != cache_.end()) {
    // A hit moves its key to the front of the LRU list without copying it.
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second;
  }
  // At capacity, the least recently used entry (the list's back) is evicted and its layout
  // released before the new one is made.
  if (cache_.size() >= kLayoutCacheEntries) {
    auto victim = cache_.find(lru_.back());
    g_object_unref(victim->second.layout);
    cache_.erase(victim);
    lru_.pop_back();
  }

  PangoLayout* layout = pango_layout_new(context_);
  set_layout_style(layout, std::string(face), px, font.weight, wrap_width, font.slant);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_alignment(layout, pango_alignment(align));

  PangoRectangle logical;
  // Logical extents, in Pango units, are divided by PANGO_SCALE to give pixel width and height.
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMetrics m;
  m.width = logical.width / double(PANGO_SCALE);
  m.height = logical.height / double(PANGO_SCALE);
  m.baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  m.lines = pango_layout_get_line_count(layout);

  lru_.push_front(key);
  // The entry keeps an iterator to its LRU node, so later hits can splice it in constant time.
  auto [it, inserted] = cache_.emplace(std::move(key), Entry{layout, m, lru_.begin()});
  return it->second;
}

TextMetrics TextRenderer::measure(std::string_view text, double size, int weight, std::optional<double> wrap_width,
                                  TextAlign align) {
  return measure(text, size, FontStyle{.weight = weight}, wrap_width, align);
}

TextMetrics TextRenderer::measure(std::string_view text, double size, const FontStyle& font,
                                  std::optional<double> wrap_width, TextAlign align) {
  return layout_for(text, size, font, wrap_width, align).metrics;
}

TextMetrics TextRenderer::draw(Scene& scene, Entry& entry, Point at, Color color) {
  cairo_t* cr = scene.native();
  // save/restore keeps the colour and current point from leaking into later drawing; the layout's
  // top-left is placed at at.
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_move_to(cr, at.x, at.y);
  pango_cairo_show_layout(cr, entry.layout);
  cairo_restore(cr);
  return entry.metrics;
}

TextMetrics TextRenderer::draw_text(Scene& scene, std::string_view text, Point at, double size, Color color) {
  return draw_text(scene, text, at, size, FontStyle{}, color);
}

TextMetrics TextRenderer::draw_text(Scene& scene, std::string_view text, Point at, double size, const FontStyle& font,
                                    Color color) {
  return draw(scene, layout_for(text, size, font, std::nullopt, TextAlign::Left), at, color);
}

TextMetrics TextRenderer::draw_text_weighted(Scene& scene, std::string_view text, Point at, double size,
                                             int weight, Color color) {
  return draw_text(scene, text, at, size, FontStyle{.weight = weight}, color);
}

std::vector<TextRenderer::CharBox> TextRenderer::char_boxes(std::string_view text, double size, int weight,
                                                           double width) {
  return char_boxes(text, size, FontStyle{.weight = weight}, width);
}

std::vector<TextRenderer::CharBox> TextRenderer::char_boxes(std::string_view text, double size, const FontStyle& font,
                                                           double width) {
  std::vector<CharBox> out;
  if (text.empty()) return out;
  // The layout wraps at width, so the boxes follow the wrapped lines.
  Entry& entry = layout_for(text, size, font, width, TextAlign::Left);
  PangoLayoutIter* it = pango_layout_get_iter(entry.layout);
  do {
    const int index = pango_layout_iter_get_index(it);
    // Line ends are visited too (at the index after the line): keep each character once.
    if (index < 0 || static_cast<std::size_t>(index) >= text.size()) continue;
    // An index not past the last recorded one is a repeat. continue in a do-while still runs the
    // loop condition, which advances the iterator.
    if (!out.empty() && out.back().byte >= static_cast<std::size_t>(index)) continue;
    PangoRectangle r;
    pango_layout_iter_get_char_extents(it, &r);
    // Right-to-left extents can have a negative width, so min/max make x0 <= x1; boxes are
    // relative to the layout's top-left.
    const double x0 = double(std::min(r.x, r.x + r.width)) / PANGO_SCALE;
    const double x1 = double(std::max(r.x, r.x + r.width)) / PANGO_SCALE;
    out.push_back({static_cast<std::size_t>(index), Rect{x0, double(r.y) / PANGO_SCALE, x1,
                                                          double(r.y + r.height) / PANGO_SCALE}});
  } while (pango_layout_iter_next_char(it));
  pango_layout_iter_free(it);
  return out;
}

TextMetrics TextRenderer::draw_wrapped(Scene& scene, std::string_view text, Point at, double width, double size,
                                       int weight, Color color, TextAlign align) {
  return draw_wrapped(scene, text, at, width, size, FontStyle{.weight = weight}, color, align);
}

TextMetrics TextRenderer::draw_wrapped(Scene& scene, std::string_view text, Point at, double width, double size,
                                       const FontStyle& font, Color color, TextAlign align) {
  // Wrapped drawing shares cache entries with measure calls given the same width and alignment.
  return draw(scene, layout_for(text, size, font, width, align), at, color);
}

}  // namespace velyn_ui
