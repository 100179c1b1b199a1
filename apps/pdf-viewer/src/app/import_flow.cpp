/*
 * Handles the viewer's side of page imports: it asks the PDF worker to import a file at a plan
 * position, then turns the worker's reply into an ImportPages action on the shared document. All
 * progress lives in app.files: pending_import holds the one request in flight, and queued_imports
 * holds the dropped files still waiting. Each reply handler clears the pending request before
 * calling import_next_queued, which starts the next file after the pages just placed. A reply
 * whose request_id does not match the pending one is ignored.
 */
#include "app/import_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "actions/action_ids.h"
#include "app/executor.h"
#include "app/pdf_app.h"
#include "source/source_worker.h"
#include "velyn_actions/executor.h"

namespace pdf_app {

namespace source = pdf::source;

namespace {

// Converts points to thousandths of a point. Zero, negative and NaN input all give 0, because
// !(milli > 0) is true for NaN. Results at or above the uint32 maximum are clamped to it. For
// example, 8.5 pt gives 8500.
std::uint32_t to_milli(double points) {
  const double milli = std::round(points * 1000.0);  // halves away from zero
  if (!(milli > 0)) return 0;
  if (milli >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(milli);
}

void set_status(PdfApp& app, std::string text) {
  app.status = std::move(text);
  app.redraw_requested = true;
}

}  // namespace

bool start_import(PdfApp& app, const std::string& path) {
  // With an empty document the pages go before everything (0); otherwise they go after the current
  // page.
  return start_import_after(app, path, app.page_count() == 0 ? 0 : app.current_page);
}

bool start_import_after(PdfApp& app, const std::string& path, std::uint64_t after) {
  if (app.files.pending_import) {
    set_status(app, "Another page import is already in progress");
    return false;
  }
  if (!app.doc || !app.doc->raster_document) {
    set_status(app, "Importing pages needs the PDF worker");
    return false;
  }
  // Clamps `after` to the plan length, so after=5 with 3 pages gives current=3 and anchor
  // plan[2].id. When current is 0 there is no anchor, which means the pages go first.
  const std::uint64_t current = std::min<std::uint64_t>(after, app.page_count());
  const std::size_t index = current == 0 ? 0 : current - 1;
  std::optional<std::string> anchor;
  if (current != 0 && index < app.plan.size()) anchor = app.plan[index].id;

  if (!app.client) {
    set_status(app, "Import failed: the PDF import worker is unavailable");
    return false;
  }
  auto submitted = app.client->import_file(*app.doc->raster_document, path, current, anchor);
  if (!submitted) {
    set_status(app, fmt::format("Import failed: {}", submitted.error().message()));
    return false;
  }
  // The request id from the submission is stored so that replies can be matched against it; the
  // document is stored so a document switch can be detected.
  app.files.pending_import = PendingImport{*submitted, path, *app.doc->raster_document, current, std::move(anchor)};
  set_status(app, "Preparing pages for shared import…");
  return true;
}

void import_dropped_files(PdfApp& app, const std::vector<std::string>& paths, std::uint64_t after) {
  if (paths.empty()) return;
  if (app.files.pending_import || !app.files.queued_imports.empty()) {
    set_status(app, "Another page import is already in progress");
    return;
  }
  // Only the files after the first are queued. If the first fails to start, the queue is cleared,
  // so none of the dropped files are imported.
  app.files.queued_imports.assign(paths.begin() + 1, paths.end());
  if (!start_import_after(app, paths.front(), after)) app.files.queued_imports.clear();
}

namespace {

// The next dropped file, its pages after position `after`.
void import_next_queued(PdfApp& app, std::uint64_t after) {
  auto& queue = app.files.queued_imports;
  while (!queue.empty()) {
    const std::string path = std::move(queue.front());
    queue.pop_front();
    // A file that cannot be started is skipped, and the next file is tried at the same position.
    // Each failure overwrites the status.
    if (start_import_after(app, path, after)) return;
  }
}

}  // namespace

std::vector<pdf_actions::PagePlanEntry> imported_entries(const source::PagesImported& reply) {
  std::vector<pdf_actions::PagePlanEntry> entries;
  entries.reserve(reply.page_sizes.size());
  // Page numbers count from 1 in the order the worker reported the sizes.
  std::uint64_t page = 1;
  for (const auto& size : reply.page_sizes) {
    entries.push_back({pdf_actions::new_import_entry_id(), page,
                       pdf_actions::ImportedPage{reply.hash, reply.kind, page, to_milli(size.width),
                                                 to_milli(size.height)}});
    ++page;
  }
  return entries;
}

void on_pages_imported(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx,
                       const source::PagesImported& reply) {
  const auto& pending = app.files.pending_import;
  // A reply for a request that is no longer pending is dropped.
  if (!pending || pending->request_id != reply.request_id) return;
  if (!app.doc || !app.doc->raster_document || *app.doc->raster_document != pending->document) {
    app.files.pending_import.reset();  // the document it was meant for is gone
    app.files.queued_imports.clear();
    return;
  }
  // The request is copied before reset() because `pending` is a reference into the optional that
  // reset() destroys.
  const PendingImport done = *pending;
  app.files.pending_import.reset();
  pdf_actions::PdfViewerAction action{pdf_actions::PdfViewerAction::ImportPages{done.anchor_id, imported_entries(reply)}};
  // The executor reads the plan back from the shared document at once.
  if (!execute(app, document, ctx, action)) {
    set_status(app, fmt::format("Import failed: {}", velyn_actions::kDispatchFailedMessage));
    // No pages went in, so the next file keeps the same position.
    import_next_queued(app, done.current_page);
    return;
  }
  app.go_to_page(done.current_page + 1);
  set_status(app, "Imported pages are shared with collaborators; Save exports a flattened PDF");
  // The next file goes after the new pages. For example, with current page 4 and 3 imported pages,
  // the view moves to page 5 and the next file goes after position 7.
  import_next_queued(app, done.current_page + reply.page_sizes.size());
}

void on_import_failed(PdfApp& app, const source::ImportFailed& reply) {
  const auto& pending = app.files.pending_import;
  if (!pending || pending->request_id != reply.request_id) return;
  // `after` is read before reset() because that call invalidates `pending`.
  const std::uint64_t after = pending->current_page;
  app.files.pending_import.reset();
  set_status(app, fmt::format("Import failed: {}", reply.message));
  import_next_queued(app, after);
  // The failure stays in view while the next dropped file goes in.
  if (app.files.pending_import) set_status(app, fmt::format("Import failed: {}; importing the next file…", reply.message));
}

}  // namespace pdf_app
