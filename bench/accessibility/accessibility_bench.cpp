// The accessibility tree of a viewer whose review holds 2,000 comments (each
// listed with its four buttons, the Comments tab shown), 10,000 annotations
// and 200 signatures, with the search bar open on 250 matches. Prints how
// long building the tree takes, its JSON form and the bindings derived from
// it; the peer is the resource tree built from the same state.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

#include "../common/review_fixture.h"
#include "actions/resource_tree.h"
#include "app/accessibility_tree.h"
#include "app/pdf_app.h"
#include "app/resource_context.h"
#include "backend/atk_bridge.h"
#include "velyn_ui/a11y/access_json.h"
#include "velyn_ui/a11y/semantic_action.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/record_set.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 200;
constexpr std::uint64_t kMatches = 250;

// The median of `rounds` runs of `work`, in milliseconds.
double median_ms(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::size_t count_nodes(const velyn_ui::a11y::AccessNode& n) {
  std::size_t total = 1;
  for (const auto& c : n.children) total += count_nodes(c);
  return total;
}

}  // namespace

int main() {
  const auto home = std::filesystem::temp_directory_path() / ("accessibility-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);

  auto app = std::make_unique<pdf_app::PdfApp>(nullptr);
  app->open_sample();
  app->demo_considered = true;  // the bench's review, not the demo's
  app->record = pdf_app::record_for_path("/tmp/accessibility-bench.pdf");
  auto records = velyn_ui::record::RecordSet::in_memory();
  bench_fixture::build_review(records.document_for(*app->record)->get());
  auto& viewer = *app;
  auto harness = velyn_ui::headless::FrameHarness::new_with_theme(velyn_ui::state::State(), std::move(app), 1280, 800,
                                                                  velyn_ui::Theme::light());
  harness.with_records(std::move(records), docstore::Document());
  for (int i = 0; i < 3; ++i) harness.frame();

  // The Comments tab and the search bar, with 250 matches over the pages.
  if (!harness.perform_semantic_action({"pdf.tab:comments", velyn_ui::a11y::ActionKind::Click, {}}) ||
      !harness.perform_semantic_action({"pdf.search.input", velyn_ui::a11y::ActionKind::SetValue, "velyn"})) {
    std::fprintf(stderr, "the viewer did not take the set-up actions\n");
    return 1;
  }
  viewer.search.block_matches.clear();
  for (std::uint64_t j = 0; j < kMatches; ++j) viewer.search.block_matches.push_back({j % 6 + 1, 0, j, 5});
  std::sort(viewer.search.block_matches.begin(), viewer.search.block_matches.end(),
            [](const auto& a, const auto& b) { return a.page < b.page || (a.page == b.page && a.start < b.start); });
  harness.frame();

  const auto tree = pdf_app::accessibility_tree(viewer);
  const std::size_t comments = viewer.review.comments.size();
  if (comments < std::size_t(bench_fixture::kComments)) {
    std::fprintf(stderr, "the viewer read only %zu comments\n", comments);
    return 1;
  }
  const auto* results = velyn_ui::a11y::find_node(tree, "pdf.search.results");
  if (!results || results->children.size() != pdf_app::kMaxResultNodes) {
    std::fprintf(stderr, "the results list is not the capped one\n");
    return 1;
  }

  std::size_t sink = 0;
  const double build = median_ms(kRounds, [&] { sink += pdf_app::accessibility_tree(viewer).children.size(); });
  const double json = median_ms(kRounds / 4, [&] { sink += velyn_ui::a11y::to_json(tree).size(); });
  const double bindings =
      median_ms(kRounds, [&] { sink += velyn_ui::a11y::semantic_action_bindings(tree).all().size(); });
  const auto context = pdf_app::resource_context(viewer);
  const double resources = median_ms(kRounds, [&] { sink += pdf_actions::resource_tree(*context).size(); });

  // The ATK objects brought in step after one change: the current match
  // moves, so two result items swap their selected state. The change runs
  // outside the clock; the sync builds the tree as the window's does, and
  // the tree's own build (a11y_tree_ms) is subtracted.
  velyn_ui::backend::AtkBridge bridge(
      nullptr, {[&] { return std::optional(pdf_app::accessibility_tree(viewer)); },
                [](const velyn_ui::a11y::SemanticAction&) {}});
  bridge.activate();
  std::vector<double> syncs;
  for (int i = 0; i < kRounds; ++i) {
    harness.perform_semantic_action({fmt::format("pdf.match:{}", i % 2), velyn_ui::a11y::ActionKind::Click, {}});
    const auto start = Clock::now();
    bridge.sync();
    syncs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(syncs.begin(), syncs.end());
  const double sync = syncs[syncs.size() / 2];

  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  std::printf("BENCH a11y_tree_ms %.3f ms (%zu nodes, %zu comments, %llu matches)\n", build, count_nodes(tree),
              comments, static_cast<unsigned long long>(kMatches));
  std::printf("BENCH a11y_tree_json_ms %.3f ms\n", json);
  std::printf("BENCH a11y_bindings_ms %.3f ms\n", bindings);
  std::printf("BENCH resource_tree_ms %.3f ms\n", resources);
  std::printf("RATIO a11y_tree_vs_resource_tree %.2f\n", build / resources);
  std::printf("BENCH a11y_sync_ms %.3f ms (%zu objects; %.3f ms with the tree's build)\n",
              std::max(0.0, sync - build), bridge.object_count(), sync);
  return sink == 0 ? 1 : 0;
}
