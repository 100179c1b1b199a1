/*
 * Turns the parsed command line into a running viewer or a screenshot. choose_build reads the
 * arguments alone into a BuildChoice, and build_viewer makes from it a scenario, an opened file,
 * the sample or an empty viewer. launch_app wraps that viewer with identity, the shared room,
 * automation and the action registry for an interactive window. screenshot_frame and launch_shot
 * instead drive a headless harness to a finished frame and write it as a PNG. launch_descriptor
 * hands these to the toolkit launcher, which calls release_worker_leftovers after the window
 * closes.
 */
#include "app/launch.h"

#include <chrono>

#include "actions/viewer_dispatch.h"
#include "app/automation_service.h"
#include "app/identity.h"
#include "app/pdf_app.h"
#include "app/scenarios.h"
#include "docstore/document.h"
#include "source/source_jobs.h"
#include "source/source_worker.h"
#include "velyn/try.h"
#include "velyn_ui/log.h"
#include "velyn_actions/registry.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/open_room.h"
#include "velyn_ui/records/record_set.h"

namespace pdf_app {

// Imported files live in the content store under the application id; the
// worker names it on its own because source/ cannot see the app.
static_assert(pdf::source::kContentStoreApplicationId == kApplicationId);

namespace {

// The only bare flag the launcher parses; --version and --remote are handled in main before the
// launcher runs, yet still appear in the help.
constexpr std::array<std::string_view, 1> kFlags = {kSampleFlag};
constexpr std::array<velyn_ui::launch::OptionHelp, 5> kHelp = {{
    {"FILE", "the PDF to open"},
    {kSampleFlag, "open the built-in sample document (a FILE, when given, wins)"},
    {kVersionFlag, "print the version and exit"},
    {"--remote VERB …", "drive a running viewer over the session bus (verbs: state, tree, resolve, invoke, "
                        "operation, search, list; `pdf-viewer --remote` lists them)"},
    {"VELYN_ROOM_URL", "postgresql://… (a libpq URI or connection string): share the workspace's review with "
                       "every viewer of the team through that PostgreSQL server; unset, the room stays on this "
                       "computer"},
}};
// Bound handed to wait_for_visuals; past it the screenshot fails with the harness's error instead
// of picturing an unfinished view.
constexpr double kVisualsTimeoutSeconds = 15;

// How long an exiting viewer waits for the worker to release what the closed
// window left it (documents, a save still being written and its private
// directory beside the destination).
constexpr auto kExitReleaseWait = std::chrono::seconds(10);

// A viewer with no document; the Open and Sample choices start from this same viewer and then load
// into it.
std::unique_ptr<PdfApp> build_empty() { return std::make_unique<PdfApp>(); }

// Runs as after_window: it blocks for up to kExitReleaseWait and on timeout only logs a warning,
// so the process exits either way.
void release_worker_leftovers(const velyn_ui::launch::LaunchArgs&) {
  if (!pdf::source::SourceWorker::get().wait_for_released_clients(kExitReleaseWait)) {
    velyn_ui::log::warning("the PDF worker was still busy when the viewer exited");
  }
}

}  // namespace

// Precedence is known scenario, then file, then sample flag: a known scenario "search" with a file
// gives Scenario with no path, while a file with the sample flag gives Open.
BuildChoice choose_build(const velyn_ui::launch::LaunchArgs& args) {
  BuildChoice choice;
  // Only the first positional argument counts; any later ones are ignored.
  if (!args.positional().empty()) choice.path = args.positional().front();
  if (const auto& scenario = args.scenario()) {
    for (std::string_view known : kScenarios) {
      if (*scenario == known) {
        choice.kind = BuildChoice::Kind::Scenario;
        // `known` views an entry of kScenarios, a constant array, so it stays valid after `args`
        // is gone.
        choice.scenario = known;
        // Only the page-plan scenarios look at the file; the others show the sample.
        if (known != "reorder" && known != "import") choice.path.reset();
        return choice;
      }
    }
    // An unknown scenario name is ignored: the launch falls through.
  }
  // With neither a path nor the sample flag, kind keeps its default, Empty.
  if (choice.path) {
    choice.kind = BuildChoice::Kind::Open;
  } else if (args.has(kSampleFlag)) {
    choice.kind = BuildChoice::Kind::Sample;
  }
  return choice;
}

std::unique_ptr<velyn_ui::Widget> build_app(const velyn_ui::launch::LaunchArgs& args) { return build_viewer(args); }

std::unique_ptr<PdfApp> build_viewer(const velyn_ui::launch::LaunchArgs& args) {
  const BuildChoice choice = choose_build(args);
  if (choice.kind == BuildChoice::Kind::Scenario) {
    // Scenario viewers are built whole by build_scenario; start_open and open_sample are never
    // called for them.
    return build_scenario(choice.scenario, choice.path, args.screenshot());
  }
  auto app = build_empty();
  if (choice.kind == BuildChoice::Kind::Open) app->start_open(*choice.path);
  if (choice.kind == BuildChoice::Kind::Sample) app->open_sample();
  return app;
}

// Fails only when registering the viewer's actions fails, passing that error on.
velyn::Result<std::shared_ptr<velyn_actions::ActionRegistry>> make_action_registry() {
  auto registry = std::make_shared<velyn_actions::ActionRegistry>();
  VELYN_TRY_VOID(pdf_actions::register_viewer_actions(*registry));
  return registry;
}

// Order matters for failure: a room that cannot be opened aborts the launch before any viewer is
// built, while missing automation only logs a warning.
velyn::Result<velyn_ui::launch::LegacyLaunchInputs> launch_app(const velyn_ui::launch::LaunchArgs& args) {
  const auto env = process_environment();
  velyn_ui::launch::LaunchIdentity identity = resolve_identity(env, kApplicationId);
  // VELYN_ROOM_URL shares the workspace's room through a PostgreSQL server.
  auto room = VELYN_TRY(velyn_ui::persist::open_room(kApplicationId, identity.workspace_id, env("VELYN_ROOM_URL")));
  velyn_ui::state::State state;
  auto viewer = build_viewer(args);
  // Scripts drive the window over the session bus; without a bus the viewer
  // still runs, only undriven.
  if (auto served = start_automation(*viewer); !served) {
    velyn_ui::log::warning("automation is unavailable: {}", served.error().message);
  }
  auto registry = VELYN_TRY(make_action_registry());
  // The room's companion travels with the state and viewer; its records travel with the identity
  // they belong to.
  return velyn_ui::launch::LegacyLaunchInputs(std::move(state), std::move(viewer), std::move(room.companion))
      .with_records(std::move(identity), std::move(room.records))
      .with_registry(std::move(registry));
}

// No identity, room or automation here: records are in memory and the document empty, so the
// picture depends only on the arguments.
velyn::Result<velyn_ui::headless::FrameHarness> screenshot_frame(const velyn_ui::launch::LaunchArgs& args) {
  velyn_ui::state::State state;
  auto viewer = build_app(args);
  const auto window = default_window_size();
  // Without an explicit size the picture takes the default window size, 1280 × 800.
  const auto size = args.screenshot_size().value_or(velyn_ui::launch::ScreenshotSize{
      static_cast<std::uint32_t>(window.width), static_cast<std::uint32_t>(window.height)});
  auto harness = velyn_ui::headless::FrameHarness::new_with_theme(std::move(state), std::move(viewer), size.width,
                                                                  size.height, velyn_ui::launch::shot_theme(args));
  harness.with_records(velyn_ui::record::RecordSet::in_memory(), docstore::Document());
  harness.with_registry(VELYN_TRY(make_action_registry()));
  // The loading state never completes: its first frame is the picture.
  if (args.scenario() == "loading") {
    harness.frame();
  } else if (auto waited = harness.wait_for_visuals(kVisualsTimeoutSeconds, false); !waited) {
    return std::unexpected(waited.error());
  }
  return harness;
}

velyn::Result<void> launch_shot(const velyn_ui::launch::LaunchArgs& args) {
  auto harness = VELYN_TRY(screenshot_frame(args));
  // The frame is built and waited for before this check, so a missing path is reported only after
  // that wait.
  if (!args.screenshot_path()) return velyn::fail("Missing screenshot path");
  return harness.render_png(*args.screenshot_path());
}

velyn_ui::launch::WindowSize default_window_size() { return {1280, 800}; }

velyn_ui::launch::WindowSize minimum_window_size() {
  return {static_cast<int>(kMinWindowWidth), static_cast<int>(kMinWindowHeight)};
}

const velyn_ui::launch::LaunchDescriptor& launch_descriptor() {
  // Function-local static, built once on the first call; interactive and screenshot modes share
  // build_app and differ only in the launch function.
  static const velyn_ui::launch::LaunchDescriptor descriptor{
      .application_id = kApplicationId,
      .value_options = {},
      .repeatable_options = {},
      .flags = kFlags,
      .hidden_options = {},
      .scenarios = kScenarios,
      .help = kHelp,
      .before_parse = nullptr,
      .before_launch = nullptr,
      .interactive = {build_app, launch_app},
      .screenshot = {build_app, launch_shot},
      .before_window = nullptr,
      .after_window = release_worker_leftovers,
      .windows = 1,
      .default_window_size = default_window_size,
      .minimum_window_size = minimum_window_size,
      .store_opener = velyn_ui::persist::open,
      .single_instance = false,
      .poll_room = true,
      .accessibility = true,
  };
  return descriptor;
}

}  // namespace pdf_app
