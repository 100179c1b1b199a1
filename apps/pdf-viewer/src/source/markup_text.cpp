#include "source/markup_text.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <glib.h>
#include <hb-subset.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace pdf::source {

namespace {

// WinAnsiEncoding's characters outside ASCII and Latin-1 (its codes 0x80-0x9F).
constexpr std::array<gunichar, 27> kWinAnsiExtras = {
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
    0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

// Fonts with colour glyphs stay out of the outline font map.
constexpr const char* kOutlineOnlyRule =
    "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont><pattern>"
    "<patelt name=\"color\"><bool>true</bool></patelt>"
    "</pattern></rejectfont></selectfont></fontconfig>";

// The calling thread's two font maps: outline fonts only, and every font.
// Pango font maps are not shared between threads; these live as long as the
// thread and keep the fonts they loaded for the next save.
struct FontMaps {
  PangoFontMap* outline = nullptr;
  PangoFontMap* any = nullptr;

  FontMaps() {
    any = pango_cairo_font_map_new();
    FcConfig* config = FcInitLoadConfig();
    if (config != nullptr &&
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kOutlineOnlyRule), FcFalse) &&
        FcConfigBuildFonts(config)) {
      outline = pango_cairo_font_map_new();
      if (PANGO_IS_FC_FONT_MAP(outline)) {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(outline), config);  // takes its own reference
      } else {
        g_object_unref(outline);
        outline = nullptr;
      }
    }
    if (config != nullptr) FcConfigDestroy(config);
    if (outline == nullptr) outline = PANGO_FONT_MAP(g_object_ref(any));
  }
  ~FontMaps() {
    g_object_unref(outline);
    g_object_unref(any);
  }
  FontMaps(const FontMaps&) = delete;
  FontMaps& operator=(const FontMaps&) = delete;
};

FontMaps& thread_font_maps() {
  thread_local FontMaps maps;
  return maps;
}

// Valid UTF-8 on one line: every line or paragraph break becomes a space.
std::string one_line(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string line;
  for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      line.push_back(' ');
    } else {
      line.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
  }
  g_free(valid);
  return line;
}

PangoLayout* new_layout(PangoFontMap* map, const std::string& line, TextFace face, double size) {
  PangoContext* context = pango_font_map_create_context(map);
  // Unhinted, unrounded metrics: the PDF is drawn at every size.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);

  PangoLayout* layout = pango_layout_new(context);
  g_object_unref(context);
  PangoFontDescription* font = pango_font_description_new();
  const std::string family(face == TextFace::Signature ? kSignatureFace : kMarkupTextFamily);
  pango_font_description_set_family(font, family.c_str());
  if (face == TextFace::Oblique) pango_font_description_set_style(font, PANGO_STYLE_OBLIQUE);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, line.data(), static_cast<int>(line.size()));
  return layout;
}

// Owned Pango layouts.
struct LayoutUnref {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutUnref>;

Layout lay_out(const ScriptedText& item) {
  FontMaps& maps = thread_font_maps();
  const std::string line = one_line(item.text);
  Layout layout(new_layout(maps.outline, line, item.face, item.size));
  // Characters only a colour font holds are drawn from it, as images.
  if (pango_layout_get_unknown_glyphs_count(layout.get()) > 0 && maps.outline != maps.any) {
    layout.reset(new_layout(maps.any, line, item.face, item.size));
  }
  return layout;
}

bool has_glyph(const PangoGlyphInfo& info) {
  return info.glyph != PANGO_GLYPH_EMPTY && (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
}

// Calls `run_fn(const PangoGlyphItem&)` for every run of `layout`, in visual order.
template <typename RunFn>
void for_each_run(PangoLayout* layout, RunFn&& run_fn) {
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r != nullptr; r = r->next) {
      run_fn(*static_cast<const PangoGlyphItem*>(r->data));
    }
  }
}

// CFF outlines reach the PDF through a copy of the font that HarfBuzz
// subsetted to the glyphs drawn, with their subroutines expanded and glyph
// ids kept: cairo's own CFF subsetter loses glyphs of some fonts (the
// signature face's "c") and copies every shared subroutine (tens of KB per
// CJK font). cairo then subsets that copy as it does every other font.
class CffSubsets {
 public:
  CffSubsets() = default;
  CffSubsets(const CffSubsets&) = delete;
  CffSubsets& operator=(const CffSubsets&) = delete;
  ~CffSubsets() {
    for (auto& [font, scaled] : scaled_) cairo_scaled_font_destroy(scaled);
    for (auto& [face, cairo_face] : faces_) {
      if (cairo_face != nullptr) cairo_font_face_destroy(cairo_face);
    }
  }

  void note_run(const PangoGlyphItem& run) {
    PangoFont* font = run.item->analysis.font;
    hb_face_t* face = cff_face(font);
    if (face == nullptr) return;
    std::set<hb_codepoint_t>& used = glyphs_[face];
    for (int g = 0; g < run.glyphs->num_glyphs; ++g) {
      if (has_glyph(run.glyphs->glyphs[g])) used.insert(run.glyphs->glyphs[g].glyph);
    }
  }

  // Makes the subsetted copies of every noted face.
  void build() {
    for (auto& [face, used] : glyphs_) faces_.emplace(face, subset_face(face, used));
  }

  // The font to draw `font`'s run with, or nullptr for Pango's own.
  cairo_scaled_font_t* lookup_scaled(PangoFont* font, cairo_scaled_font_t* pango_scaled) {
    hb_face_t* face = cff_face(font);
    if (face == nullptr) return nullptr;
    auto found = faces_.find(face);
    if (found == faces_.end() || found->second == nullptr) return nullptr;
    auto [it, fresh] = scaled_.try_emplace(font, nullptr);
    if (fresh) {
      cairo_matrix_t font_matrix, ctm;
      cairo_scaled_font_get_font_matrix(pango_scaled, &font_matrix);
      cairo_scaled_font_get_ctm(pango_scaled, &ctm);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_scaled_font_get_font_options(pango_scaled, options);
      it->second = cairo_scaled_font_create(found->second, &font_matrix, &ctm, options);
      cairo_font_options_destroy(options);
      if (cairo_scaled_font_status(it->second) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(it->second);
        it->second = nullptr;
      }
    }
    return it->second;
  }

 private:
  static hb_face_t* cff_face(PangoFont* font) {
    if (font == nullptr) return nullptr;
    hb_font_t* hb_font = pango_font_get_hb_font(font);
    if (hb_font == nullptr) return nullptr;
    hb_face_t* face = hb_font_get_face(hb_font);
    hb_blob_t* cff = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
    const bool is_cff = hb_blob_get_length(cff) > 0;
    hb_blob_destroy(cff);
    return is_cff ? face : nullptr;
  }

  // What a cairo font face made from a subset keeps alive: the font bytes and
  // the FreeType face reading them, with a library of its own, since cairo
  // may release the face later on whichever thread drops its last font.
  struct FtSubset {
    hb_blob_t* blob = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    static void release(void* data) {
      auto* self = static_cast<FtSubset*>(data);
      if (self->face != nullptr) FT_Done_Face(self->face);
      if (self->library != nullptr) FT_Done_FreeType(self->library);
      hb_blob_destroy(self->blob);
      delete self;
    }
  };

  static cairo_font_face_t* subset_face(hb_face_t* face, const std::set<hb_codepoint_t>& used) {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) return nullptr;
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    for (hb_codepoint_t glyph : used) hb_set_add(glyphs, glyph);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_DESUBROUTINIZE);
    hb_face_t* subset = hb_subset_or_fail(face, input);
    hb_subset_input_destroy(input);
    if (subset == nullptr) return nullptr;
    auto* holder = new FtSubset;
    holder->blob = hb_face_reference_blob(subset);
    hb_face_destroy(subset);
    unsigned int length = 0;
    const char* data = hb_blob_get_data(holder->blob, &length);
    if (length == 0 || FT_Init_FreeType(&holder->library) != 0 ||
        FT_New_Memory_Face(holder->library, reinterpret_cast<const FT_Byte*>(data), static_cast<FT_Long>(length), 0,
                           &holder->face) != 0) {
      FtSubset::release(holder);
      return nullptr;
    }
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(holder->face, 0);
    static cairo_user_data_key_t key;
    if (cairo_font_face_set_user_data(cairo_face, &key, holder, &FtSubset::release) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(cairo_face);
      FtSubset::release(holder);
      return nullptr;
    }
    return cairo_face;
  }

  std::map<hb_face_t*, std::set<hb_codepoint_t>> glyphs_;
  std::map<hb_face_t*, cairo_font_face_t*> faces_;  // nullptr: subsetting failed, Pango's font is used
  std::map<PangoFont*, cairo_scaled_font_t*> scaled_;
};

// Draws one shaped run with its left end at `pen` on the baseline `y`; returns
// the pen after it. Glyphs go left to right; each cluster carries its text.
double show_run(cairo_t* cr, CffSubsets& subsets, const char* text, const PangoGlyphItem& run, double pen,
                double y) {
  const PangoItem& item = *run.item;
  const PangoGlyphString& glyphs = *run.glyphs;
  const int count = glyphs.num_glyphs;
  // The logical starts of the run's clusters, to find where each one ends.
  std::vector<int> starts(glyphs.log_clusters, glyphs.log_clusters + count);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  std::vector<cairo_glyph_t> drawn;
  std::vector<cairo_text_cluster_t> clusters;
  std::string cluster_text;
  drawn.reserve(static_cast<std::size_t>(count));
  for (int g = 0; g < count; ++g) {
    const PangoGlyphInfo& info = glyphs.glyphs[g];
    const bool drawable = has_glyph(info);
    if (drawable) {
      drawn.push_back(cairo_glyph_t{info.glyph, pen + info.geometry.x_offset / double(PANGO_SCALE),
                                    y + info.geometry.y_offset / double(PANGO_SCALE)});
    }
    pen += info.geometry.width / double(PANGO_SCALE);
    const int start = glyphs.log_clusters[g];
    if (g > 0 && glyphs.log_clusters[g - 1] == start) {
      if (drawable) ++clusters.back().num_glyphs;
      continue;
    }
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    const int end = next == starts.end() ? item.length : *next;
    cluster_text.append(text + item.offset + start, static_cast<std::size_t>(end - start));
    clusters.push_back(cairo_text_cluster_t{end - start, drawable ? 1 : 0});
  }
  cairo_scaled_font_t* font =
      item.analysis.font != nullptr ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item.analysis.font)) : nullptr;
  if (font != nullptr && !drawn.empty()) {
    cairo_scaled_font_t* subset = subsets.lookup_scaled(item.analysis.font, font);
    cairo_set_scaled_font(cr, subset != nullptr ? subset : font);
    cairo_show_text_glyphs(cr, cluster_text.data(), static_cast<int>(cluster_text.size()), drawn.data(),
                           static_cast<int>(drawn.size()), clusters.data(), static_cast<int>(clusters.size()),
                           static_cast<cairo_text_cluster_flags_t>(0));
  }
  return pen;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<std::uint8_t>*>(closure)->insert(static_cast<std::vector<std::uint8_t>*>(closure)->end(),
                                                           data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool standard_font_can_show(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    const bool shown = c < 0x80 || (c >= 0xA0 && c <= 0xFF) ||
                       std::find(kWinAnsiExtras.begin(), kWinAnsiExtras.end(), c) != kWinAnsiExtras.end();
    if (!shown) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

struct TextLayerDocument::Impl {
  struct Page {
    double width = 0, height = 0;
    std::vector<ScriptedText> texts;
  };
  std::vector<Page> pages;
};

TextLayerDocument::TextLayerDocument() : impl_(std::make_unique<Impl>()) {}

TextLayerDocument::~TextLayerDocument() = default;

std::size_t TextLayerDocument::page_count() const { return impl_->pages.size(); }

std::size_t TextLayerDocument::add_page(double width, double height, std::span<const ScriptedText> texts) {
  impl_->pages.push_back(Impl::Page{width, height, std::vector<ScriptedText>(texts.begin(), texts.end())});
  return impl_->pages.size() - 1;
}

velyn::Result<std::vector<std::uint8_t>> TextLayerDocument::finish() {
  std::vector<std::uint8_t> bytes;
  if (impl_->pages.empty()) return bytes;
  // Every text is laid out first, so each CFF font is subsetted once for all pages.
  std::vector<std::vector<Layout>> layouts;
  CffSubsets subsets;
  for (const Impl::Page& page : impl_->pages) {
    auto& laid = layouts.emplace_back();
    for (const ScriptedText& text : page.texts) {
      laid.push_back(lay_out(text));
      for_each_run(laid.back().get(), [&](const PangoGlyphItem& run) { subsets.note_run(run); });
    }
  }
  subsets.build();

  const Impl::Page& first = impl_->pages.front();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&append_bytes, &bytes, first.width, first.height);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t p = 0; p < impl_->pages.size(); ++p) {
    const Impl::Page& page = impl_->pages[p];
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t t = 0; t < page.texts.size(); ++t) {
      PangoLayout* layout = layouts[p][t].get();
      const char* text = pango_layout_get_text(layout);
      double pen = page.texts[t].x;
      for_each_run(layout, [&](const PangoGlyphItem& run) {
        pen = show_run(cr, subsets, text, run, pen, page.texts[t].y);
      });
    }
    cairo_show_page(cr);
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t written = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS) return velyn::fail(cairo_status_to_string(drawn));
  if (written != CAIRO_STATUS_SUCCESS) return velyn::fail(cairo_status_to_string(written));
  return bytes;
}

}  // namespace pdf::source
