// The viewer at its open limit: a generated 2048-page PDF whose shared record
// holds 2048 page-plan entries, at 1280 × 800 with the page rail and the
// review sidebar shown. Prints
//   first_page_ms_2048    process start until page 1 is shown, against mutool
//                         drawing page 1 of the same file (process start too)
//   frame_scroll_2048     frame times while scrolling one screen per frame, near
//                         the top and near the end, rasters cached
//   plan_move_ms_2048     one MovePagePlan dispatched by the executor plus the
//   plan_delete_ms_2048   next update's re-read (plan, review, what follows it)
//   idle_update_us_2048   an update with nothing changed
//   accessibility_ms_2048 the accessibility tree of one frame
//   scale                    all figures
//   scale --only scroll|plan  one part, for profiling
//   scale --first-page FILE  (internal) prints "SHOWN" once page 1 is shown
#include <cairo-pdf.h>
#include <cairo.h>
#include <time.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/executor.h"
#include "app/launch.h"
#include "../common/headless_viewer.h"
#include "app/pdf_app.h"
#include "docstore/document.h"
#include "velyn_ui/frame_services.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/record_set.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

extern char** environ;

namespace {

using bench_viewer::ms_since;
using bench_viewer::percentile;
using bench_viewer::print_times;
using bench_viewer::thread_cpu_ms;
using bench_viewer::viewer;

using Clock = std::chrono::steady_clock;
using A = pdf_actions::PdfViewerAction;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;
constexpr int kPages = 2048;
constexpr int kScrollScreens = 24;
constexpr int kScrollRounds = 6;
constexpr int kPlanRounds = 25;
constexpr int kFirstPageRounds = 3;
constexpr int kIdleUpdates = 2000;


int first_page(const char* file) {
  auto app = std::make_unique<pdf_app::PdfApp>();
  app->start_open(file);
  auto h = bench_viewer::harness_for(std::move(app), kWidth, kHeight);
  for (;;) {
    h.frame();
    auto& v = viewer(h);
    if (v.document_loaded && !v.waiting_for_record && !v.missing_visible_raster && v.rasters.size() > 0) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::puts("SHOWN");
  return 0;
}

// Wall time from spawning `argv` until it writes to its standard output (or
// exits, for a peer that writes nothing).
double time_to_output(std::vector<std::string> args) {
  const auto start = Clock::now();
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) return -1;
  char buf[16] = {};
  (void)read(out[0], buf, sizeof buf - 1);
  const double elapsed = ms_since(start);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// The viewer driven the way the frame loop drives it, bound to an in-memory
// record set whose actions are dispatched by a host of the viewer's registry.
struct Services final : velyn_ui::FrameServices {
  velyn_ui::record::RecordSet set = velyn_ui::record::RecordSet::in_memory();
  velyn_ui::action_host::ActionHost host{*pdf_app::make_action_registry(),
                                         [](const docstore::Document&, const docstore::Change&) {
                                           return velyn::Result<void>{};
                                         }};
  const velyn_ui::record::RecordSet& records() const override { return set; }
  velyn_ui::action_host::ActionHost* actions() override { return &host; }
};

struct PlanTimes {
  std::vector<double> move, remove, move_cpu, remove_cpu;
  double idle_us = 0;
  double after_max = 0;  // CPU time of the longest update after a gesture, until all settled
};

std::optional<PlanTimes> measure_plan_actions(const std::filesystem::path& pdf) {
  Services services;
  velyn_ui::TextRenderer text;
  const velyn_ui::Theme theme = velyn_ui::Theme::light();
  velyn_ui::FrameContext ctx{text, theme, 0, &services};
  pdf_app::PdfApp app;
  app.start_open(pdf.string());
  docstore::Document scratch;
  docstore::Document* bound = &scratch;
  const velyn_ui::Rect window{0, 0, kWidth, kHeight};
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Open, bind, seed, and wait until the worker holds the plan shown.
  while (!(app.document_loaded && !app.waiting_for_record && app.plan.size() == kPages && !app.pending_plan)) {
    if (Clock::now() > deadline) return std::nullopt;
    ctx.now += 0.016;
    app.update(*bound, ctx);
    app.layout(window, ctx);
    if (app.record && bound == &scratch) {
      auto doc = services.set.document_for(*app.record);
      if (!doc) return std::nullopt;
      bound = &doc->get();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  docstore::Document& document = *bound;
  // The catalogue's first publication, and settling.
  for (int i = 0; i < 1000 && (i < 5 || app.frame_due_in()); ++i) {
    ctx.now += 0.016;
    app.update(document, ctx);
  }
  PlanTimes out;
  const auto idle_start = Clock::now();
  for (int i = 0; i < kIdleUpdates; ++i) {
    ctx.now += 0.016;
    app.update(document, ctx);
  }
  out.idle_us = ms_since(idle_start) * 1000.0 / kIdleUpdates;

  // A move or delete as the rail makes it: the executor's dispatch, then the
  // next frame's update.
  const auto timed = [&](const A& action, std::vector<double>& wall, std::vector<double>& cpu) {
    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    if (!pdf_app::execute(app, document, ctx, std::span(&action, 1))) return false;
    ctx.now += 0.016;
    app.update(document, ctx);
    wall.push_back(ms_since(start));
    cpu.push_back(thread_cpu_ms() - cpu_start);
    return true;
  };
  for (int r = 0; r < kPlanRounds; ++r) {
    const std::size_t n = app.plan.size();
    const std::string id = app.plan[(n / 2 + 37 * static_cast<std::size_t>(r)) % n].id;
    const std::string after = app.plan[(97 * static_cast<std::size_t>(r) + 3) % n].id;
    if (!timed(A::MovePagePlan{id, after == id ? std::nullopt : std::optional(after)}, out.move, out.move_cpu) ||
        !timed(A::DeletePagePlan{app.plan[(n / 3 + 53 * static_cast<std::size_t>(r)) % n].id}, out.remove,
               out.remove_cpu)) {
      return std::nullopt;
    }
    // Frames until the worker took the plan and the catalogue is written
    // again, as between two gestures; the longest update is kept.
    for (int i = 0; i < 400 && (app.pending_plan || app.frame_due_in()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ctx.now += 0.016;
      const double cpu_start = thread_cpu_ms();
      app.update(document, ctx);
      out.after_max = std::max(out.after_max, thread_cpu_ms() - cpu_start);
    }
  }
  if (app.plan.size() != static_cast<std::size_t>(kPages - kPlanRounds)) {
    fmt::print(stderr, "the plan holds {} entries after {} deletes\n", app.plan.size(), kPlanRounds);
    return std::nullopt;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--first-page") return first_page(argv[2]);
  const std::string_view only = argc == 3 && std::string_view(argv[1]) == "--only" ? argv[2] : "";

  const auto dir = std::filesystem::temp_directory_path() / fmt::format("viewer-scale-bench-{}", getpid());
  std::filesystem::create_directories(dir);
  // The search catalogue and the text index are written here, not in the user's home.
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  const auto pdf = dir / "pages-2048.pdf";
  bench_viewer::write_text_pages(pdf, kPages, 20);

  // Scrolling, with the rail and the sidebar shown; a pass over each stretch
  // renders its pages first, so that frames draw cached rasters.
  if (only.empty() || only == "scroll") {
    auto app = std::make_unique<pdf_app::PdfApp>();
    app->start_open(pdf.string());
    auto h = bench_viewer::harness_for(std::move(app), kWidth, kHeight);
    if (auto waited = h.wait_for_visuals(60, false); !waited) {
      fmt::print(stderr, "open failed: {}\n", waited.error().message);
      return 1;
    }
    auto& v = viewer(h);
    if (!v.document_loaded || v.page_count() != kPages) {
      fmt::print(stderr, "open failed: {}\n", v.open_error.value_or("not all pages shown"));
      return 1;
    }
    const double screen = v.regions.canvas.height();
    const auto scroll_to = [&](int k) {
      v.viewport.set_scroll({0, screen * k});
      v.update_current_page();
    };
    std::vector<double> times, cpu_times;
    for (const int from : {0, kPages - kScrollScreens - 2}) {
      for (int k = from; k < from + kScrollScreens; ++k) {
        scroll_to(k);
        (void)h.wait_for_visuals(30, false);
      }
      for (int round = 0; round < kScrollRounds; ++round) {
        scroll_to(from);
        h.frame();
        for (int k = 1; k < kScrollScreens; ++k) {
          const double cpu_start = thread_cpu_ms();
          const auto start = Clock::now();
          h.send(velyn_ui::Wheel{{640, 400}, 0, screen, velyn_ui::WheelUnit::Pixels, velyn_ui::kModNone});
          times.push_back(ms_since(start));
          cpu_times.push_back(thread_cpu_ms() - cpu_start);
        }
      }
    }
    print_times("frame_scroll_2048", times);
    print_times("frame_scroll_2048_cpu", cpu_times);  // the UI thread's own time

    // What a screen reader is handed each frame it asks.
    std::vector<double> tree;
    for (int i = 0; i < 50; ++i) {
      const auto start = Clock::now();
      const auto node = h.accessibility();
      tree.push_back(ms_since(start));
      if (!node) return 1;
    }
    fmt::print("BENCH accessibility_ms_2048 {:.3f} ms\n", percentile(tree, 0.5));
  }

  if (!only.empty() && only != "plan") {
  } else if (auto plan = measure_plan_actions(pdf)) {
    fmt::print("BENCH idle_update_us_2048 {:.2f} us\n", plan->idle_us);
    // Medians of the rounds; CPU time of the UI thread beside the wall time.
    fmt::print("BENCH plan_move_ms_2048 {:.3f} ms\n", percentile(plan->move, 0.5));
    fmt::print("BENCH plan_move_cpu_ms_2048 {:.3f} ms\n", percentile(plan->move_cpu, 0.5));
    fmt::print("BENCH plan_delete_ms_2048 {:.3f} ms\n", percentile(plan->remove, 0.5));
    fmt::print("BENCH plan_delete_cpu_ms_2048 {:.3f} ms\n", percentile(plan->remove_cpu, 0.5));
    fmt::print("BENCH plan_following_update_cpu_max_ms_2048 {:.3f} ms\n", plan->after_max);
  } else {
    fmt::print(stderr, "the plan actions could not be measured\n");
    return 1;
  }

  if (!only.empty()) {
    std::filesystem::remove_all(dir);
    return 0;
  }
  // Best of a few process starts each: the machine is shared.
  double ours = 1e300, peer = 1e300;
  for (int i = 0; i < kFirstPageRounds; ++i) {
    const double t = time_to_output({argv[0], "--first-page", pdf.string()});
    if (t < 0) {
      fmt::print(stderr, "the viewer did not show page 1\n");
      return 1;
    }
    ours = std::min(ours, t);
    const double m = time_to_output({"mutool", "draw", "-q", "-r", "144", "-o", (dir / "page1.png").string(),
                                     pdf.string(), "1"});
    if (m > 0) peer = std::min(peer, m);
  }
  fmt::print("BENCH first_page_ms_2048 {:.1f} ms\n", ours);
  if (peer < 1e300) {
    fmt::print("BENCH mutool_first_page_ms_2048 {:.1f} ms\n", peer);
    fmt::print("RATIO first_page_2048 mutool {:.3f}\n", ours / peer);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
