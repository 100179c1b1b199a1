// The automation endpoint under load: a viewer on a private session bus whose
// shared review holds 10,000 annotations and 2,000 comments, driven by a client
// in another thread as a script would. Prints the round trip of State() and of
// ResourceTree() (windows applied), the time from invoking "next-page" until
// State() reports a frame drawn after it, and how long the frames that served
// a request took; the peer is a bare round trip to the bus itself (Ping).
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../common/review_fixture.h"
#include "app/automation_interface.h"
#include "app/automation_service.h"
#include "app/pdf_app.h"
#include "velyn_ui/automation/client.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/record_set.h"
#include "velyn_ui/testing/private_bus.h"
#include "velyn_ui/wake.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace automation = pdf_app::automation;
namespace ui_automation = velyn_ui::automation;

// Round counts for each measured call; the resource tree, the heaviest reply, gets the fewest.
constexpr int kStateRounds = 300;
constexpr int kTreeRounds = 60;
constexpr int kInvokeRounds = 100;
constexpr int kPingRounds = 300;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value and sorts the copy; for an even count it returns the upper middle,
// e.g. index 2 of 4 values, and 0 when empty.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Filled by the script thread and read by main only after join; a non-empty failure stops drive
// early.
struct Figures {
  std::vector<double> ping, state, tree, invoke_to_frame;
  std::string failure;
};

// The script's side: every call as `pdf-viewer --remote` makes it.
void drive(const std::string& address, const std::string& bus_name, Figures& out) {
  auto client = ui_automation::Client::connect(address);
  if (!client) {
    out.failure = client.error().message;
    return;
  }
  // Every viewer call goes to the same object path and interface with a 30-second timeout.
  const auto call = [&](std::string_view method, std::vector<ui_automation::Value> args = {}) {
    return client->call(bus_name, automation::kObjectPath, automation::kInterface, method, args, 30s);
  };
  for (int i = 0; i < kPingRounds; ++i) {
    const auto start = Clock::now();
    (void)client->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, 30s);
    out.ping.push_back(ms_since(start));
  }
  std::string root;
  for (int i = 0; i < kStateRounds; ++i) {
    const auto start = Clock::now();
    if (!call("State")) {
      out.failure = "State() failed";
      return;
    }
    out.state.push_back(ms_since(start));
  }
  for (int i = 0; i < kTreeRounds; ++i) {
    const auto start = Clock::now();
    const auto tree = call("ResourceTree");
    out.tree.push_back(ms_since(start));
    if (!tree) {
      out.failure = tree.error().message;
      return;
    }
    // Only the first tree reply is parsed, and the address of its first element becomes the target
    // of the Invoke calls.
    if (root.empty()) {
      const auto parsed = nlohmann::json::parse(*tree);
      if (parsed.empty()) {
        out.failure = "the tree is empty: the viewer is not bound to its record";
        return;
      }
      root = parsed[0]["address"];
    }
  }
  for (int i = 0; i < kInvokeRounds; ++i) {
    // A failed State call parses as "{}", so frame and pages read as 0.
    const auto state = nlohmann::json::parse(call("State").value_or("{}"));
    const auto frame = state.value("frame", 0ull);
    // On the last page, next-page has nowhere to go, so the page is reset to 1 and the round is
    // not timed; invoke_to_frame can therefore hold fewer than kInvokeRounds entries.
    if (state.value("current_page", 0ull) >= state.value("page_count", 0ull)) {
      (void)call("Operation", {std::string(R"({"GoToPage":{"page":1}})")});
      continue;
    }
    const auto start = Clock::now();
    const auto invoked = call("Invoke", {root, std::string("next-page"), ui_automation::TextMap{}});
    if (!invoked) {
      out.failure = invoked.error().message;
      return;
    }
    // Polls State until the frame counter passes the value read before Invoke, so the time covers
    // the request and the frame drawn after it.
    while (nlohmann::json::parse(call("State").value_or("{}")).value("frame", 0ull) <= frame) {
    }
    out.invoke_to_frame.push_back(ms_since(start));
  }
}

}  // namespace

int main() {
  velyn_ui::testing::PrivateBus bus;
  if (!bus.running()) {
    std::fprintf(stderr, "dbus-daemon could not be started\n");
    return 1;
  }
  const auto home = std::filesystem::temp_directory_path() / ("automation-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);

  auto app = std::make_unique<pdf_app::PdfApp>(nullptr);
  app->open_sample();
  app->demo_considered = true;  // the bench's review, not the demo's
  app->record = pdf_app::record_for_path("/tmp/automation-bench.pdf");
  auto records = velyn_ui::record::RecordSet::in_memory();
  bench_fixture::build_review(records.document_for(*app->record)->get());
  auto& viewer = *app;
  if (auto served = pdf_app::start_automation(viewer, bus.address()); !served) {
    std::fprintf(stderr, "automation: %s\n", served.error().message.c_str());
    return 1;
  }
  const std::string bus_name = viewer.automation->endpoint->names().bus_name;
  auto harness = velyn_ui::headless::FrameHarness::new_with_theme(velyn_ui::state::State(), std::move(app), 1280, 800,
                                                                  velyn_ui::Theme::light());
  harness.with_records(std::move(records), docstore::Document());
  for (int i = 0; i < 3; ++i) harness.frame();

  // The window's loop: sleep in the main context, run a frame when woken.
  std::atomic<bool> woken{false};
  // The wake hook only raises a flag; the frame runs on the main thread in the loop below.
  velyn_ui::wake::install([&woken] { woken = true; });
  Figures figures;
  std::atomic<bool> done{false};
  std::thread script([&] {
    drive(bus.address(), bus_name, figures);
    done = true;
    // Wakes the blocked main-context iteration so the loop sees done and exits.
    g_main_context_wakeup(nullptr);
  });
  std::vector<double> served_frames;
  while (!done) {
    g_main_context_iteration(nullptr, TRUE);
    // Iterations that were not woken only dispatch bus traffic; frames are timed only when a wake
    // asked for one.
    if (!woken.exchange(false)) continue;
    const auto start = Clock::now();
    harness.frame();
    served_frames.push_back(ms_since(start));
  }
  script.join();
  // The hook captures the local woken flag, so it is removed before main returns.
  velyn_ui::wake::install(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  if (!figures.failure.empty()) {
    std::fprintf(stderr, "%s\n", figures.failure.c_str());
    return 1;
  }
  // Confirms the viewer actually loaded the fixture's annotations, so the timings describe the
  // intended load.
  if (viewer.review.annotations.size() < std::size_t(bench_fixture::kAnnotations)) {
    std::fprintf(stderr, "the viewer read only %zu annotations\n", viewer.review.annotations.size());
    return 1;
  }
  const double ping = median(figures.ping);
  std::printf("BENCH bus_ping_ms %.3f ms\n", ping);
  std::printf("BENCH remote_state_ms %.3f ms\n", median(figures.state));
  std::printf("BENCH remote_tree_ms %.3f ms\n", median(figures.tree));
  std::printf("BENCH invoke_to_frame_ms %.3f ms\n", median(figures.invoke_to_frame));
  std::printf("BENCH served_frame_ms %.3f ms (max %.3f over %zu frames)\n", median(served_frames),
              served_frames.empty() ? 0.0 : *std::max_element(served_frames.begin(), served_frames.end()),
              served_frames.size());
  // The remote State time as a multiple of the bare bus round trip.
  std::printf("RATIO remote_state_vs_bus_ping %.2f\n", median(figures.state) / ping);
  return 0;
}
