/*
 * Runs the file pickers through the desktop portal and the host's operation protocol for open,
 * save and import. A request_*_picker call stores the picker's receiver in app.files, and
 * consume_picker_answers takes each answer once and routes it to on_open_answer, on_save_answer or
 * on_import_answer. start_operation allows one host operation at a time: an Open or SaveAs with a
 * path starts at once, one without a path goes through the picker, and complete_host_operation
 * turns the outcome into a HostResult that poll_operation hands over once, by id. The remembered
 * folder and save form are read on first use and written again only when they change.
 */
#include "app/file_operations.h"

#include <fmt/format.h>
#include <glib.h>

#include <utility>

#include "actions/action_json.h"
#include "actions/operation.h"
#include "app/ui/empty_screen.h"
#include "app/import_flow.h"
#include "app/executor.h"
#include "app/pdf_app.h"
#include "app/save_flow.h"
#include "app/save_form.h"
#include "app/ui/toolbar.h"
#include "source/source_worker.h"
#include "velyn_ui/log.h"

namespace pdf_app {

namespace portal = velyn_ui::portal;
using velyn_ui::Handled;

namespace {

// Messages given back to the host: two refuse a second open or save, one ends a picker that closed
// without a choice, and the last answers a cancel from the host.
constexpr std::string_view kOpenInProgress = "another PDF open is already in progress";
constexpr std::string_view kSaveInProgress = "another PDF save is already in progress";
constexpr std::string_view kSelectionCancelled = "file selection cancelled";
constexpr std::string_view kOperationCancelled = "file operation cancelled";

// The builder hands back a reference; std::move turns it into the returned value.
portal::FileFilter pdf_filter() { return std::move(portal::FileFilter("PDF documents").mimetype("application/pdf")); }

// Only a document with a raster document has PDFium pages; the text-only path has none, so saving
// and importing are refused there.
bool has_pdfium_pages(const PdfApp& app) { return app.doc && app.doc->raster_document.has_value(); }

RememberedState& remembered(PdfApp& app) { return remembered_state_of(app); }

// The form chosen in the save picker is the one it offers next time.
void remember_save_form(PdfApp& app, pdf::source::SaveForm form) {
  RememberedState& state = remembered(app);
  // Nothing is written while the form is unchanged, and a failed write is only logged; the state
  // in memory keeps the new form either way.
  if (state.save_form == form) return;
  state.save_form = form;
  if (auto written = write_remembered_state(remembered_state_path(), state); !written) {
    velyn_ui::log::warning("the save form was not remembered: {}", written.error().message);
  }
}

// The chosen file's folder becomes where the next picker starts. Failing to
// write it costs only that convenience: logged, never shown.
void remember_folder_of(PdfApp& app, const std::filesystem::path& chosen) {
  const std::filesystem::path folder = chosen.parent_path();
  // The parent of a bare or relative name is not absolute, so the remembered folder is left as it
  // is.
  if (!folder.is_absolute()) return;
  RememberedState& state = remembered(app);
  if (state.last_folder == folder) return;
  state.last_folder = folder;
  if (auto written = write_remembered_state(remembered_state_path(), state); !written) {
    velyn_ui::log::warning("the pickers' folder was not remembered: {}", written.error().message);
  }
}

bool named_as_pdf(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // Compared without case over exactly four characters: "a.PDF" and "b.pdf" pass, while "c.pdfx"
  // and a name with no extension do not.
  return extension.size() == 4 && g_ascii_strcasecmp(extension.c_str(), ".pdf") == 0;
}

StartResult failed(std::string_view message) { return {StartResult::Kind::Failed, std::string(message)}; }

// What an answered picker request holds; nothing while it is still open. A
// request the portal dropped without answering is forgotten here and reads
// as dropped.
enum class Poll { Waiting, Answered, Dropped };
// The receiver is reset once an answer is taken or the request is dropped, so each answer is
// handled once, and a later poll with no receiver reads as Waiting; a ready request that yields
// nothing reads as dropped.
Poll take_answer(std::optional<portal::PickReceiver>& receiver, portal::PickAnswer& answer) {
  if (!receiver) return Poll::Waiting;
  switch (receiver->state()) {
    case portal::PickReceiver::State::Pending: return Poll::Waiting;
    case portal::PickReceiver::State::Dropped: receiver.reset(); return Poll::Dropped;
    case portal::PickReceiver::State::Ready: break;
  }
  auto taken = receiver->try_take();
  receiver.reset();
  if (!taken) return Poll::Dropped;
  answer = std::move(*taken);
  return Poll::Answered;
}

void on_open_answer(PdfApp& app, const portal::PickAnswer& answer) {
  switch (answer.kind) {
    case portal::PickAnswer::Kind::Chosen:
      remember_folder_of(app, answer.path);
      app.start_open(answer.path.string());
      // When start_open left no open pending, it either finished or failed at once, so the host
      // operation ends now, its success taken from document_loaded and its message from
      // open_error.
      if (!app.pending_open) complete_host_operation(app, app.document_loaded, app.open_error);
      break;
    // No message means complete_host_operation reports a cancelled choice.
    case portal::PickAnswer::Kind::Cancelled: complete_host_operation(app, false, std::nullopt); break;
    case portal::PickAnswer::Kind::Failed:
      // With a document shown the failure changes nothing on screen.
      if (!app.document_loaded) app.open_error = fmt::format("Couldn't open the file chooser: {}", answer.error);
      app.redraw_requested = true;
      // The picker's error is passed on, so the host operation ends as a failure.
      complete_host_operation(app, false, answer.error);
      break;
  }
}

void on_save_answer(PdfApp& app, const portal::PickAnswer& answer) {
  switch (answer.kind) {
    case portal::PickAnswer::Kind::Chosen: {
      remember_folder_of(app, answer.path);
      // A picker that shows no choices reports none: the form it offered stands.
      pdf::source::SaveForm form = default_save_form(app);
      // A choice that does not parse also leaves the default form in place.
      if (const auto picked = answer.choice(kSaveFormChoice)) form = parse_save_form(*picked).value_or(form);
      remember_save_form(app, form);
      const bool started = start_save(app, ensure_pdf_extension(answer.path), form);
      // While a save is still pending the host operation stays open; otherwise it ends now, with a
      // failure message if the save did not start.
      if (!app.files.pending_save) {
        complete_host_operation(app, started,
                                started ? std::nullopt : std::optional<std::string>("PDF could not be saved"));
      }
      break;
    }
    case portal::PickAnswer::Kind::Cancelled: complete_host_operation(app, false, std::nullopt); break;
    case portal::PickAnswer::Kind::Failed:
      app.status = fmt::format("Couldn't open the save dialog: {}", answer.error);
      app.redraw_requested = true;
      complete_host_operation(app, false, answer.error);
      break;
  }
}

// Import answers are not tied to a host operation: a cancel does nothing, and a failure only shows
// a status.
void on_import_answer(PdfApp& app, const portal::PickAnswer& answer) {
  switch (answer.kind) {
    case portal::PickAnswer::Kind::Chosen:
      remember_folder_of(app, answer.path);
      start_import(app, answer.path.string());
      break;
    case portal::PickAnswer::Kind::Cancelled: break;
    case portal::PickAnswer::Kind::Failed:
      app.status = fmt::format("Couldn't open the import dialog: {}", answer.error);
      app.redraw_requested = true;
      break;
  }
}

}  // namespace

// ---- picker requests ---------------------------------------------------------

portal::PickRequest open_pick_request() {
  // Offers PDFs by default, with an all-files option as well.
  auto request = portal::PickRequest::open("Open a PDF", "Open");
  request.thread_name("pdf-portal-open").filter(pdf_filter()).all_files();
  return request;
}

portal::PickRequest save_pick_request(std::string suggested_name, pdf::source::SaveForm form) {
  auto request = portal::PickRequest::save("Save annotated PDF", "Save", std::move(suggested_name));
  // The save picker offers the flattened and editable forms, with `form` chosen to begin with.
  request.thread_name("pdf-portal-save")
      .filter(pdf_filter())
      .choice({std::string(kSaveFormChoice),
               std::string(kSaveFormChoiceLabel),
               {{std::string(kSaveFormFlattened), std::string(kSaveFormFlattenedLabel)},
                {std::string(kSaveFormEditable), std::string(kSaveFormEditableLabel)}},
               std::string(save_form_name(form))});
  return request;
}

portal::PickRequest import_pick_request() {
  auto request = portal::PickRequest::open("Import pages from a PDF or image", "Import");
  request.thread_name("pdf-portal-import")
      .filter(std::move(portal::FileFilter("PDF or image").mimetype("application/pdf").mimetype("image/png").mimetype(
          "image/jpeg")))
      .all_files();
  return request;
}

void request_open_picker(PdfApp& app) {
  app.redraw_requested = true;
  // A second request while a picker is open or an open is pending is ignored, though a redraw is
  // still asked for.
  if (app.files.open_picker || app.pending_open) return;
  app.files.open_picker = open_pick_request().folder(picker_folder(app)).send();
}

void request_save_picker(PdfApp& app) {
  app.redraw_requested = true;
  if (!has_pdfium_pages(app)) {
    app.status = "Saving annotations needs the pdfium backend";
    return;
  }
  // At most one save picker or save at a time; save_allowed_here can refuse it as well.
  if (app.files.save_picker || app.files.pending_save) return;
  if (!save_allowed_here(app, std::nullopt)) return;
  app.files.save_picker =
      save_pick_request(suggested_save_name(app.doc->path), default_save_form(app)).folder(picker_folder(app)).send();
}

void request_import_picker(PdfApp& app) {
  app.redraw_requested = true;
  if (!has_pdfium_pages(app)) {
    app.status = "Importing pages needs the pdfium backend";
    return;
  }
  if (app.files.import_picker || app.files.pending_import) return;
  app.files.import_picker = import_pick_request().folder(picker_folder(app)).send();
}

void consume_picker_answers(PdfApp& app) {
  portal::PickAnswer answer;
  // A dropped open or save request would otherwise leave a host operation
  // waiting forever: it ends as a cancelled choice.
  switch (take_answer(app.files.open_picker, answer)) {
    case Poll::Answered: on_open_answer(app, answer); break;
    case Poll::Dropped:
      if (app.files.host_operation && app.files.host_operation->kind == HostOperationKind::Open) {
        complete_host_operation(app, false, std::nullopt);
      }
      break;
    case Poll::Waiting: break;
  }
  switch (take_answer(app.files.save_picker, answer)) {
    case Poll::Answered: on_save_answer(app, answer); break;
    case Poll::Dropped:
      if (app.files.host_operation && app.files.host_operation->kind == HostOperationKind::Save) {
        complete_host_operation(app, false, std::nullopt);
      }
      break;
    case Poll::Waiting: break;
  }
  // A dropped import request has no host operation to end, so only an answer is acted on.
  if (take_answer(app.files.import_picker, answer) == Poll::Answered) on_import_answer(app, answer);
}

// An empty path when no folder has been remembered.
std::filesystem::path picker_folder(PdfApp& app) { return remembered(app).last_folder.value_or(std::filesystem::path()); }

RememberedState& remembered_state_of(PdfApp& app) {
  // Read from disk on the first call only; later calls return the state in memory, with the
  // changes made since.
  if (!app.files.remembered) app.files.remembered = read_remembered_state(remembered_state_path());
  return *app.files.remembered;
}

Handled files_dropped(PdfApp& app, const velyn_ui::FilesDropped& drop) {
  app.redraw_requested = true;
  if (drop.paths.empty()) return Handled::No;
  // Files dropped on the open rail become imported pages at the slot under the pointer; a drop
  // anywhere else is read as a request to open a PDF.
  if (app.document_loaded && app.panels.thumbnails_open && app.rail.rect().contains(drop.at)) {
    if (!has_pdfium_pages(app)) {
      app.status = "Importing pages needs the pdfium backend";
      return Handled::Yes;
    }
    import_dropped_files(app, drop.paths, app.rail.slot_at(drop.at));
    return Handled::Yes;
  }
  for (const auto& path : drop.paths) {
    if (!named_as_pdf(path)) continue;
    // The first path named as a PDF wins and the rest are ignored; while an open is pending, that
    // drop is taken but nothing is opened.
    if (!app.pending_open) app.start_open(path);
    return Handled::Yes;
  }
  // Reached only when none of the dropped paths is named as a PDF.
  app.status = "Drop a PDF to open it, or PDF, PNG and JPEG files on the page rail to add their pages";
  return Handled::Yes;
}

Handled handle_file_event(PdfApp& app, const velyn_ui::Event& event) {
  if (const auto* key = std::get_if<velyn_ui::KeyPress>(&event)) {
    // Only the Ctrl bit is tested, so other modifiers held with it do not stop Ctrl+O or Ctrl+S
    // from matching.
    if (key->key != velyn_ui::Key::Character || !(key->modifiers & velyn_ui::kModCtrl)) return Handled::No;
    if (key->character == U'o') {
      request_open_picker(app);
      return Handled::Yes;
    }
    if (key->character == U's') {
      request_save_picker(app);
      return Handled::Yes;
    }
    return Handled::No;
  }
  const auto* press = std::get_if<velyn_ui::PointerPress>(&event);
  if (!press || press->button != velyn_ui::PointerButton::Primary) return Handled::No;
  // The toolbar is laid out again from the same regions, scale and tool, so the clicks are tested
  // against the buttons' current places.
  const ToolbarLayout bar = compute_toolbar_layout(app.regions.toolbar, app.scale, app.tool);
  if (bar.open.contains(press->at)) {
    if (!app.pending_open) request_open_picker(app);  // ignored while a document opens
    return Handled::Yes;
  }
  if (bar.save.contains(press->at)) {
    // Without a document the Save button does nothing, but the press is still taken.
    if (app.document_loaded) request_save_picker(app);
    return Handled::Yes;
  }
  // The empty screen's open button counts only while nothing is loaded, no open is pending and no
  // password prompt is shown.
  if (!app.document_loaded && !app.pending_open && !app.password_prompt &&
      open_button_rect(app.regions.canvas).contains(press->at)) {
    request_open_picker(app);
    return Handled::Yes;
  }
  return Handled::No;
}

// ---- operation host ----------------------------------------------------------

ApplyResult apply_operation(PdfApp& app, std::uint8_t mode, std::string_view action_kind, std::string_view payload) {
  // Mode 0 and other kinds of action give the default result.
  if (mode == 0 || action_kind != pdf_actions::kOperationKind) return {};
  auto operation = pdf_actions::decode_operation(payload);
  if (!operation) return {ApplyResult::Kind::Failed, operation.error().message};
  // Open and SaveAs need start and poll to report an outcome that comes later, so this path
  // refuses them.
  if (std::holds_alternative<pdf_actions::PdfOperation::Open>(operation->value) ||
      std::holds_alternative<pdf_actions::PdfOperation::SaveAs>(operation->value)) {
    return {ApplyResult::Kind::Failed, "file operations require the lifecycle-capable operation host"};
  }
  // The operation runs at once, so it is reported as handled.
  execute(app, Command{*operation});
  return {ApplyResult::Kind::Handled, {}};
}

StartResult start_operation(PdfApp& app, OperationId id, std::uint8_t mode, std::string_view action_kind,
                            std::string_view payload) {
  if (action_kind != pdf_actions::kOperationKind) return {};
  auto operation = pdf_actions::decode_operation(payload);
  if (!operation) return failed(operation.error().message);
  auto& files = app.files;

  if (auto* open = std::get_if<pdf_actions::PdfOperation::Open>(&operation->value)) {
    // One host operation at a time; an open already under way from a picker or a drop also refuses
    // a new one.
    if (files.host_operation || app.pending_open) return failed(kOpenInProgress);
    files.host_operation = PendingHostOperation{id, HostOperationKind::Open};
    if (open->path) {
      // A script's password goes the way a typed one does: into the request only.
      app.start_open(*open->path, std::exchange(open->password, std::nullopt));
      // A pending open is polled later through poll_operation, and its result comes through
      // complete_host_operation.
      if (app.pending_open) return {StartResult::Kind::Pending, {}};
      // An open never finishes at once: this is a failure to start, even with
      // an earlier document still on screen (the failure went to its status).
      files.host_operation.reset();
      // With a document shown, the failure went to the status line; without one, it went to
      // open_error.
      const auto& shown = app.document_loaded ? app.status : app.open_error;
      return failed(shown ? *shown : "PDF could not be opened");
    }
    request_open_picker(app);
    // request_open_picker stores no receiver when the picker could not be sent, so an empty one
    // means the start failed.
    if (files.open_picker) return {StartResult::Kind::Pending, {}};
    files.host_operation.reset();
    return failed("PDF picker could not be started");
  }

  if (const auto* save = std::get_if<pdf_actions::PdfOperation::SaveAs>(&operation->value)) {
    std::optional<pdf::source::SaveForm> form;
    if (save->form) {
      form = parse_save_form(*save->form);
      // The form is checked before the busy test, so a form with an unknown name is refused even
      // while another save runs.
      if (!form) {
        return failed(fmt::format("unknown save form \"{}\": it is \"{}\" or \"{}\"", *save->form, kSaveFormFlattened,
                                  kSaveFormEditable));
      }
    }
    if (files.host_operation || files.pending_save) return failed(kSaveInProgress);
    files.host_operation = PendingHostOperation{id, HostOperationKind::Save};
    if (save->path) {
      if (!start_save(app, ensure_pdf_extension(*save->path), form.value_or(default_save_form(app)))) {
        files.host_operation.reset();
        return failed("PDF could not be saved");
      }
      // A save that finished at once ends the host operation here, as completed.
      if (files.pending_save) return {StartResult::Kind::Pending, {}};
      files.host_operation.reset();
      return {StartResult::Kind::Completed, {}};
    }
    request_save_picker(app);
    // request_save_picker returns without a picker when there are no PDFium pages, a save is
    // already under way or save_allowed_here refuses.
    if (files.save_picker) return {StartResult::Kind::Pending, {}};
    files.host_operation.reset();
    return failed("PDF save picker could not be started");
  }

  // Any other operation is carried out at once through apply_operation, and its result is turned
  // into a start result.
  const ApplyResult applied = apply_operation(app, mode, action_kind, payload);
  switch (applied.kind) {
    case ApplyResult::Kind::Handled: return {StartResult::Kind::Completed, {}};
    case ApplyResult::Kind::NotHandled: return {};
    case ApplyResult::Kind::Failed: return failed(applied.message);
  }
  return {};
}

std::optional<CollectResult> poll_operation(PdfApp& app, OperationId id, bool cancel) {
  auto& files = app.files;
  // Only the running operation's own id cancels; a cancel with any other id falls through to the
  // result check.
  if (cancel && files.host_operation && files.host_operation->id == id) {
    files.host_operation.reset();
    // The host withdraws every file operation in flight, whichever started
    // it: both dialogs close (their answers are ignored), an open in progress
    // is released and a save in progress is cancelled, so nothing is written.
    files.open_picker.reset();
    files.save_picker.reset();
    if (app.pending_open) {
      // The worker is told to let go of the request, and its answer to that is not checked.
      if (app.client) (void)app.client->release(app.pending_open->request_id);
      app.pending_open.reset();
      // The status is cleared only when it still shows the opening message, so a newer message
      // stays.
      if (app.status == "Opening PDF…") app.status.reset();
    }
    if (files.pending_save) {
      cancel_save(app);
      app.status = "Save cancelled";
    }
    app.redraw_requested = true;
    return CollectResult{CollectResult::Kind::Cancelled, {}, std::string(kOperationCancelled)};
  }
  if (files.host_result && files.host_result->id == id) {
    // The result is handed over once: exchange empties it, so a later poll with the same id
    // returns nothing.
    return std::exchange(files.host_result, std::nullopt)->result;
  }
  return std::nullopt;
}

// Does nothing without a host operation; success gives Completed, a message gives Failed with
// kPortalFailedCode, and neither gives Cancelled. The result waits in host_result until
// poll_operation collects it, replacing any result not yet collected.
void complete_host_operation(PdfApp& app, bool success, std::optional<std::string> message) {
  auto& files = app.files;
  if (!files.host_operation) return;
  CollectResult result;
  if (success) {
    result.kind = CollectResult::Kind::Completed;
  } else if (message) {
    result = {CollectResult::Kind::Failed, std::string(kPortalFailedCode), std::move(*message)};
  } else {
    result = {CollectResult::Kind::Cancelled, {}, std::string(kSelectionCancelled)};
  }
  files.host_result = HostResult{files.host_operation->id, std::move(result)};
  files.host_operation.reset();
}

}  // namespace pdf_app
