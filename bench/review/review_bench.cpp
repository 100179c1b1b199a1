// The review model at scale: a shared document with 10,000 annotations, 2,000
// comments with 3 replies each and 200 signatures. Prints the time of one full
// read, of one dispatched AddAnnotation (apply, commit, append to an SQLite
// room) and of a five-line highlight as one gesture against five dispatches.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "actions/apply.h"
#include "../common/review_fixture.h"
#include "app/pdf_app.h"
#include "velyn_ui/frame_services.h"
#include "velyn_ui/records/record_set.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"
#include "actions/page_plan.h"
#include "actions/review_store.h"
#include "actions/viewer_dispatch.h"
#include "velyn_ui/records/record_id.h"
#include "velyn_ui/records/sqlite_room.h"

// Every allocation of the process is counted: an idle update must make none.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// GCC sees free() of what this operator new returns as a mismatch; it is the pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace pdf_actions;
using A = PdfViewerAction;
using Clock = std::chrono::steady_clock;

constexpr int kAnnotations = bench_fixture::kAnnotations;
constexpr int kComments = bench_fixture::kComments;
constexpr int kSignatures = bench_fixture::kSignatures;
constexpr int kReadRounds = 20;
constexpr int kDispatches = 500;
constexpr int kGestureRounds = 10;

void build(docstore::Document& doc) { bench_fixture::build_review(doc); }

// CPU time of this thread: steadier than wall time when the machine is shared.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  docstore::Document doc;
  build(doc);

  std::size_t sink = 0;
  double best_read = 1e9, best_read_cpu = 1e9;
  for (int i = 0; i < kReadRounds; ++i) {
    const double cpu = thread_cpu_ms();
    const auto start = Clock::now();
    const ReviewModel model = read_review_model(doc);
    best_read = std::min(best_read, ms_since(start));
    best_read_cpu = std::min(best_read_cpu, thread_cpu_ms() - cpu);
    sink += model.annotations.size() + model.comments.size() + model.signatures.size();
  }
  if (sink != static_cast<std::size_t>(kReadRounds) * (kAnnotations + 2 * kComments + kSignatures)) {
    std::fprintf(stderr, "read back %zu records, expected more\n", sink);
    return 1;
  }
  // The viewer's update with nothing changed, bound to a record holding this
  // review: the shared document is not read again, nothing is written,
  // nothing allocated.
  {
    const auto home = std::filesystem::temp_directory_path() / ("review-bench-home-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);  // the search catalogue is written here
    ::setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
    struct Services final : velyn_ui::FrameServices {
      velyn_ui::record::RecordSet set = velyn_ui::record::RecordSet::in_memory();
      const velyn_ui::record::RecordSet& records() const override { return set; }
      velyn_ui::action_host::ActionHost* actions() override { return nullptr; }
    } services;
    pdf_app::PdfApp app(nullptr);
    app.open_sample();
    app.demo_considered = true;  // the bench's own review, not the demo's
    app.record = pdf_app::record_for_path("/tmp/review-bench.pdf");
    auto bound = services.set.document_for(*app.record);
    if (!bound) return 1;
    build(bound->get());
    velyn_ui::TextRenderer text;
    const velyn_ui::Theme theme = velyn_ui::Theme::light();
    velyn_ui::FrameContext ctx{text, theme, 0, &services};
    for (int i = 0; i < 3; ++i) app.update(bound->get(), ctx);  // the first reads the review
    constexpr int kIdleUpdates = 20'000;
    const auto allocations = g_allocations.load();
    const auto started = Clock::now();
    for (int i = 0; i < kIdleUpdates; ++i) {
      ctx.now += 0.016;
      app.update(bound->get(), ctx);
    }
    const double us = ms_since(started) * 1000.0 / kIdleUpdates;
    std::printf("BENCH idle_update_us %.3f us\n", us);
    std::printf("BENCH idle_update_allocations %.2f per update\n",
                double(g_allocations.load() - allocations) / kIdleUpdates);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    if (app.waiting_for_record || app.review.annotations.size() != static_cast<std::size_t>(kAnnotations + kComments)) {
      std::fprintf(stderr, "the viewer read %zu annotations\n", app.review.annotations.size());
      return 1;
    }
  }

  std::printf("BENCH read_review_model %.3f ms\n", best_read);
  std::printf("BENCH read_review_model_cpu %.3f ms\n", best_read_cpu);

  // The same read by parts, in the same order, so each part meets the caches
  // the others left: where the time of one full read goes.
  double best_parts[3] = {1e9, 1e9, 1e9};
  for (int i = 0; i < kReadRounds; ++i) {
    const PagePositions pages(derive_page_plan(doc));
    const double t0 = thread_cpu_ms();
    const auto annotations = read_annotations(doc, pages);
    const double t1 = thread_cpu_ms();
    const auto comments = read_comments(doc, pages);
    const double t2 = thread_cpu_ms();
    const auto signatures = read_signatures(doc, pages);
    const double t3 = thread_cpu_ms();
    best_parts[0] = std::min(best_parts[0], t1 - t0);
    best_parts[1] = std::min(best_parts[1], t2 - t1);
    best_parts[2] = std::min(best_parts[2], t3 - t2);
    sink += annotations.size() + comments.size() + signatures.size();
  }
  std::printf("BENCH read_annotations_cpu %.3f ms\n", best_parts[0]);
  std::printf("BENCH read_comments_cpu %.3f ms\n", best_parts[1]);
  std::printf("BENCH read_signatures_cpu %.3f ms\n", best_parts[2]);

  const auto dir = std::filesystem::temp_directory_path() / ("review-bench-" + std::to_string(::getpid()));
  auto room = velyn_ui::persist::SqliteRoom::open(dir / "room.sqlite3");
  if (!room) {
    std::fprintf(stderr, "room: %s\n", room.error().message.c_str());
    return 1;
  }
  const auto record = velyn_ui::record::RecordId::derived("bench", "review");
  velyn_actions::LocalTransport transport(
      [&](const docstore::Document&, const docstore::Change& change) -> velyn::Result<void> {
        docstore::Change copy = change;
        const auto bytes = docstore::encode_change(copy);
        return (*room)->append_change(record, change, bytes);
      });
  const auto start = Clock::now();
  for (int i = 0; i < kDispatches; ++i) {
    auto outcome = dispatch_viewer_action(
        doc, transport, "bench",
        A::AddAnnotation{"new-" + std::to_string(i), 3, AnnoGeom::Highlight{1, 2, 3, 4}, "yellow", "Ann"});
    if (!outcome) {
      std::fprintf(stderr, "dispatch: %s\n", outcome.error().text().c_str());
      return 1;
    }
  }
  std::printf("BENCH apply_add_annotation %.1f us\n", ms_since(start) * 1000.0 / kDispatches);

  // A highlight over five lines as the viewer makes it: one gesture, one
  // change, one room append, one re-read of the review — against the same
  // five annotations dispatched one by one, each followed by its re-read.
  const auto five_lines = [](int round) {
    std::vector<A> adds;
    for (int line = 0; line < 5; ++line) {
      adds.emplace_back(A::AddAnnotation{"line-" + std::to_string(round) + "-" + std::to_string(line), 4,
                                         AnnoGeom::Highlight{72, 100.0 + 14 * line, 300, 12}, "yellow", "Ann"});
    }
    return adds;
  };
  double gesture_us = 1e12, separate_us = 1e12;
  for (int round = 0; round < kGestureRounds; ++round) {
    const auto gesture = five_lines(2 * round);
    auto started = Clock::now();
    if (!dispatch_viewer_actions(doc, transport, "bench", gesture)) return 1;
    sink += read_review_model(doc).annotations.size();
    gesture_us = std::min(gesture_us, ms_since(started) * 1000.0);

    const auto separate = five_lines(2 * round + 1);
    started = Clock::now();
    for (const A& add : separate) {
      if (!dispatch_viewer_action(doc, transport, "bench", add)) return 1;
      sink += read_review_model(doc).annotations.size();
    }
    separate_us = std::min(separate_us, ms_since(started) * 1000.0);
  }
  std::printf("BENCH gesture_5_lines_us %.0f us\n", gesture_us);
  std::printf("BENCH five_dispatches_us %.0f us\n", separate_us);
  std::printf("RATIO gesture_vs_five_dispatches %.3f\n", gesture_us / separate_us);
  if (sink == 0) return 1;
  room->reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
