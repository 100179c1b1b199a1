/*
 * Builds a page's text layer (UTF-8 text plus one box per character) and its plain text from
 * PDFium's character list. read_chars pulls code points, and loose boxes when asked.
 * build_text_layer and build_page_text filter and encode them with the same rule and give nothing
 * when more than kPageCharLimit characters survive. read_text_layer caches layers per source page
 * and records their text in the source's text index. read_source_page_text tries that index, then
 * the layer cache, before reading without boxes.
 */
#include "source/page_text.h"

#include <glib.h>

#include <algorithm>

namespace pdf::source {
namespace {

// NUL, UTF-16 surrogate halves and values past U+10FFFF are dropped. read_chars and both builders
// use this same test, so their counts of kept characters agree.
bool keep_code_point(std::uint32_t code) {
  return code != 0 && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
}

}  // namespace

TextLayer build_text_layer(const std::vector<RawChar>& chars, double page_height) {
  TextLayer layer;
  // Reservation is capped at the limit, so a huge input never reserves more than a layer can hold.
  layer.boxes.reserve(std::min(chars.size(), kPageCharLimit));
  layer.text.reserve(std::min(chars.size(), kPageCharLimit));  // ASCII-sized; longer text grows it
  std::size_t kept = 0;
  for (const RawChar& c : chars) {
    if (!keep_code_point(c.code)) continue;
    // The check comes before counting, so exactly kPageCharLimit kept characters still make a
    // layer and one more empties it.
    if (kept == kPageCharLimit) return {};  // too many characters: no layer at all
    ++kept;
    CharBox box;
    // A character without a box keeps CharBox's default geometry but still gets its offset and
    // code.
    if (c.box) {
      const double left = c.box->left;
      const double right = c.box->right;
      const double top = c.box->top;
      const double bottom = c.box->bottom;
      box.x = left;
      box.y = page_height - top;
      // Clamped to zero, so an inverted box gives zero size rather than a negative one.
      box.width = std::max(right - left, 0.0);
      box.height = std::max(top - bottom, 0.0);
    }
    // Offset of the character's first UTF-8 byte; after "aé" (1 + 2 bytes) the next box gets 3.
    box.byte_offset = layer.text.size();
    box.ch = c.code;
    // Six bytes is the most g_unichar_to_utf8 writes for one character.
    char utf8[6];
    int len = g_unichar_to_utf8(c.code, utf8);
    layer.text.append(utf8, static_cast<std::size_t>(len));
    layer.boxes.push_back(box);
  }
  return layer;
}

namespace {

// The characters of source page (source, page) as PDFium reports them, with
// their boxes when `boxes` is set; none when the page or its text cannot be
// loaded. Characters past the limit are not read: one more than the limit is
// enough to tell that the page has too many.
std::optional<std::vector<RawChar>> read_chars(const WorkerDocument& doc, const PlanSlot& slot, bool boxes) {
  // The caller must have checked slot.source against doc.sources.
  const Rasterizer& raster = doc.sources[slot.source].rasterizer;
  const PdfiumApi& api = raster.api();
  PdfiumPage page = load_pdfium_page(api, raster.handle(), static_cast<int>(slot.page));
  // A page that fails to load gives a null text page, so both failures end in nullopt.
  PdfiumTextPage text(page ? api.FPDFText_LoadPage(page.get()) : nullptr, PdfiumTextPageCloser{&api});
  if (!text) return std::nullopt;
  const int count = api.FPDFText_CountChars(text.get());
  std::vector<RawChar> chars;
  // count can be negative on failure, hence the clamp to 0 through limit + 1.
  chars.reserve(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(kPageCharLimit) + 1)));
  std::size_t kept = 0;
  // Stops once limit + 1 characters are kept, enough for the builders to reject the page.
  for (int i = 0; i < count && kept <= kPageCharLimit; ++i) {
    RawChar c;
    c.code = api.FPDFText_GetUnicode(text.get(), i);
    if (!keep_code_point(c.code)) continue;
    ++kept;
    if (boxes) {
      FS_RECTF rect{};
      // The box stays unset when PDFium cannot report it.
      if (api.FPDFText_GetLooseCharBox(text.get(), i, &rect)) c.box = rect;
    }
    chars.push_back(c);
  }
  return chars;
}

std::optional<PlanSlot> slot_at(const WorkerDocument& doc, std::uint64_t page_index) {
  if (page_index >= doc.plan.size() || !doc.plan[page_index]) return std::nullopt;
  if (doc.plan[page_index]->source >= doc.sources.size()) return std::nullopt;
  return *doc.plan[page_index];
}

}  // namespace

// Same filter and same limit as build_text_layer, so the result equals that layer's text byte for
// byte.
std::string build_page_text(const std::vector<RawChar>& chars) {
  std::string text;
  text.reserve(std::min(chars.size(), kPageCharLimit));
  std::size_t kept = 0;
  for (const RawChar& c : chars) {
    if (!keep_code_point(c.code)) continue;
    if (++kept > kPageCharLimit) return {};
    char utf8[6];
    text.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c.code, utf8)));
  }
  return text;
}

SharedTextLayer read_text_layer(WorkerDocument& doc, std::uint64_t page_index) {
  const auto slot = slot_at(doc, page_index);
  if (!slot) return std::make_shared<const TextLayer>();
  const auto key = std::make_pair(slot->source, slot->page);
  // Layers are cached per source page, so a duplicated page reuses the first read.
  if (SharedTextLayer cached = doc.text_cache.find(key)) return cached;

  const double height = doc.source_page_size(slot->source, slot->page).value_or(kDefaultPageSize).height;
  const auto chars = read_chars(doc, *slot, true);
  // A page whose text cannot be read caches an empty layer, so later calls do not retry it.
  SharedTextLayer layer =
      std::make_shared<const TextLayer>(chars ? build_text_layer(*chars, height) : TextLayer{});
  doc.text_cache.insert(key, layer);
  // The index may be absent for a source; then only the layer cache keeps the text.
  if (TextIndex* index = doc.source_text(slot->source).index()) index->store(slot->page, layer->text);
  return layer;
}

std::string read_source_page_text(WorkerDocument& doc, std::size_t source, std::size_t page) {
  TextIndex* index = doc.source_text(source).index();
  if (index != nullptr) {
    // The index comes first because it holds text without the cost of boxes.
    if (auto stored = index->text(page)) return std::move(*stored);
  }
  if (SharedTextLayer cached = doc.text_cache.find({source, page})) return cached->text;
  const PlanSlot slot{source, page};
  // Boxes are skipped here since only the text is wanted.
  const auto chars = read_chars(doc, slot, false);
  std::string text = chars ? build_page_text(*chars) : std::string();
  // Empty text is stored as well, so a failing or textless page is not read again.
  if (index != nullptr) index->store(page, text);
  return text;
}

}  // namespace pdf::source
