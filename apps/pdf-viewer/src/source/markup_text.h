#pragma once
// Markup text that the standard Helvetica faces cannot show — characters
// beyond WinAnsi (Cyrillic, Greek, Arabic, Hebrew, CJK, emoji, ...) and typed
// signatures, which are written in the signature face — drawn onto the pages
// of a separate PDF made with cairo's PDF surface. Pango finds the fonts
// through fontconfig by what the text needs (a fallback font per run),
// HarfBuzz shapes each run, and cairo embeds only the glyphs used, as font
// subsets with their Unicode mappings, so the text stays extractable. The
// structure pass lays each of these pages over its saved page.
//
// Glyphs go out in visual order (left to right along the line) with each
// cluster's characters in logical order, which is how text extractors expect
// right-to-left runs. Fonts whose glyphs are colour bitmaps are passed over
// while an outline font covers the text: cairo writes a bitmap glyph as an
// image, which draws but carries no text.
//
// Worker thread only: the font maps are the calling thread's own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velyn/error.h"

namespace pdf::source {

// The handwriting face typed signatures are shown in; the saved file uses it too.
inline constexpr std::string_view kSignatureFace = "Dancing Script";
// The family asked of fontconfig for text the standard Helvetica cannot hold,
// so Latin letters within it come out in Helvetica or its closest match.
inline constexpr std::string_view kMarkupTextFamily = "Helvetica";

enum class TextFace { Regular, Oblique, Signature };

// One line of markup text: its baseline starts at (x, y), in points from the
// page's top-left corner, y downward. Line breaks within it are drawn as spaces.
struct ScriptedText {
  std::string text;  // UTF-8; invalid sequences are drawn as U+FFFD
  TextFace face = TextFace::Regular;
  double size = 0;
  double x = 0, y = 0;
};

// True when every character of `text` has a code in WinAnsiEncoding, which
// PDFium's standard Helvetica faces are written with.
bool standard_font_can_show(std::string_view text);

// A PDF of text layers, one page per call to add_page, drawn and written into
// memory by finish (every text is shaped first, so each font is subsetted
// once for the whole document).
class TextLayerDocument {
 public:
  TextLayerDocument();
  ~TextLayerDocument();
  TextLayerDocument(const TextLayerDocument&) = delete;
  TextLayerDocument& operator=(const TextLayerDocument&) = delete;

  // Adds a page of `width` × `height` points showing `texts` in black;
  // returns its index.
  std::size_t add_page(double width, double height, std::span<const ScriptedText> texts);
  std::size_t page_count() const;

  // Ends the document: its bytes, empty when no page was added. Error: cairo's text.
  velyn::Result<std::vector<std::uint8_t>> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pdf::source
