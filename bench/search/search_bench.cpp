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

#include "app/pdf_app.h"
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
constexpr double kTimeoutSeconds = 300;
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
  unsigned seed = 7;
  for (int p = 1; p <= kPages; ++p) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    for (int l = 0; l < kLines; ++l) {
      std::string line;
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

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("pdf-search-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);  // never the user's rooms or catalogue
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  const auto pdf = dir / "long.pdf";
  write_pdf(pdf);

  long peer_count = 0;
  const double peer = peer_ms(pdf, peer_count);

  velyn_ui::TextRenderer text;
  const velyn_ui::Theme theme = velyn_ui::Theme::light();
  docstore::Document scratch;
  double now = 0;
  pdf_app::PdfApp app;
  const auto frame = [&] {
    velyn_ui::FrameContext ctx{text, theme, now += 0.016, nullptr};
    const auto start = Clock::now();
    app.update(scratch, ctx);
    if (app.document_loaded) app.layout({0, 0, 1280, 800}, ctx);
    return ms_since(start);
  };
  app.start_open(pdf.string());
  const auto open_start = Clock::now();
  while (!app.document_loaded && ms_since(open_start) < kTimeoutSeconds * 1000) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!app.document_loaded || !app.doc->raster_document) {
    std::fprintf(stderr, "the PDF did not open with PDFium: %s\n", app.status.value_or("").c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }

  const auto start = Clock::now();
  double longest = 0;
  double ui_busy = 0;  // time the UI thread spent in frames
  int over_budget = 0;
  {
    const auto t = Clock::now();
    pdf_app::open_search(app);
    app.search.field.set_text(kRareWord);
    pdf_app::run_search(app);
    longest = ms_since(t);
  }
  while (!pdf_app::search_settled(app) && ms_since(start) < kTimeoutSeconds * 1000) {
    const double f = frame();
    longest = std::max(longest, f);
    ui_busy += f;
    if (f > kFrameBudgetMs) ++over_budget;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double ours = ms_since(start);
  const bool complete = pdf_app::search_settled(app);
  std::printf("BENCH search_rare_word_ms %.1f ms\n", ours);
  std::printf("BENCH search_pdftotext_ms %.1f ms\n", peer);
  std::printf("BENCH search_ui_busy_ms %.1f ms\n", ui_busy);
  std::printf("BENCH search_longest_frame_ms %.2f ms\n", longest);
  std::printf("BENCH search_frames_over_16ms %d frames\n", over_budget);
  std::printf("BENCH search_matches %zu matches\n", app.search_matches.size());
  std::printf("RATIO search_vs_pdftotext pdftotext %.3f\n", ours / peer);
  if (!complete || app.search_matches.size() != 1 || app.search_matches.front().page != kRarePage ||
      peer_count != 1) {
    std::fprintf(stderr, "unexpected result: complete=%d matches=%zu peer=%ld status=%s\n", complete,
                 app.search_matches.size(), peer_count, app.status.value_or("").c_str());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
