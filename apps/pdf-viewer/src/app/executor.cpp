/*
 * Turns each Command into changes on PdfApp: execute() hands it to carry_out, which visits the
 * variant, and a PdfOperation inside it is unpacked by a second visit. In both visits the runtime
 * check of document_loaded sits in the middle of the if-constexpr chain, so the commands before it
 * run without a document and the ones after it need one. Every Command ends with a redraw request,
 * even one that changed nothing. Viewer actions and history steps are passed on to PdfApp with the
 * shared document, and panel changes go through set_panel_open, which lays the frame out again.
 */
#include "app/executor.h"

#include <fmt/format.h>

#include <type_traits>

#include "app/link_policy.h"
#include "app/page_jump.h"
#include "app/pdf_app.h"
#include "app/search_run.h"
#include "app/ui/review_sidebar.h"
#include "velyn_ui/widget/uri_launcher.h"

namespace pdf_app {
namespace {

// Names which side panel a change is about; the rail is the one whose flag is thumbnails_open.
enum class Panel { Rail, Sidebar };

// The two references are picked from the same test, so `other` is always the panel that `mine` is
// not; closing a panel never touches the other one.
void set_panel_open(PdfApp& app, Panel panel, bool open) {
  bool& mine = panel == Panel::Rail ? app.panels.thumbnails_open : app.panels.sidebar_open;
  bool& other = panel == Panel::Rail ? app.panels.sidebar_open : app.panels.thumbnails_open;
  mine = open;
  // A narrow window has room for one panel beside the page.
  if (open && app.panels.narrow) other = false;
  relayout(app);
}

// A jump: the place it leaves goes into the history first.
void jump_to(PdfApp& app, const ViewPlace& place) {
  // Pushed before the move, so a later GoBack returns to the place this jump left.
  app.visited.push(app.current_place());
  app.show_place(place);
}

// link_outcome picks what a link does; a jump keeps the current horizontal position and goes to
// the top of the page (y 0) when the link names no y.
void follow_link(PdfApp& app, const pdf::source::PageLink& link) {
  const LinkOutcome outcome = link_outcome(link);
  if (const auto* go = std::get_if<LinkGoTo>(&outcome)) {
    jump_to(app, {go->page, go->y.value_or(0), app.current_place().x});
  } else if (const auto* ask = std::get_if<LinkAsk>(&outcome)) {
    app.link_prompt = ask->uri;  // opened only once the user agrees
  } else {
    // Any outcome that is neither a jump nor a prompt is read as a refusal, and its status is
    // shown instead.
    app.status = std::get<LinkRefused>(outcome).status;
  }
}

// Opens the panel when it is closed and closes it when it is open; opening still applies the
// narrow-window rule.
void toggle_panel(PdfApp& app, Panel panel) {
  set_panel_open(app, panel, !(panel == Panel::Rail ? app.panels.thumbnails_open : app.panels.sidebar_open));
}

// OpenSearch and the file and history operations come before the document check, so they pass it
// whether or not a document is shown; all the others do nothing without one.
void carry_out(PdfApp& app, const pdf_actions::PdfOperation& operation) {
  using Op = pdf_actions::PdfOperation;
  std::visit(
      [&app](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Op::OpenSearch>) {
          open_search(app);
        } else if constexpr (std::is_same_v<T, Op::Open> || std::is_same_v<T, Op::SaveAs>) {
          // The file operations run these under their own lifecycle.
        } else if constexpr (std::is_same_v<T, Op::Undo> || std::is_same_v<T, Op::Redo>) {
          // A step of the history changes the shared document: it runs where
          // the document is at hand (execute with a HistoryStep).
        } else if (!app.document_loaded) {
          // Nothing to move, zoom or show panels beside.
        } else if constexpr (std::is_same_v<T, Op::PreviousPage>) {
          // Never asks for a page below 1: on page 1 the page stays 1.
          app.go_to_page(app.current_page > 1 ? app.current_page - 1 : 1);
        } else if constexpr (std::is_same_v<T, Op::NextPage>) {
          // No upper bound is applied here; the next page number goes to go_to_page as it is.
          app.go_to_page(app.current_page + 1);
        } else if constexpr (std::is_same_v<T, Op::ZoomIn>) {
          app.zoom_by(kZoomStep);
        } else if constexpr (std::is_same_v<T, Op::ZoomOut>) {
          // The same step is divided out, so zooming in and then out returns to the same zoom,
          // apart from rounding.
          app.zoom_by(1 / kZoomStep);
        } else if constexpr (std::is_same_v<T, Op::FitPage>) {
          app.set_fit(FitMode::Page);
        } else if constexpr (std::is_same_v<T, Op::FitWidth>) {
          app.set_fit(FitMode::Width);
        } else if constexpr (std::is_same_v<T, Op::ToggleSidebar>) {
          toggle_panel(app, Panel::Sidebar);
        } else if constexpr (std::is_same_v<T, Op::ToggleRail>) {
          toggle_panel(app, Panel::Rail);
        } else if constexpr (std::is_same_v<T, Op::GoToPage>) {
          // A move to the page already shown leaves the history as it is; any other page records
          // where the view was.
          if (op.page != app.current_page) app.visited.push(app.current_place());
          app.go_to_page(op.page);
        } else if constexpr (std::is_same_v<T, Op::GoToSearchResult>) {
          // A PDF's results arrive with its text layers: the match is looked
          // up once the search over the whole document is in.
          search_for(app, op.query, op.whole_word, op.case_sensitive);
          // The search runs first with the operation's query and options, and only then is the
          // result looked up by its index and page.
          jump_to_search_result(app, op.index, op.page);
        }
      },
      operation.value);
}

// Setting the tool, showing the sidebar and toggling search work without a document; everything
// after the document check needs one.
void carry_out(PdfApp& app, const Command& command) {
  using namespace command;
  std::visit(
      [&app](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, pdf_actions::PdfOperation>) {
          carry_out(app, c);
        } else if constexpr (std::is_same_v<T, SetTool>) {
          app.tool = c.tool;
          // Picking any tool but Select ends the current interaction, and through Idle that also
          // drops a text selection.
          if (c.tool != Tool::Select) set_interaction_mode(app, InteractionMode::Idle);
          if (c.tool == Tool::Sign) {
            switch_tab(app, SidebarTab::Signatures);
            // The Sign tool shows the Signatures tab and opens the sidebar, which on a narrow
            // window closes the rail.
            if (!app.panels.sidebar_open) set_panel_open(app, Panel::Sidebar, true);
          }
        } else if constexpr (std::is_same_v<T, ShowSidebar>) {
          if (!app.panels.sidebar_open) set_panel_open(app, Panel::Sidebar, true);
        } else if constexpr (std::is_same_v<T, ToggleSearch>) {
          if (app.panels.search_open) {
            close_search(app);
          } else {
            open_search(app);
          }
        } else if (!app.document_loaded) {
          // The rest needs a document on screen.
        } else if constexpr (std::is_same_v<T, GoToFirstPage>) {
          app.go_to_page(1);
        } else if constexpr (std::is_same_v<T, GoToLastPage>) {
          app.go_to_page(app.page_count());
        } else if constexpr (std::is_same_v<T, ResetZoom>) {
          app.set_fit(FitMode::Page);
          app.viewport.set_scroll({0, 0});
          // Scrolling back to the origin moves the view, so the current page is worked out again
          // from the new scroll position.
          app.update_current_page();
        } else if constexpr (std::is_same_v<T, ToggleFit>) {
          // Page goes to Width, and any other fit goes back to Page.
          app.set_fit(app.fit == FitMode::Page ? FitMode::Width : FitMode::Page);
        } else if constexpr (std::is_same_v<T, OpenPageJump>) {
          open_page_jump(app);
        } else if constexpr (std::is_same_v<T, FollowLink>) {
          follow_link(app, c.link);
        } else if constexpr (std::is_same_v<T, GoBack>) {
          // The current place is handed over so that GoForward can return to it; an empty history
          // yields nothing and the view stays put.
          if (const auto to = app.visited.back(app.current_place())) app.show_place(*to);
        } else if constexpr (std::is_same_v<T, GoForward>) {
          if (const auto to = app.visited.forward(app.current_place())) app.show_place(*to);
        } else if constexpr (std::is_same_v<T, DismissLinkPrompt>) {
          app.link_prompt.reset();
        } else if constexpr (std::is_same_v<T, OpenPromptedLink>) {
          if (!app.link_prompt) return;
          // The prompt is cleared before the launch, so a repeated OpenPromptedLink finds none and
          // does nothing.
          const std::string uri = *std::exchange(app.link_prompt, std::nullopt);
          // A failure to start comes back through the launcher's queue.
          if (velyn_ui::uri_launch::open_uri(uri)) app.status = fmt::format("Opening {}", uri);
        } else if constexpr (std::is_same_v<T, HidePanels>) {
          // Both panels close with one relayout.
          app.panels.thumbnails_open = app.panels.sidebar_open = false;
          relayout(app);
        }
      },
      command);
}

}  // namespace

// The regions are computed again from the window, the panels and the scale, then a redraw is asked
// for.
void relayout(PdfApp& app) {
  app.regions = compute_frame_layout(app.window, app.panels, app.scale);
  app.redraw_requested = true;
}

void execute(PdfApp& app, const Command& command) {
  carry_out(app, command);
  app.redraw_requested = true;
}

bool execute(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx,
             std::span<const pdf_actions::PdfViewerAction> actions) {
  return app.dispatch_actions(document, ctx, actions);
}

bool execute(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx, pdf_actions::HistoryStep step) {
  return app.step_history(document, ctx, step);
}

// The swatch is stored even with nothing selected; when annotations are selected, only the first
// one is recoloured.
void choose_swatch(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx,
                   pdf_actions::Swatch swatch) {
  app.swatch = swatch;
  if (!app.selected_annotations.empty()) {
    execute(app, document, ctx,
            pdf_actions::PdfViewerAction::SetAnnotationColor{app.selected_annotations.front(),
                                                             std::string(pdf_actions::swatch_name(swatch))});
  }
  app.redraw_requested = true;
}

// Idle drops the selection, and any other mode counts as selecting text.
void set_interaction_mode(PdfApp& app, InteractionMode mode) {
  app.input.mode = mode;
  if (mode == InteractionMode::Idle) app.input.selection.reset();
  app.selecting_text = mode != InteractionMode::Idle;
  app.redraw_requested = true;
}

}  // namespace pdf_app
