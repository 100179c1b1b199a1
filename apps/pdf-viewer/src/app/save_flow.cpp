/*
 * Checks whether a save may start, sends a snapshot of the review to the source worker as a
 * prepare request, commits what the worker prepared, and turns the worker's replies into the
 * status line and the host operation's outcome. The pending request in app.files.pending_save is
 * the only state the steps share: start_save sets it after the worker accepts the prepare,
 * on_save_prepared keeps it while sending the commit, and on_save_committed, on_save_failed,
 * cancel_save and fail_save clear it. Every reply handler first matches the reply against that
 * pending request, so replies to a cancelled or replaced save change nothing.
 */
#include "app/save_flow.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <utility>

#include "app/file_operations.h"
#include "app/pdf_app.h"
#include "app/remembered_state.h"
#include "source/review_snapshot.h"
#include "source/source_worker.h"
#include "velyn/utf8.h"

namespace pdf_app {

namespace source = pdf::source;

namespace {

constexpr std::string_view kSaveWorkerUnavailable = "the PDF save worker is unavailable";

// Paths are bytes on Linux; names shown or compared as text must be UTF-8.
using velyn::is_valid_utf8;

// Only A–Z are folded to lower case; any other byte, including each byte of a multi-byte UTF-8
// character, must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// False when no save is pending, so replies arriving after a cancel or a failure are ignored.
bool answers(const std::optional<source::SaveRequest>& pending, std::uint64_t save_id) {
  return pending && pending->save_id == save_id;
}

// Ends the pending save with a failure the user sees and the host collects.
void fail_save(PdfApp& app, const std::string& message) {
  // Clearing the pending request first means a later reply for the same id no longer matches it.
  app.files.pending_save.reset();
  app.status = fmt::format("Save failed: {}", message);
  app.redraw_requested = true;
  complete_host_operation(app, false, message);
}

}  // namespace

std::filesystem::path ensure_pdf_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();  // ".pdf", or empty when there is none
  // The leading dot is skipped before comparing: "scan.PDF" is returned as it is, "scan.txt"
  // becomes "scan.txt.pdf", and "scan." (extension ".", size 1) becomes "scan..pdf".
  if (ext.size() > 1 && is_valid_utf8(ext) && ascii_iequals(std::string_view(ext).substr(1), "pdf")) return path;
  std::filesystem::path out = path;
  out += ".pdf";
  return out;
}

std::string suggested_save_name(const std::optional<std::string>& document_path) {
  std::string stem;
  if (document_path) stem = std::filesystem::path(*document_path).stem().string();
  // For "/tmp/Report.pdf" the stem is "Report", giving "Report-annotated.pdf"; with no path the
  // name is "document-annotated.pdf".
  if (stem.empty() || !is_valid_utf8(stem)) stem = "document";
  return fmt::format("{}-annotated.pdf", stem);
}

std::string saved_file_label(const std::filesystem::path& destination) {
  const std::string name = destination.filename().string();
  return name.empty() || !is_valid_utf8(name) ? std::string("the file") : name;
}

std::string saved_status(const std::filesystem::path& destination, const source::DocumentProtection& protection) {
  const std::string label = saved_file_label(destination);
  if (protection.encrypted) return fmt::format("Saved annotated PDF to {} without password protection", label);
  return fmt::format("Saved annotated PDF to {}", label);
}

bool save_allowed_here(PdfApp& app, std::optional<source::SaveForm> form) {
  // The lambda reads app.doc only when it is called, which is after the null check below.
  const auto permitted = [&](source::SaveForm f) { return source::save_permitted(f, app.doc->protection); };
  if (!app.doc) return true;
  // With no form given, either form being permitted is enough, because the picker shown next lets
  // the user choose.
  if (form ? permitted(*form) : permitted(source::SaveForm::Flattened) || permitted(source::SaveForm::Editable)) {
    return true;
  }
  app.status = std::string(source::kSaveNotPermittedText);
  app.redraw_requested = true;
  return false;
}

source::SaveForm default_save_form(PdfApp& app) {
  return remembered_state_of(app).save_form.value_or(source::SaveForm::Flattened);
}

bool start_save(PdfApp& app, const std::filesystem::path& destination, source::SaveForm form) {
  const auto refuse = [&app](std::string text) {
    app.status = std::move(text);
    app.redraw_requested = true;
    return false;
  };
  // Until the viewer reads its own record, the review lists and the plan it
  // holds are not the document's: a save now would drop the markup.
  if (app.pending_plan || app.waiting_for_record) return refuse("Waiting for the shared page plan before saving");
  // Saving goes through the worker, so a document without raster pages cannot be saved.
  if (!app.doc || !app.doc->raster_document) return refuse("Saving annotations needs the PDF worker");
  if (!save_allowed_here(app, form)) return false;
  auto save_id = source::allocate_request_id();
  if (!save_id) return refuse(fmt::format("Save failed: {}", save_id.error().message()));

  auto review = std::make_shared<source::ReviewSnapshot>();
  review->annotations = app.review.annotations;
  review->comments = app.review.comments;
  review->signatures = app.review.signatures;
  // The request carries the review snapshot, destination, id, raster document and form; replies
  // are matched against it later.
  source::SaveRequest request{std::move(review), destination, *save_id, *app.doc->raster_document, form};

  if (!app.client) return refuse(fmt::format("Save failed: {}", kSaveWorkerUnavailable));
  if (auto sent = app.client->prepare_save(request); !sent) {
    return refuse(fmt::format("Save failed: {}", sent.error().message()));
  }
  // The request becomes pending only after the worker has accepted the prepare, so a refused send
  // leaves no pending save.
  app.files.pending_save = std::move(request);
  // The heads and protection are kept with the request, so the completion handler uses the values
  // of the document that was saved even if another one has been opened since.
  app.files.pending_save_heads = app.review_heads;
  app.files.pending_save_protection = app.doc->protection;
  app.status = "Saving annotated PDF…";
  app.redraw_requested = true;
  return true;
}

void cancel_save(PdfApp& app) {
  if (!app.files.pending_save) return;
  // The worker's answer is ignored; the pending request is cleared whatever it returns, and the
  // status is left as it was.
  if (app.client) (void)app.client->cancel_save(*app.files.pending_save);  // a stopped worker keeps nothing
  app.files.pending_save.reset();
  app.redraw_requested = true;
}

void on_save_prepared(PdfApp& app, const source::SavePrepared& reply) {
  const auto& pending = app.files.pending_save;
  // The pending request names its document: a save started before another
  // document was opened still publishes what the user asked to save.
  if (!answers(pending, reply.save_id) || pending->document != reply.document ||
      pending->destination != reply.destination) {
    return;
  }
  if (!app.client) {
    fail_save(app, std::string(kSaveWorkerUnavailable));
    return;
  }
  // On success the request stays pending until a committed or failed reply arrives.
  if (auto sent = app.client->commit_save(*pending, reply.private_file); !sent) {
    fail_save(app, sent.error().message());
  }
}

void on_save_committed(PdfApp& app, const source::SaveCommitted& reply) {
  const auto& pending = app.files.pending_save;
  // A commit is matched by id and destination only.
  if (!answers(pending, reply.save_id) || pending->destination != reply.destination) return;
  // The protection of the document the save was made from: another may have been opened since.
  app.status = saved_status(pending->destination, app.files.pending_save_protection);
  app.files.pending_save.reset();
  // The heads recorded at start become the exported heads, and the pending copy is cleared.
  app.files.exported_heads = std::exchange(app.files.pending_save_heads, std::nullopt);
  app.redraw_requested = true;
  complete_host_operation(app, true, std::nullopt);
}

void on_save_failed(PdfApp& app, const source::SaveFailed& reply) {
  // Any failure for the pending id ends the save, whether it comes at the prepare step or the
  // commit step.
  if (!answers(app.files.pending_save, reply.save_id)) return;
  fail_save(app, reply.message);
}

}  // namespace pdf_app
