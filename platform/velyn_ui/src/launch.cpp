/*
 * run parses the command line against the descriptor's option lists and prints usage for help or a
 * parse error. It then either renders a screenshot through the descriptor or runs the interactive
 * window. run_interactive builds a FrameDriver from the descriptor's launch inputs, attaches
 * records and the registry, derives window options, and runs the window. Descriptor hooks are
 * called at fixed points in this order. The exit code is 2 for a parse error, 1 for any other
 * failure and 0 for success.
 */
#include "velyn_ui/launch.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backend/gtk_window.h"
#include "frame_driver.h"

namespace velyn_ui::launch {

LegacyLaunchInputs::LegacyLaunchInputs(state::State state, std::unique_ptr<Widget> widget,
                                       persist::RoomLocation companion)
    : state_(std::move(state)), widget_(std::move(widget)), companion_(std::move(companion)) {}
LegacyLaunchInputs::LegacyLaunchInputs(LegacyLaunchInputs&&) noexcept = default;
LegacyLaunchInputs& LegacyLaunchInputs::operator=(LegacyLaunchInputs&&) noexcept = default;
LegacyLaunchInputs::~LegacyLaunchInputs() = default;

// Rvalue-qualified builder: it consumes the inputs and returns them moved out with the records
// set.
LegacyLaunchInputs LegacyLaunchInputs::with_records(LaunchIdentity identity, record::RecordSet records) && {
  identity_ = std::move(identity);
  records_.emplace(std::move(records));
  return std::move(*this);
}

LegacyLaunchInputs LegacyLaunchInputs::with_registry(std::shared_ptr<velyn_actions::ActionRegistry> registry) && {
  registry_ = std::move(registry);
  return std::move(*this);
}

// Screenshots use the light theme whatever the arguments are.
Theme shot_theme(const LaunchArgs&) { return Theme::light(); }

std::string usage(const LaunchDescriptor& d, std::string_view program) {
  // Returns the help text registered for a name, or an empty view when there is none.
  const auto described = [&d](std::string_view name) {
    for (const auto& h : d.help)
      if (h.name == name) return h.text;
    return std::string_view();
  };
  const auto line = [](std::string_view name, std::string_view text) {
    // Names are padded to 21 columns so texts line up; a name with no text stands alone.
    return text.empty() ? fmt::format("  {}\n", name) : fmt::format("  {:<21} {}\n", name, text);
  };
  std::string out = fmt::format("Usage: {} [OPTIONS] [FILE]\n", program);
  if (const auto file = described("FILE"); !file.empty()) out += fmt::format("\nArguments:\n{}", line("FILE", file));
  out += "\nOptions:\n";
  for (auto flag : d.flags) out += line(flag, described(flag));
  for (auto option : d.value_options) out += line(fmt::format("{} VALUE", option), described(option));
  // Uses 1280x800 unless the descriptor supplies its own default.
  const WindowSize size = d.default_window_size ? d.default_window_size() : WindowSize{1280, 800};
  out += line("--screenshot OUT.png", "render one frame headlessly to a PNG and exit");
  out += line("--size WxH", fmt::format("screenshot size in pixels (default {}x{})", size.width, size.height));
  out += line("--scenario NAME", "start in a named state (for screenshots)");
  out += line("--help, -h", "show this help");
  // Help entries named in capitals (other than the argument) are environment variables.
  std::string environment;
  // Entries whose name starts with an ASCII capital, other than FILE, go under Environment.
  for (const auto& h : d.help) {
    if (h.name != "FILE" && !h.name.empty() && h.name[0] >= 'A' && h.name[0] <= 'Z') environment += line(h.name, h.text);
  }
  if (!environment.empty()) out += "\nEnvironment:\n" + environment;
  if (!d.scenarios.empty()) {
    out += "\nScenarios:";
    for (auto s : d.scenarios) out += fmt::format(" {}", s);
    out += "\n";
  }
  return out;
}

namespace {

// Prints the message to stderr and returns exit code 1.
int fail_with(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

int run_interactive(const LaunchDescriptor& d, const LaunchArgs& args) {
  if (!d.interactive.launch) return fail_with("this application has no interactive launch");
  auto inputs = d.interactive.launch(args);
  if (!inputs) return fail_with(inputs.error().message);
  // result is declared outside the block so it outlives the driver and widget destroyed at the
  // block's end.
  velyn::Result<void> result;
  {
    auto widget = std::move(inputs->widget());
    const std::string title = widget->title();
    FrameDriver driver(std::move(inputs->state()), std::move(widget), Theme::light());
    auto& records = inputs->records();
    // Without records from the launch, an in-memory record set is used, and the scratch document
    // starts empty.
    driver.attach_records(records ? std::move(*records) : record::RecordSet::in_memory(), docstore::Document());
    driver.attach_registry(inputs->registry());
    if (d.before_window) d.before_window(args);
    const WindowSize size = d.default_window_size ? d.default_window_size() : WindowSize{1280, 800};
    // The minimum size starts at 0, meaning no minimum, unless the descriptor supplies one below.
    backend::WindowOptions options{title, std::string(d.application_id), size.width, size.height, 0, 0, std::nullopt};
    if (d.minimum_window_size) {
      const WindowSize minimum = d.minimum_window_size();
      options.min_width = minimum.width;
      options.min_height = minimum.height;
    }
    // Other processes' changes to the room wake the window through its folder;
    // without a room (or when the descriptor says so) nothing is watched.
    if (d.poll_room && !inputs->companion().file.empty()) options.watch_folder = inputs->companion().file.parent_path();
    // Blocks until the window closes.
    result = backend::run_window(driver, options);
  }
  // The widget is gone by now, so the hook sees what it left behind (work it
  // handed to other threads) and may wait for it before the process exits.
  if (d.after_window) d.after_window(args);
  if (!result) return fail_with(result.error().message);
  return 0;
}

}  // namespace

int run(const LaunchDescriptor& d, std::span<const std::string> argv) {
  // When argv is empty, the application id stands in as the program name in usage text.
  const std::string program = argv.empty() ? std::string(d.application_id) : argv[0];
  const std::span<const std::string> args = argv.empty() ? argv : argv.subspan(1);

  // Hidden options and repeatable options are accepted by the parser, but usage lists only flags
  // and value_options.
  std::vector<std::string_view> flags(d.flags.begin(), d.flags.end());
  flags.insert(flags.end(), d.hidden_options.begin(), d.hidden_options.end());
  std::vector<std::string_view> values(d.value_options.begin(), d.value_options.end());
  values.insert(values.end(), d.repeatable_options.begin(), d.repeatable_options.end());

  auto parsed = LaunchArgs::parse(args, flags, values);
  if (!parsed) {
    // A parse error prints the message and the usage to stderr and exits with 2.
    std::fprintf(stderr, "%s\n%s", parsed.error().message.c_str(), usage(d, program).c_str());
    return 2;
  }
  // Runs for every parsed command line, including --help.
  if (d.before_parse) d.before_parse(*parsed);
  if (parsed->help()) {
    std::fputs(usage(d, program).c_str(), stdout);
    return 0;
  }
  // Runs only after the help check, so --help skips it.
  if (d.before_launch) d.before_launch(*parsed);
  // The screenshot path never opens a window, and its result alone decides the exit code.
  if (parsed->screenshot()) {
    if (!d.screenshot.launch) return fail_with("this application cannot render screenshots");
    auto shot = d.screenshot.launch(*parsed);
    return shot ? 0 : fail_with(shot.error().message);
  }
  return run_interactive(d, *parsed);
}

void run_or_exit(const LaunchDescriptor& descriptor, int argc, char** argv) {
  // Copies argv into strings and exits the process with run's code.
  std::vector<std::string> args(argv, argv + argc);
  std::exit(run(descriptor, args));
}

}  // namespace velyn_ui::launch
