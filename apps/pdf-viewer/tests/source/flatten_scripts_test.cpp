// Note texts and signer names in any script, saved and judged by tools we did
// not write: pdftotext gives the text back, pdftoppm shows as much ink as Pango
// draws for the same text (glyphs, not blanks, boxes or question marks), pdffonts
// shows embedded subsets, and such notes keep the file small.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "opened_source_test.h"
#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/markup_drawing.h"
#include "source/markup_text.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace pdf::source {
namespace {

using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::Signature;
using pdf_actions::Swatch;
using testing::kClient;
using testing::kDocument;

struct Script {
  const char* name;
  const char* text;
};

constexpr Script kScripts[] = {
    {"Cyrillic", "Привет мир"},          {"Greek", "Γειά σου κόσμε"}, {"Arabic", "مرحبا بالعالم"},
    {"Hebrew", "שלום עולם"},             {"Chinese", "你好世界"},       {"Japanese", "こんにちは世界"},
    {"Emoji", "👍🎉"},
};

// Where the note of the test is and where its text's baseline starts (points).
constexpr double kNoteX = 100, kNoteY = 100;
constexpr double kTextX = kNoteX + 20, kTextBaseline = kNoteY + 12;
constexpr int kDpi = 288;
// What notes in seven scripts on three pages may add to a save: font subsets
// of a few glyphs each (a whole CJK font would be megabytes).
constexpr std::int64_t kScriptsSizeBudget = 40 * 1024;
constexpr double kScale = kDpi / 72.0;

// True when some font on this machine holds every character of `text`.
bool machine_has_font_for(const std::string& text) {
  FcCharSet* needed = FcCharSetCreate();
  for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c != ' ') FcCharSetAddChar(needed, c);
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, needed);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(needed);
  return found;
}

// pdftotext's line without the directional marks it puts around right-to-left
// runs and without surrounding white space.
std::string without_direction_marks(const std::string& text) {
  std::string out;
  for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c >= 0x202A && c <= 0x202E) continue;
    out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  const auto first = out.find_first_not_of(" \n\f");
  const auto last = out.find_last_not_of(" \n\f");
  return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

struct Ink {
  int pixels = 0;
  int left = -1, right = -1;  // inked columns
  std::vector<int> columns;  // ink per column
  void add(int x) {
    ++pixels;
    if (left < 0 || x < left) left = x;
    right = std::max(right, x);
    if (static_cast<std::size_t>(x) >= columns.size()) columns.resize(static_cast<std::size_t>(x) + 1);
    ++columns[static_cast<std::size_t>(x)];
  }
  // Ink in the columns [from, to) counted from the leftmost inked one.
  int between(int from, int to) const {
    int sum = 0;
    for (int x = left + from; x < left + to && x < static_cast<int>(columns.size()); ++x) sum += columns[x];
    return sum;
  }
};

// Where a line of text starts and its size, in points from the top-left.
struct Line {
  double x, baseline, size;
};

// Dark pixels of a page rendered at kDpi in the band of `line`, rightwards
// from its start.
Ink page_ink(const testing::Raster& page, const Line& line) {
  Ink ink;
  const int x0 = static_cast<int>(line.x * kScale) - 4;
  const int y0 = static_cast<int>((line.baseline - 1.3 * line.size) * kScale);
  const int y1 = static_cast<int>((line.baseline + 0.5 * line.size) * kScale);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < page.width; ++x) {
      const testing::Rgb c = page.at(x, y);
      if (c.r + c.g + c.b < 3 * 160) ink.add(x - x0);
    }
  }
  return ink;
}

// A Pango font map that, like saved text, leaves colour fonts aside: cairo's
// PDF surface writes a colour glyph as an image, so saves prefer outlines.
PangoFontMap* outline_font_map() {
  static PangoFontMap* map = [] {
    PangoFontMap* created = pango_cairo_font_map_new();
    FcConfig* config = FcInitLoadConfig();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(
        "<fontconfig><selectfont><rejectfont><pattern><patelt name=\"color\"><bool>true</bool></patelt>"
        "</pattern></rejectfont></selectfont></fontconfig>"), FcFalse);
    FcConfigBuildFonts(config);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(created), config);
    FcConfigDestroy(config);
    return created;
  }();
  return map;
}

// The same text drawn by Pango in `family` at `size` points and kScale, on white.
Ink reference_ink(const std::string& text, std::string_view family, double size) {
  const int width = 2400, height = 240;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoContext* context = pango_font_map_create_context(outline_font_map());
  PangoLayout* layout = pango_layout_new(context);
  g_object_unref(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, std::string(family).c_str());
  pango_font_description_set_absolute_size(font, size * kScale * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  cairo_move_to(cr, 4, 150 - baseline);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Ink ink;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* px = data + y * stride + x * 4;  // B, G, R, unused
      if (px[0] + px[1] + px[2] < 3 * 160) ink.add(x);
    }
  }
  cairo_surface_destroy(surface);
  return ink;
}

// The saved page shows about as much ink, about as wide, as Pango draws, and
// along the line: every third of an em that Pango inks is inked (a glyph
// left blank or drawn as a box changes its share).
void expect_ink_like_pango(const testing::Raster& page, const Line& line, const std::string& text,
                           std::string_view family) {
  const Ink saved = page_ink(page, line);
  const Ink expected = reference_ink(text, family, line.size);
  ASSERT_GT(expected.pixels, 0);
  EXPECT_GT(saved.pixels, expected.pixels * 2 / 3) << saved.pixels << " vs " << expected.pixels;
  EXPECT_LT(saved.pixels, expected.pixels * 3 / 2) << saved.pixels << " vs " << expected.pixels;
  const int saved_width = saved.right - saved.left, expected_width = expected.right - expected.left;
  EXPECT_NEAR(saved_width, expected_width, expected_width / 8 + 2 * kScale);
  const int step = std::max(1, static_cast<int>(line.size * kScale / 3));
  for (int from = 0; from <= expected_width; from += step) {
    const int want = expected.between(from, from + step);
    if (want < step) continue;  // a gap between words
    const int got = saved.between(from, from + step);
    EXPECT_GT(got * 5, want * 2) << "columns " << from << ".." << from + step << ": " << got << " vs " << want;
    EXPECT_LT(got * 2, want * 5) << "columns " << from << ".." << from + step << ": " << got << " vs " << want;
  }
}

// The non-empty lines of pdftotext's page text, trimmed, without direction marks.
std::vector<std::string> page_lines(const std::filesystem::path& pdf, int page) {
  const std::string p = std::to_string(page);
  std::istringstream text(
      testing::run_command("pdftotext -f " + p + " -l " + p + " '" + pdf.string() + "' -").output);
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    line = without_direction_marks(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// pdffonts lists name, type, encoding, then emb, sub, uni, object and generation.
bool embedded_fonts_are_subsets(const std::filesystem::path& pdf) {
  const std::string listing = testing::run_command("pdffonts '" + pdf.string() + "'").output;
  std::istringstream lines(listing);
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (++row <= 2 || line.empty()) continue;
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    if (words.size() < 6) return false;
    const bool embedded = words[words.size() - 5] == "yes";
    if (embedded && words[0].find('+') == std::string::npos) return false;
  }
  return row > 2;
}

class FlattenScriptsTest : public testing::OpenedSourceTest {};

Annotation note_on(std::string id, std::uint64_t page) {
  return Annotation{std::move(id), page, Swatch::Yellow, "You", AnnoGeom::Note{kNoteX, kNoteY}};
}
Comment comment_on(std::string anno, std::string body) {
  Comment c;
  c.id = "c-" + anno;
  c.anno = std::move(anno);
  c.body = std::move(body);
  return c;
}

// A typed signature's box, and where its script and name lines start.
constexpr double kSignX = 100, kSignY = 400, kSignW = 300, kSignH = 60;
const Line kSignatureScript{kSignX + 0.06 * kSignW, kSignY + 0.10 * kSignH + 0.85 * 0.46 * kSignH,
                            typed_signature_size(kSignH)};

Signature typed_by(std::string signer) {
  return Signature{"s-1", 1, kSignX, kSignY, kSignW, kSignH, std::move(signer), "2024-05-01", std::nullopt};
}

TEST_F(FlattenScriptsTest, NotesAndSignersInEveryScriptComeBackFromTheSavedPage) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    if (!machine_has_font_for(script.text)) {
      std::printf("[  SKIPPED ] %s: no font on this machine holds \"%s\"\n", script.name, script.text);
      continue;
    }
    ReviewSnapshot review;
    review.annotations = {note_on("note-1", 1)};
    review.comments = {comment_on("note-1", script.text)};
    review.signatures = {typed_by(script.text)};
    auto saved = save(review, dir_ / (std::string(script.name) + ".pdf"));
    ASSERT_TRUE(saved) << saved.error().message;
    std::string report;
    EXPECT_TRUE(testing::qpdf_check_ok(*saved, &report)) << report;

    // The page's line, the note, the signature's script and name, its date.
    const std::vector<std::string> expected = {"Page 1", script.text, script.text, script.text, "Signed 2024-05-01"};
    EXPECT_EQ(page_lines(*saved, 1), expected);

    // Glyphs where the note text belongs, as Pango draws them.
    const testing::Raster page = testing::render_page(*saved, 1, kDpi);
    expect_ink_like_pango(page, Line{kTextX, kTextBaseline, kNoteTextSize}, script.text, kMarkupTextFamily);

    // Every embedded font is a subset (its name carries a subset tag).
    EXPECT_TRUE(embedded_fonts_are_subsets(*saved)) << testing::run_command("pdffonts '" + saved->string() + "'").output;
  }
}

TEST_F(FlattenScriptsTest, TypedSignaturesAreWrittenInTheSignatureFace) {
  // Latin text in a face whose glyphs share subroutines: every letter shows.
  auto saved = save(ReviewSnapshot{{}, {}, {typed_by("Ada Lovelace")}}, dir_ / "typed.pdf");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved));
  const std::string fonts = testing::run_command("pdffonts '" + saved->string() + "'").output;
  EXPECT_NE(fonts.find("+DancingScript"), std::string::npos) << fonts;
  const std::vector<std::string> expected = {"Page 1", "Ada Lovelace", "Ada Lovelace", "Signed 2024-05-01"};
  EXPECT_EQ(page_lines(*saved, 1), expected);
  expect_ink_like_pango(testing::render_page(*saved, 1, kDpi), kSignatureScript, "Ada Lovelace", kSignatureFace);
}

TEST_F(FlattenScriptsTest, LatinNotesKeepTheStandardFaceAndScriptsAddOnlySubsets) {
  // Latin-1 and WinAnsi punctuation stay in Helvetica, embedded nowhere.
  ReviewSnapshot latin;
  for (int page = 1; page <= 3; ++page) {
    const std::string id = "n" + std::to_string(page);
    latin.annotations.push_back(note_on(id, static_cast<std::uint64_t>(page)));
    latin.comments.push_back(comment_on(id, "Café “déjà vu” – naïve €5"));
  }
  auto latin_saved = save(latin, dir_ / "latin.pdf");
  ASSERT_TRUE(latin_saved) << latin_saved.error().message;
  const std::string latin_fonts = testing::run_command("pdffonts '" + latin_saved->string() + "'").output;
  EXPECT_NE(latin_fonts.find("Helvetica "), std::string::npos) << latin_fonts;
  EXPECT_EQ(page_lines(*latin_saved, 2), (std::vector<std::string>{"Page 2", "Café “déjà vu” – naïve €5"}));

  // Every script on three pages: the fonts go in as subsets, once per
  // document however many pages use them, and add tens of KB, not megabytes.
  ReviewSnapshot scripts = latin;
  for (std::size_t row = 0; row < std::size(kScripts); ++row) {
    const std::string id = std::string("s-") + kScripts[row].name;
    for (int page = 1; page <= 3; ++page) {
      scripts.annotations.push_back(Annotation{id + std::to_string(page), static_cast<std::uint64_t>(page),
                                               Swatch::Blue, "You", AnnoGeom::Note{300, 200.0 + 40 * double(row)}});
      scripts.comments.push_back(comment_on(id + std::to_string(page), kScripts[row].text));
    }
  }
  // A body of several lines is drawn on one, its breaks as spaces.
  scripts.annotations.push_back(Annotation{"lines", 3, Swatch::Pink, "You", AnnoGeom::Note{100, 600}});
  scripts.comments.push_back(comment_on("lines", "Строка один\nСтрока два"));
  auto scripts_saved = save(scripts, dir_ / "scripts.pdf");
  ASSERT_TRUE(scripts_saved) << scripts_saved.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*scripts_saved));
  EXPECT_TRUE(embedded_fonts_are_subsets(*scripts_saved));
  const auto added = static_cast<std::int64_t>(std::filesystem::file_size(*scripts_saved)) -
                     static_cast<std::int64_t>(std::filesystem::file_size(*latin_saved));
  std::printf("seven scripts on three pages add %lld bytes\n", static_cast<long long>(added));
  EXPECT_LT(added, kScriptsSizeBudget);
  const std::vector<std::string> page3 = page_lines(*scripts_saved, 3);
  for (const std::string expected : {"Café “déjà vu” – naïve €5", "Строка один Строка два"}) {
    EXPECT_NE(std::find(page3.begin(), page3.end(), expected), page3.end())
        << expected << " in " << testing::pdf_text(*scripts_saved, 3);
  }
}

TEST(StandardFontCanShow, HoldsExactlyWinAnsi) {
  struct Case {
    const char* text;
    bool shown;
  };
  const Case cases[] = {
      {"Plain ASCII, tabs\tand digits 0-9", true},
      {"Latin-1: café, Größe, Ærø, ¿qué?", true},
      {"WinAnsi extras: €, „quotes“, ‘single’, – — … • ™ Œ œ Š š Ž ž Ÿ ƒ ˆ ˜ ‰ † ‡ ‹ ›", true},
      {"", true},
      {"Łódź", false},           // Latin Extended-A beyond WinAnsi
      {"Привет", false},         // Cyrillic
      {"a → b", false},          // arrows
      {"👍", false},             // emoji
      {"broken \xff byte", false},  // invalid UTF-8 is drawn as U+FFFD by the text layer
  };
  for (const Case& c : cases) EXPECT_EQ(standard_font_can_show(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace pdf::source
