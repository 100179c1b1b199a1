// Resident memory while a 1000-page PDF is read end to end in the viewer's
// headless cycle at 1280 × 800: every screen scrolled to and drawn once its
// pages arrived, as a reader paging through it would see them. Peak and the
// resident size at the middle and the end (which must not grow with pages
// already left behind). The peer is `mutool draw` rendering every page of the
// same file at the viewer's page width, whose peak is read the same way.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../common/headless_viewer.h"
#include "app/pdf_app.h"
#include "docstore/document.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/record_set.h"

extern char** environ;

namespace {

using bench_viewer::ms_since;
using bench_viewer::percentile;
using bench_viewer::thread_cpu_ms;
using bench_viewer::viewer;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;
constexpr int kPages = 1000;

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  }
  return 0;
}

// Peak resident MiB of `mutool draw` rendering every page `width` pixels wide.
// Read by GNU time, a small process between us and mutool: the kernel keeps
// the largest resident size a process had across exec, so a child spawned from
// this process directly would report our own peak as its own.
double mutool_peak_mib(const std::filesystem::path& pdf, const std::filesystem::path& dir, std::uint32_t width) {
  const std::string w = std::to_string(width);
  // Every page written over one file: disk space is not the point.
  const std::string target = (dir / "mutool.png").string();
  const std::string report = (dir / "mutool-peak.txt").string();
  std::string t0 = "/usr/bin/time", t1 = "-f", t2 = "%M", t3 = "-o", t4 = report;
  std::string a0 = "mutool", a1 = "draw", a2 = "-q", a3 = "-w", a4 = w, a5 = "-o", a6 = target, a7 = pdf.string();
  char* argv[] = {t0.data(), t1.data(), t2.data(), t3.data(), t4.data(), a0.data(), a1.data(), a2.data(),
                  a3.data(),  a4.data(), a5.data(), a6.data(), a7.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, t0.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "memory bench: %s is needed to read mutool's peak\n", t0.c_str());
    return 0;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  std::ifstream in(report);
  double kib = 0;
  return in >> kib ? kib / 1024.0 : 0;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("viewer-memory-bench-{}", getpid());
  std::filesystem::create_directories(dir);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  const auto pdf = dir / "pages-1000.pdf";
  bench_viewer::write_text_pages(pdf, kPages, 40);

  auto app = std::make_unique<pdf_app::PdfApp>();
  app->start_open(pdf.string());
  auto h = velyn_ui::headless::FrameHarness::new_with_theme(velyn_ui::state::State(), std::move(app), kWidth, kHeight,
                                                            velyn_ui::Theme::light());
  h.with_records(velyn_ui::record::RecordSet::in_memory(), docstore::Document());
  if (auto waited = h.wait_for_visuals(60, false); !waited) {
    fmt::print(stderr, "open failed: {}\n", waited.error().message);
    return 1;
  }
  auto& v = static_cast<pdf_app::PdfApp&>(h.widget());
  if (!v.document_loaded) {
    fmt::print(stderr, "open failed: {}\n", v.open_error.value_or("?"));
    return 1;
  }
  const double start_mib = status_mib("VmRSS");
  const double screen = v.regions.canvas.height();
  double mid_mib = 0;
  std::uint32_t page_px = 0;
  for (int k = 0;; ++k) {
    v.viewport.set_scroll({0, screen * k});
    v.update_current_page();
    (void)h.wait_for_visuals(30, false);
    if (k == 0) page_px = static_cast<std::uint32_t>(2 * v.page_width * v.viewport.zoom());
    if (mid_mib == 0 && v.current_page >= kPages / 2) mid_mib = status_mib("VmRSS");
    if (v.current_page >= kPages) break;
  }
  // Let the worker's idle work (text index) settle before the last reading.
  for (int i = 0; i < 200 && (h.widget().busy() || h.widget().needs_frame()); ++i) h.frame();
  const double end_mib = status_mib("VmRSS");
  const double peak_mib = status_mib("VmHWM");
  const double peer = mutool_peak_mib(pdf, dir, page_px);
  fmt::print("BENCH rss_after_open_mib {:.1f} MiB\n", start_mib);
  fmt::print("BENCH rss_mid_mib {:.1f} MiB\n", mid_mib);
  fmt::print("BENCH rss_end_mib {:.1f} MiB\n", end_mib);
  fmt::print("BENCH peak_rss_mib {:.1f} MiB\n", peak_mib);
  fmt::print("BENCH mutool_peak_rss_mib {:.1f} MiB\n", peer);
  if (peer > 0) fmt::print("RATIO peak_rss_vs_mutool mutool {:.3f}\n", peak_mib / peer);
  fmt::print("RATIO rss_end_vs_mid {:.3f}\n", mid_mib > 0 ? end_mib / mid_mib : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}
