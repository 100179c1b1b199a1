#include "app/scenarios.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/block_text.h"
#include "app/demo_import.h"
#include "app/executor.h"
#include "app/import_flow.h"
#include "app/pdf_app.h"
#include "app/sample_document.h"
#include "app/search_run.h"
#include "app/ui/page_canvas.h"
#include "app/ui/review_sidebar.h"
#include "app_events/event_router.h"
#include "velyn_ui/log.h"

namespace pdf_app {

namespace source = pdf::source;
using velyn_ui::Point;

namespace {

constexpr std::string_view kSearchQuery = "the";
constexpr std::string_view kLoadingName = "opening.pdf";
constexpr std::string_view kOpenError =
    "Could not open inaccessible.pdf: the file is unavailable or is not a readable PDF";

// Seconds on the clock frames are stamped with (the toolkit's default frame
// clock), so a poke now is "now" to the first frame.
double frame_clock_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Page 1's text layer of the selection-hud state: the sentence set in the
// paragraph style where the page's first paragraph begins, so the selection
// sits on a line of text as a real one would.
source::SharedTextLayer hud_layer(const PdfApp& app, velyn_ui::TextRenderer& text, const velyn_ui::Theme& theme) {
  if (!app.doc || app.page_sources.empty()) return nullptr;
  const std::uint64_t source_page = app.page_sources.front();
  if (source_page == 0 || source_page > app.doc->document.pages.size()) return nullptr;
  const auto& blocks = app.doc->document.pages[source_page - 1];
  // Pages are laid out at text scale 1 whatever the chrome's scale.
  const double saved_scale = text.text_scale();
  text.set_text_scale(1.0);
  const auto placed = place_blocks(blocks, app.page_width, text, theme);
  text.set_text_scale(saved_scale);
  const auto paragraph =
      std::ranges::find_if(placed, [](const PlacedBlock& p) { return p.block->kind == source::BlockKind::Paragraph; });
  const double top = paragraph == placed.end() ? 0 : paragraph->y;
  const std::vector<source::Block> sentence{{source::BlockKind::Spacer, "", top},
                                            {source::BlockKind::Paragraph, std::string(kHudSentence), 0}};
  return block_text_layer(sentence, app.page_width, text, theme);
}

void show_hud_selection(PdfApp& app, velyn_ui::FrameContext& ctx) {
  auto layer = hud_layer(app, ctx.text, ctx.theme);
  if (!layer) return;
  // ASCII: byte offsets are character indices.
  const std::uint64_t first = kHudSentence.find(kHudWord);
  const std::uint64_t end = first + kHudWord.size();
  if (end > layer->boxes.size()) return;
  app.page_texts[1] = std::move(layer);
  app.input.selection = TextSelection{1, first, end, first, end - 1, Granularity::Word};
  set_interaction_mode(app, InteractionMode::SelectionShown);
}

// As a secondary press at the centre of the first highlight of the page in
// view would: the menu opens there, on that highlight.
void open_markup_menu(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  const std::uint64_t page = app.current_page;
  for (const auto& a : app.review.annotations) {
    const auto* h = std::get_if<pdf_actions::AnnoGeom::Highlight>(&a.geom.value);
    if (a.page != page || !h) continue;
    const velyn_ui::Rect r = app.page_rect(page - 1);
    const double z = app.viewport.zoom();
    const Point at{r.x0 + (h->x + h->w / 2) * z, r.y0 + (h->y + h->h / 2) * z};
    route_event(app, velyn_ui::PointerPress{at, velyn_ui::PointerButton::Secondary}, document, ctx);
    return;
  }
}

void start_demo_import(PdfApp& app) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) {
    velyn_ui::log::warning("the demo import has no temporary directory: {}", ec.message());
    return;
  }
  const auto written = write_demo_import_image(dir);
  if (!written) {
    velyn_ui::log::warning("the demo import was skipped: {}", written.error().message);
    return;
  }
  app.scenario.demo_import_started = start_import(app, written->string());
}

}  // namespace

std::unique_ptr<PdfApp> build_scenario(std::string_view name, const std::optional<std::string>& path,
                                       bool screenshot) {
  auto app = std::make_unique<PdfApp>();
  auto& s = app->scenario;
  if (name == "loading") {
    app->pending_open = PendingOpen{0, std::string(kLoadingName), std::string(kLoadingName)};
    return app;
  }
  if (name == "error") {
    app->open_error = std::string(kOpenError);
    return app;
  }
  const bool plan_state = name == "reorder" || name == "import";
  if (plan_state && path) {
    // A real file's shared record holds a real review: the demo's markup is
    // never seeded into it, only the sample gets it.
    app->start_open(*path);
  } else {
    app->open_sample();
  }
  if (name == "reorder") app->synthetic_rail_drag = true;
  if (name == "import") s.demo_import = screenshot;
  if (name == "edit-comment") s.open_first_comment = true;
  if (name == "context-menu") s.context_menu = true;
  if (name == "page-bubble") {
    app->page_bubble_pinned = true;
    app->page_bubble.poke(frame_clock_now());
  }
  if (name == "selection-hud") {
    s.selection_hud = true;
    execute(*app, command::ShowSidebar{});
  }
  if (name == "search") {
    app->search.field.set_text(kSearchQuery);  // the caret ends up after it
    open_search(*app);
  }
  if (name == "sign") {
    execute(*app, command::SetTool{Tool::Sign});
    s.signatures_tab = true;
    app->signature_pad.mode = SignatureMode::Draw;
    app->signature_pad.strokes = demo_strokes();
  }
  return app;
}

void serve_scenario(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  auto& s = app.scenario;
  if (!app.document_loaded) return;
  if (s.open_first_comment) {
    s.open_first_comment = false;
    if (!app.review.comments.empty()) {
      const std::string id = app.review.comments.front().id;
      // An editor in a closed sidebar could not be seen (input drops it).
      reveal_in_sidebar(app, SidebarTab::Comments, id);
      open_comment_editor(app, EditorKind::CommentBody, id);
    }
  }
  if (s.selection_hud) {
    s.selection_hud = false;
    show_hud_selection(app, ctx);
  }
  // The menu opens where its highlight is on screen: after the first layout.
  if (s.context_menu && app.regions.canvas.has_area()) {
    s.context_menu = false;
    open_markup_menu(app, document, ctx);
  }
  if (s.demo_import) {
    s.demo_import = false;
    if (app.doc && app.doc->raster_document) start_demo_import(app);
  }
  // The demo's reveal has put the sidebar on Comments by now; this state shows
  // Signatures. Once only: a tab the user picks afterwards stays.
  if (s.signatures_tab) {
    s.signatures_tab = false;
    switch_tab(app, SidebarTab::Signatures);
  }
}

}  // namespace pdf_app
