/*
 * Builds the snapshot that the automation resource tree is made from. It copies the shown
 * document, page plan, search, outline, review, note and history state out of PdfApp, and names
 * the document by the key its addresses use. resource_context gives nothing until a document is
 * loaded and its record is known.
 */
#include "app/resource_context.h"

#include "actions/action_ids.h"
#include "app/file_review_flow.h"
#include "app/pdf_app.h"
#include "app/search_run.h"

namespace pdf_app {

// A record's id wins over everything. A document with an empty path is the sample, and anything
// else, including no document at all, gets the unbound key.
std::string document_key(const PdfApp& app) {
  if (app.record) return app.record->id.to_string();
  // Only the built-in sample is shown without a file behind it.
  if (app.doc && app.doc->path.empty()) return std::string(kSampleDocumentKey);
  return std::string(kUnboundDocumentKey);
}

std::vector<pdf_actions::OutlineItem> outline_items(const std::vector<pdf::source::OutlineEntry>& outline) {
  std::vector<pdf_actions::OutlineItem> items;
  items.reserve(outline.size());
  // Title, page and level are copied in that order; shown_at is left for the caller to fill.
  for (const auto& e : outline) items.push_back({e.title, e.page, e.level});
  return items;
}

std::optional<pdf_actions::ResourceContext> resource_context(const PdfApp& app) {
  // While the viewer waits for a record, the review it holds still belongs to another record, so
  // no snapshot is given.
  if (!app.document_loaded || !app.doc || app.waiting_for_record) return std::nullopt;
  pdf_actions::ResourceContext c;
  c.document_key = document_key(app);
  c.display_name = app.doc->file_name;
  c.pages = app.plan;
  c.current_page = app.current_page;
  c.page_count = app.page_count();
  c.author = app.local_author;
  c.today = pdf_actions::signing_date_today();
  c.search_query = app.search.field.text();
  c.search_flags = {.whole_word = app.search.whole_word, .case_sensitive = app.search.case_sensitive};
  c.match_pages = search_match_pages(app);
  c.outline = outline_items(app.doc->document.outline);
  // Entries point at pages of the file; the plan decides where they show now.
  for (auto& item : c.outline) item.shown_at = app.position_of_source_page(item.page).value_or(0);
  c.review = app.review;
  c.note_counter = app.input.notes.current();
  c.can_undo = app.history.can(pdf_actions::HistoryStep::Undo);
  c.can_redo = app.history.can(pdf_actions::HistoryStep::Redo);
  // A restore is offered in the snapshot only when the viewer offers it and a carried review was
  // found.
  if (app.file_review.restore_offered && app.file_review.found && app.file_review.found->carried) {
    c.restore_review = carried_restore(*app.file_review.found->carried);
  }
  return c;
}

}  // namespace pdf_app
