#pragma once
// The named start-up states the viewer can be put in (kScenarios of launch.h),
// used for screenshots: each is a viewer built on the sample, a file or
// nothing, with some state set at once and the rest requested from the frame
// cycle (ScenarioState), which carries it out when it can.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace docstore {
class Document;
}
namespace velyn_ui {
struct FrameContext;
}

namespace pdf_app {

struct PdfApp;

// The sentence of the selection-hud state's page-1 text layer, and the word
// selected in it.
inline constexpr std::string_view kHudSentence = "the keeper climbed the iron stair and set the great wick alight";
inline constexpr std::string_view kHudWord = "keeper";
// The context-menu state opens the menu of the first highlight on the page
// in view, as a secondary press at its centre would.

// The viewer of scenario `name`. `path` is opened instead of the sample by
// the page-plan states ("reorder", "import"). The demo import runs only for a
// `screenshot`: a window on a real file never gets a demo page in its record.
// An unknown name gives the empty viewer.
std::unique_ptr<PdfApp> build_scenario(std::string_view name, const std::optional<std::string>& path,
                                       bool screenshot);

// The frame cycle's step for what the scenario still has to set up (after
// the review was read, on a bound document).
void serve_scenario(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
