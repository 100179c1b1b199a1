// Searching a 1000-page PDF (about 3,000 characters a page) for a word that
// occurs only on page 997, through the viewer's own cycle: the search bar's
// run, text layers from the worker, matches merged as they arrive, until every
// page is counted. The peer is `pdftotext FILE - | grep -c WORD`, timed in the
// same run.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "app/pdf_app.h"
#include "blobstore/blob_store.h"
#include "source/pdfium_library.h"
#include "source/text_index.h"
#include "app/search_run.h"
#include "docstore/document.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 1000;
constexpr int kRarePage = 997;
constexpr int kLines = 40;
constexpr std::string_view kRareWord = "zephyrquill";
// Every wait loop gives up after this many seconds, compared as 300,000 ms against ms_since.
constexpr double kTimeoutSeconds = 300;
// A frame longer than this is counted in over_budget.
constexpr double kFrameBudgetMs = 16;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_pdf(const std::filesystem::path& path) {
  static constexpr std::string_view kWords[] = {"review", "document", "page", "shared", "markup", "viewer",
                                                "layer",  "text",     "note", "render", "search", "signal"};
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  // A fixed seed and a linear congruential step make every run write the same text.
  unsigned seed = 7;
  for (int p = 1; p <= kPages; ++p) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    for (int l = 0; l < kLines; ++l) {
      std::string line;
      // Words are added until the line is at least 74 characters, each followed by a space, so the
      // rare word appended on page 997 stands as a word of its own.
      while (line.size() < 74) {
        seed = seed * 1103515245u + 12345u;
        line += kWords[(seed >> 16) % std::size(kWords)];
        line += ' ';
      }
      if (p == kRarePage && l == 20) line += kRareWord;
      cairo_move_to(cr, 48, 60 + l * 17);
      cairo_show_text(cr, line.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// grep -c counts lines containing the word; `count` stays -1 if the pipe did not open or printed
// no number. The time includes starting the shell and both programs.
double peer_ms(const std::filesystem::path& pdf, long& count) {
  const auto start = Clock::now();
  const std::string cmd = fmt::format("pdftotext '{}' - | grep -c {}", pdf.string(), kRareWord);
  FILE* pipe = popen(cmd.c_str(), "r");
  count = -1;
  if (pipe) {
    if (std::fscanf(pipe, "%ld", &count) != 1) count = -1;
    pclose(pipe);
  }
  return ms_since(start);
}

// Every page's text read straight from PDFium on this thread (load, text
// page, characters), before any viewer opened the file: the floor of a cold
// search on one PDFium thread.
double direct_text_ms(const std::filesystem::path& pdf) {
  const pdf::source::Pdfium* pdfium = pdf::source::shared_pdfium();
  // 0 means no figure: main then prints no ratio against it.
  if (pdfium == nullptr) return 0;
  const pdf::source::PdfiumApi& api = pdfium->api();
  std::ifstream in(pdf, std::ios::binary);
  // The file is read before `start`, so only PDFium's work is timed.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto start = Clock::now();
  FPDF_DOCUMENT doc = api.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
  std::size_t chars = 0;
  for (int i = 0; i < api.FPDF_GetPageCount(doc); ++i) {
    FPDF_PAGE page = api.FPDF_LoadPage(doc, i);
    FPDF_TEXTPAGE text = api.FPDFText_LoadPage(page);
    const int n = api.FPDFText_CountChars(text);
    // Non-zero characters are counted only to show that text was read; with none, 0 is returned.
    for (int c = 0; c < n; ++c) chars += api.FPDFText_GetUnicode(text, c) != 0;
    api.FPDFText_ClosePage(text);
    api.FPDF_ClosePage(page);
  }
  // Taken before closing the document, so closing is not timed.
  const double elapsed = ms_since(start);
  api.FPDF_CloseDocument(doc);
  return chars > 0 ? elapsed : 0;
}

// Rows of the worker's on-disk text index of `pdf`, read through SQLite as
// another process would; 0 while it does not exist.
long indexed_pages(const std::filesystem::path& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The index path comes from the hash of the file's bytes, so it follows the content, not the
  // file name.
  const auto path = pdf::source::text_index_path(blobstore::hash_of(bytes));
  sqlite3* db = nullptr;
  long rows = 0;
  // Opening read-only fails while the index does not exist, leaving `rows` at 0; SQLite accepts
  // null in finalize and close.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pages", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace

int main() {
  // The process id keeps concurrent runs from sharing files.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("pdf-search-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);  // never the user's rooms or catalogue
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);  // nor the user's text indexes
  const auto pdf = dir / "long.pdf";
  write_pdf(pdf);

  long peer_count = 0;
  // Both peers run before any viewer opened the file, so neither meets an index the viewer wrote.
  const double peer = peer_ms(pdf, peer_count);
  const double direct = direct_text_ms(pdf);

  velyn_ui::TextRenderer text;
  const velyn_ui::Theme theme = velyn_ui::Theme::light();
  docstore::Document scratch;
  double now = 0;
  double longest = 0;
  double ui_busy = 0;  // time the UI thread spent in frames
  int over_budget = 0;
  // Each frame advances `now` by 16 ms and times update plus layout, layout only once loaded; it
  // feeds longest, ui_busy and over_budget.
  const auto frame = [&](pdf_app::PdfApp& app) {
    velyn_ui::FrameContext ctx{text, theme, now += 0.016, nullptr};
    const auto start = Clock::now();
    app.update(scratch, ctx);
    if (app.document_loaded) app.layout({0, 0, 1280, 800}, ctx);
    const double f = ms_since(start);
    longest = std::max(longest, f);
    ui_busy += f;
    if (f > kFrameBudgetMs) ++over_budget;
    return f;
  };
  const auto open = [&](pdf_app::PdfApp& app) {
    app.start_open(pdf.string());
    const auto open_start = Clock::now();
    while (!app.document_loaded && ms_since(open_start) < kTimeoutSeconds * 1000) {
      frame(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Open counts only if the document loaded with a raster document; the loop stops at the
    // timeout either way.
    return app.document_loaded && app.doc->raster_document;
  };
  // Milliseconds from typing the query until the whole document was searched.
  const auto search = [&](pdf_app::PdfApp& app) {
    const auto start = Clock::now();
    {
      // Opening the bar, setting the query and running it are timed as one step; it counts towards
      // `longest` but not ui_busy, which only frames add to.
      const auto t = Clock::now();
      pdf_app::open_search(app);
      app.search.field.set_text(std::string(kRareWord));
      pdf_app::run_search(app);
      longest = std::max(longest, ms_since(t));
    }
    // Frames keep the UI cycle running so worker replies are merged, until search_settled or the
    // timeout.
    while (!pdf_app::search_settled(app) && ms_since(start) < kTimeoutSeconds * 1000) {
      frame(app);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return ms_since(start);
  };
  const auto found_rare_word = [](const pdf_app::PdfApp& app) {
    return pdf_app::search_settled(app) && app.search_matches.size() == 1 &&
           app.search_matches.front().page == kRarePage;
  };

  pdf_app::PdfApp app;
  if (!open(app)) {
    std::fprintf(stderr, "the PDF did not open with PDFium: %s\n", app.status.value_or("").c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  // Reset so the figures printed next count only the search's frames, not the open's.
  longest = ui_busy = 0;
  over_budget = 0;
  const double cold = search(app);
  const bool cold_ok = found_rare_word(app);
  std::printf("BENCH search_rare_word_ms %.1f ms\n", cold);
  std::printf("BENCH search_pdftotext_ms %.1f ms\n", peer);
  std::printf("BENCH search_ui_busy_ms %.1f ms\n", ui_busy);
  std::printf("BENCH search_longest_frame_ms %.2f ms\n", longest);
  std::printf("BENCH search_frames_over_16ms %d frames\n", over_budget);
  std::printf("BENCH search_matches %zu matches\n", app.search_matches.size());
  std::printf("RATIO search_vs_pdftotext pdftotext %.3f\n", cold / peer);
  std::printf("BENCH search_direct_pdfium_text_ms %.1f ms\n", direct);
  if (direct > 0) std::printf("RATIO search_vs_direct_pdfium_text pdfium %.3f\n", cold / direct);

  // The worker indexes the rest while idle; then the same search again, and
  // once more from a viewer that opened the file anew.
  const auto wait_start = Clock::now();
  // The index is polled through SQLite every 20 ms while frames keep running, until it holds every
  // page or the timeout passes.
  while (indexed_pages(pdf) < kPages && ms_since(wait_start) < kTimeoutSeconds * 1000) {
    frame(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double indexed = search(app);
  const bool indexed_ok = found_rare_word(app);
  std::printf("BENCH search_indexed_ms %.1f ms\n", indexed);
  // A new viewer on the same file; the cache directory set above still holds the worker's index.
  pdf_app::PdfApp reopened;
  double after_reopen = 0;
  bool reopened_ok = false;
  if (open(reopened)) {
    after_reopen = search(reopened);
    reopened_ok = found_rare_word(reopened);
  }
  std::printf("BENCH search_after_reopen_ms %.1f ms\n", after_reopen);
  std::printf("RATIO search_indexed_vs_pdftotext pdftotext %.3f\n", indexed / peer);
  // Figures are printed first; any failed check, or a peer count other than 1, then fails the run.
  if (!cold_ok || !indexed_ok || !reopened_ok || peer_count != 1) {
    std::fprintf(stderr, "unexpected result: cold=%d indexed=%d reopened=%d peer=%ld status=%s\n", cold_ok,
                 indexed_ok, reopened_ok, peer_count, app.status.value_or("").c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
