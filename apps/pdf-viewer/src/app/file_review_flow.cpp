/*
 * Brings the reviews found in an opened file into the shared review as import actions.
 * follow_file_review runs every frame and does nothing until the record is bound and the page plan
 * is seeded. It then dispatches the foreign markup import once, keeps `restore_offered` in step
 * with the carried review's marker, and tells the worker which finished imports it should stop
 * drawing from the file. The banner's buttons call restore_carried_review and
 * dismiss_carried_review. The worker's answer comes back through file_markup_taken_over, which
 * drops cached rasters so those pages are drawn again.
 */
#include "app/file_review_flow.h"

#include <fmt/format.h>

#include <algorithm>

#include "actions/page_plan.h"
#include "actions/review_store.h"
#include "app/pdf_app.h"
#include "source/source_worker.h"
#include "velyn_ui/records/record_id.h"

namespace pdf_app {

namespace source = pdf::source;
using pdf_actions::MarkupOrigin;
using A = pdf_actions::PdfViewerAction;

namespace {

// Markup made in this viewer stores no origin; every other origin is stored by its name.
std::optional<std::string> stored_origin(MarkupOrigin origin) {
  if (origin == MarkupOrigin::Here) return std::nullopt;
  return std::string(pdf_actions::origin_name(origin));
}

// The record's page as the opened file numbers it, with the entry seeded for it.
std::string seeded_page(std::uint64_t page) { return pdf_actions::seeded_entry_id(page); }

A::RestoreAnnotation restore_of(const pdf_actions::Annotation& a, MarkupOrigin origin) {
  return A::RestoreAnnotation{a.id,     a.page,   seeded_page(a.page), a.geom, std::string(swatch_name(a.color)),
                              a.author, stored_origin(origin)};
}

// The `{}` leaves replies empty; the loop below copies each reply's id, author and body.
A::RestoreComment restore_of(const pdf_actions::Comment& c, MarkupOrigin origin) {
  A::RestoreComment r{c.id, c.anno, c.page, seeded_page(c.page), c.author, c.body, c.created, c.resolved, {},
                      stored_origin(origin)};
  r.replies.reserve(c.replies.size());
  for (const auto& reply : c.replies) r.replies.push_back({reply.id, reply.author, reply.body});
  return r;
}

A::RestoreSignature restore_of(const pdf_actions::Signature& s, MarkupOrigin origin) {
  return A::RestoreSignature{s.id,     s.page, seeded_page(s.page), s.x, s.y, s.w, s.h, s.signer,
                             s.date, s.strokes, stored_origin(origin)};
}

// What a restored record is: markup of an editable save is the file's (the
// review takes it over), except what was already in the pages; a flattened
// save holds all of it in its pages.
MarkupOrigin restored_origin(source::SaveForm form, MarkupOrigin carried) {
  // Example: a record carried as Flattened inside an editable save stays Flattened, while a Here
  // or File record becomes File.
  if (form == source::SaveForm::Flattened || carried == MarkupOrigin::Flattened) return MarkupOrigin::Flattened;
  return MarkupOrigin::File;
}

bool holds_records(const pdf_actions::ReviewModel& m) {
  return !m.annotations.empty() || !m.comments.empty() || !m.signatures.empty();
}

// What the file holds already is no change a save has yet to export: a
// review that had none before the import has none after it.
bool dispatch_import(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx,
                     const A::ImportFileReview& import) {
  // This is read before dispatching. If the review had nothing unexported, `exported_heads` is
  // moved to the heads after the import, so the file's own markup never counts as an unsaved
  // change.
  const bool exported = !app.has_unexported_changes();
  if (!app.dispatch_action(document, ctx, import)) return false;
  if (exported) app.files.exported_heads = app.review_heads;
  return true;
}

}  // namespace

std::string restore_banner_text(const source::CarriedReview& carried) {
  // Only comments are counted; annotations and signatures do not appear in the banner.
  const std::size_t n = carried.review.comments.size();
  return fmt::format("This PDF carries a review with {} {}", n, n == 1 ? "comment" : "comments");
}

std::string restored_id(std::string_view review_id, std::string_view original_id) {
  return velyn_ui::record::RecordId::derived(review_id, original_id).to_string();
}

A::ImportFileReview foreign_import(const source::FileReview& found, std::string_view content_hash) {
  // Foreign records keep their own ids and all get File origin. The marker comes from the content
  // hash, so file_import_done can later tell whether this file's markup is already in the review.
  A::ImportFileReview import{source::file_markup_marker(content_hash), {}, {}, {}};
  const auto& m = found.foreign;
  for (const auto& a : m.annotations) import.annotations.push_back(restore_of(a, MarkupOrigin::File));
  for (const auto& c : m.comments) import.comments.push_back(restore_of(c, MarkupOrigin::File));
  for (const auto& s : m.signatures) import.signatures.push_back(restore_of(s, MarkupOrigin::File));
  return import;
}

A::ImportFileReview carried_restore(const source::CarriedReview& carried) {
  const auto& m = carried.review;
  // The derived id depends only on the review id and the original id, so every viewer that
  // restores the same review produces identical ids.
  const auto id = [&](const std::string& original) { return restored_id(carried.review_id, original); };
  A::ImportFileReview import{source::carried_review_marker(carried.review_id), {}, {}, {}};
  for (const auto& a : m.annotations) {
    auto r = restore_of(a, restored_origin(carried.form, a.origin));
    r.id = id(a.id);
    import.annotations.push_back(std::move(r));
  }
  for (const auto& c : m.comments) {
    auto r = restore_of(c, restored_origin(carried.form, c.origin));
    r.id = id(c.id);
    // The comment's link to its annotation goes through the same derivation, so it points at the
    // restored annotation.
    if (r.anno) r.anno = id(*r.anno);
    for (auto& reply : r.replies) reply.id = id(reply.id);
    import.comments.push_back(std::move(r));
  }
  for (const auto& s : m.signatures) {
    auto r = restore_of(s, restored_origin(carried.form, s.origin));
    r.id = id(s.id);
    import.signatures.push_back(std::move(r));
  }
  return import;
}

void follow_file_review(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  FileReviewState& state = app.file_review;
  // A missing review, an unloaded document or an unbound record makes this frame do nothing; a
  // later frame tries again.
  if (!state.found || !app.document_loaded || !app.record || app.waiting_for_record) return;
  // Records name the seeded entries of their pages: the plan must hold them.
  if (!pdf_actions::page_plan_seeded(document)) return;
  const source::FileReview& found = *state.found;

  if (!state.foreign_sent && holds_records(found.foreign)) {
    // The flag is set before dispatch, so a refused import is not retried during this open.
    state.foreign_sent = true;  // once per open, whatever the dispatch says
    const std::string marker = source::file_markup_marker(state.content_hash);
    if (!pdf_actions::file_import_done(document, marker)) {
      (void)dispatch_import(app, document, ctx, foreign_import(found, state.content_hash));
    }
  }

  // The offer ends once the carried marker is present, which includes a restore made by anyone
  // else sharing the record.
  const bool offered = found.carried && !state.dismissed &&
                       !pdf_actions::file_import_done(document, source::carried_review_marker(found.carried->review_id));
  // A redraw is requested only when the offer flips, not on every frame.
  if (offered != state.restore_offered) {
    state.restore_offered = offered;
    app.redraw_requested = true;
  }

  // Imports the review holds now (made here or by anyone sharing the record)
  // whose file objects the worker still draws.
  if (!app.doc || !app.doc->raster_document || !app.client) return;
  std::vector<std::string> markers;
  for (const auto& t : found.takeover) {
    // Markers already sent for this raster document, and repeats within `takeover`, are skipped.
    if (state.taken_over.contains(t.marker) || std::ranges::find(markers, t.marker) != markers.end()) continue;
    if (pdf_actions::file_import_done(document, t.marker)) markers.push_back(t.marker);
  }
  if (markers.empty()) return;
  // Markers are recorded only when the submit is accepted; a rejected submit is sent again by a
  // later frame.
  if (app.client->submit(source::TakeOverFileMarkup{*app.doc->raster_document, markers})) {
    state.taken_over.insert(markers.begin(), markers.end());
  }
}

bool restore_carried_review(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  FileReviewState& state = app.file_review;
  if (!state.restore_offered || !state.found || !state.found->carried) return false;
  // If the dispatch is refused, the banner stays offered.
  if (!dispatch_import(app, document, ctx, carried_restore(*state.found->carried))) return false;
  state.restore_offered = false;
  app.redraw_requested = true;
  return true;
}

void dismiss_carried_review(PdfApp& app) {
  app.file_review.dismissed = true;
  app.file_review.restore_offered = false;
  app.redraw_requested = true;
}

void file_markup_taken_over(PdfApp& app, const source::FileMarkupTakenOver& reply) {
  // A reply about any other raster document than the open one is ignored.
  if (!app.doc || app.doc->raster_document != reply.document) return;
  for (const std::uint64_t index : reply.page_indices) {
    // Positions that have no worker entry are skipped.
    if (const auto entry = app.worker_entry_at(index)) app.rasters.drop_entry(*entry);
  }
  app.redraw_requested = true;
}

}  // namespace pdf_app
