#pragma once
// What the benchmarks of the viewer's headless cycle share: a generated PDF of
// text pages, the viewer in a headless frame harness bound to an in-memory
// record set, and timing helpers. Header-only; each benchmark links pdf_app
// and cairo.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/pdf_app.h"
#include "docstore/document.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/record_set.h"

namespace bench_viewer {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: steadier than wall time when the machine is shared.
inline double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::min(double(v.size() - 1), p * double(v.size() - 1) + 0.5));
  return v[i];
}

// "BENCH <name>_p50" and "_p99" lines for frame times in milliseconds.
inline void print_times(std::string_view name, const std::vector<double>& times) {
  fmt::print("BENCH {}_p50 {:.3f} ms\n", name, percentile(times, 0.5));
  fmt::print("BENCH {}_p99 {:.3f} ms\n", name, percentile(times, 0.99));
}

// `count` Letter pages, each titled "Page n" over `lines` lines of text.
inline void write_text_pages(const std::filesystem::path& path, int count, int lines) {
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(s);
  for (int i = 1; i <= count; ++i) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 28);
    cairo_move_to(cr, 72, 120);
    cairo_show_text(cr, fmt::format("Page {}", i).c_str());
    cairo_set_font_size(cr, 11);
    for (int l = 0; l < lines; ++l) {
      cairo_move_to(cr, 72, 160 + l * 14);
      cairo_show_text(cr, "The quick brown fox jumps over the lazy dog while the keeper climbs the stair.");
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// The viewer in a headless harness of `width` × `height`, bound to an
// in-memory record set.
inline velyn_ui::headless::FrameHarness harness_for(std::unique_ptr<pdf_app::PdfApp> app, std::uint32_t width,
                                                    std::uint32_t height) {
  auto h = velyn_ui::headless::FrameHarness::new_with_theme(velyn_ui::state::State(), std::move(app), width, height,
                                                            velyn_ui::Theme::light());
  h.with_records(velyn_ui::record::RecordSet::in_memory(), docstore::Document());
  return h;
}

inline pdf_app::PdfApp& viewer(velyn_ui::headless::FrameHarness& h) {
  return static_cast<pdf_app::PdfApp&>(h.widget());
}

}  // namespace bench_viewer
