// The viewer's file operations without PDFium: the picker requests and their
// answers, the save and import replies, and the operation host's lifecycle,
// against a worker that only records what it is asked.
#include <gtest/gtest.h>

#include <fstream>

#include "actions/action_json.h"
#include "app/file_operations.h"
#include "app/import_flow.h"
#include "app/remembered_state.h"
#include "app/save_flow.h"
#include "app/search_run.h"
#include "app/ui/empty_screen.h"
#include "app/ui/toolbar.h"
#include "file_test_support.h"
#include "source/review_snapshot.h"

namespace {

// The save form every test passes when the form itself is not what is being checked; only the
// save-form test below works with the editable form.
constexpr auto kFlattened = pdf::source::SaveForm::Flattened;

namespace source = pdf::source;
namespace portal = velyn_ui::portal;
using pdf_app::CollectResult;
using pdf_app::OperationId;
using pdf_app::PdfApp;
using pdf_app::StartResult;

// The operation kind the host routes to the viewer's operations. The decoding test shows that
// another kind, such as "pdf_viewer.action", comes back NotHandled from both apply_operation and
// start_operation.
constexpr std::string_view kOperation = "pdf_viewer.operation";

// Builds the worker's Opened reply for a request: `pages` blank pages of 612 × 792 points, named
// report.pdf. The request id is reused as the raster document id, so replies the tests later
// address to document_ name the same document the viewer took in.
source::Opened opened_reply(source::RequestId id, std::size_t pages) {
  source::Opened o;
  o.request_id = id;
  o.opened.document = source::Document::blank_pages("T", "", pages, 612, 792);
  o.opened.file_name = "report.pdf";
  o.opened.raster_document = id;
  o.opened.page_sizes.assign(pages, source::PageSize{612, 792});
  return o;
}

// The JSON text a script would send for an operation. It dereferences the encoder's result, so it
// is only given operations that encode.
std::string encoded(const pdf_actions::PdfOperation& op) { return pdf_actions::encode_operation(op)->json; }

// The cases pin down the rule. ".pdf" is appended unless the last path component already ends in
// it, in any case. So "report.txt" becomes "report.txt.pdf", and "a.pdf.bak" gets the suffix
// because only the final extension counts. A bare ".pdf" is taken as a name with no extension and
// becomes ".pdf.pdf". In "dir.pdf/x" only "x" is looked at.
TEST(FileNames, PdfExtensionRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"report", "report.pdf"},         {"Report.PDF", "Report.PDF"},   {"report.txt", "report.txt.pdf"},
      {"/d/notes", "/d/notes.pdf"},     {"/d/x.Pdf", "/d/x.Pdf"},       {".pdf", ".pdf.pdf"},
      {"a.pdf.bak", "a.pdf.bak.pdf"},   {"bad.\xff", "bad.\xff.pdf"},   {"dir.pdf/x", "dir.pdf/x.pdf"},
  };
  // Streaming the input names the failing case in the message.
  for (const auto& [in, out] : cases) EXPECT_EQ(pdf_app::ensure_pdf_extension(in).string(), out) << in;
}

// The suggestion is the opened file's stem, whatever the case of its extension, plus
// "-annotated.pdf". No path, an empty path, or a stem that is not well-formed UTF-8 all fall back
// to the stem "document".
TEST(FileNames, SuggestedAndSavedNames) {
  EXPECT_EQ(pdf_app::suggested_save_name("/tmp/report.pdf"), "report-annotated.pdf");
  EXPECT_EQ(pdf_app::suggested_save_name("relative/Übersicht.PDF"), "Übersicht-annotated.pdf");
  EXPECT_EQ(pdf_app::suggested_save_name(std::nullopt), "document-annotated.pdf");
  EXPECT_EQ(pdf_app::suggested_save_name(""), "document-annotated.pdf");
  EXPECT_EQ(pdf_app::suggested_save_name("/tmp/\xc3(.pdf"), "document-annotated.pdf");
  // The label used in status texts is the file name alone. A path ending in a separator, or a name
  // that is not well-formed text, reads "the file".
  EXPECT_EQ(pdf_app::saved_file_label("/tmp/x.pdf"), "x.pdf");
  EXPECT_EQ(pdf_app::saved_file_label("/tmp/"), "the file");
  EXPECT_EQ(pdf_app::saved_file_label("/tmp/\xff.pdf"), "the file");
}

// One row per picker kind: its title, button label, portal thread name and its single filter with
// MIME types. The save picker is the only one without the all-files filter.
TEST(PickerRequests, TitlesLabelsThreadsAndFilters) {
  struct Case {
    portal::PickRequest request;
    portal::PickRequest::Kind kind;
    const char *title, *accept, *thread, *filter;
    std::vector<std::string> types;
    bool all_files;
  };
  const Case cases[] = {
      {pdf_app::open_pick_request(), portal::PickRequest::Kind::Open, "Open a PDF", "Open", "pdf-portal-open",
       "PDF documents", {"application/pdf"}, true},
      {pdf_app::save_pick_request("x-annotated.pdf", kFlattened), portal::PickRequest::Kind::Save, "Save annotated PDF", "Save",
       "pdf-portal-save", "PDF documents", {"application/pdf"}, false},
      {pdf_app::import_pick_request(), portal::PickRequest::Kind::Open, "Import pages from a PDF or image", "Import",
       "pdf-portal-import", "PDF or image", {"application/pdf", "image/png", "image/jpeg"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.request.kind(), c.kind);
    EXPECT_EQ(c.request.title(), c.title);
    EXPECT_EQ(c.request.accept_label(), c.accept);
    EXPECT_EQ(c.request.thread_name(), c.thread);
    ASSERT_EQ(c.request.filters().size(), 1u);
    EXPECT_EQ(c.request.filters()[0].name(), c.filter);
    EXPECT_EQ(c.request.filters()[0].mimetypes(), c.types);
    EXPECT_EQ(c.request.has_all_files(), c.all_files);
  }
  // The suggested name given to the save request is passed through unchanged.
  EXPECT_EQ(pdf_app::save_pick_request("x-annotated.pdf", kFlattened).suggested_name(), "x-annotated.pdf");
}

TEST(ImportedEntries, SizesInThousandthsRoundedHalfAwayFromZero) {
  // Request id 5, a 64-character hash, the kind "pdf", and one size per imported page, in file
  // order.
  source::PagesImported reply{5, std::string(64, 'a'), "pdf", {{612, 408}, {100.0005, 0.0004}, {595.2756, 841.8898}}};
  const auto entries = pdf_app::imported_entries(reply);
  ASSERT_EQ(entries.size(), 3u);
  const std::pair<std::uint32_t, std::uint32_t> milli[] = {{612000, 408000}, {100001, 0}, {595276, 841890}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    EXPECT_TRUE(e.id.starts_with("import-")) << e.id;
    // The id is the 7-character "import-" prefix plus 36 more characters. The final check shows
    // each page gets its own id.
    EXPECT_EQ(e.id.size(), 7u + 36u);
    // Both source_page and imported->page count from 1 within the imported file, so the i-th entry
    // refers to page i + 1.
    EXPECT_EQ(e.source_page, i + 1);
    ASSERT_TRUE(e.imported);
    EXPECT_EQ(e.imported->hash, reply.hash);
    EXPECT_EQ(e.imported->kind, "pdf");
    EXPECT_EQ(e.imported->page, i + 1);
    EXPECT_EQ(e.imported->width_milli, milli[i].first) << i;
    EXPECT_EQ(e.imported->height_milli, milli[i].second) << i;
  }
  EXPECT_NE(entries[0].id, entries[1].id);
}

// The worker's jobs only record what they are asked and answer nothing. Each test plays the worker
// itself by handing replies to handle_reply, and reads the recorded requests back through jobs_.
class FileOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    auto jobs = std::make_unique<file_test::RecordingJobs>();
    // The worker takes ownership of the jobs. The raw pointer stays valid only while worker_
    // lives.
    jobs_ = jobs.get();
    worker_ = source::SourceWorker::start(std::move(jobs));
    // The app's client is opened on this worker and dereferenced without a check.
    app_ = std::make_unique<PdfApp>(*source::SourceClient::open(*worker_));
    driver_ = std::make_unique<file_test::Driver>(*app_);
  }
  // The driver holds a reference to the app, so it goes first. Both are gone before worker_, the
  // worker the app's client was opened on.
  void TearDown() override {
    driver_.reset();
    app_.reset();
  }

  // A document of `pages` pages opened, bound to its record and its plan applied.
  void open_loaded(std::size_t pages, const std::string& path = "/tmp/files/report.pdf") {
    // The path only names the document. The recording jobs never read it, so any path works.
    app_->start_open(path);
    // The open's request id becomes the document id, matching opened_reply.
    document_ = app_->pending_open->request_id;
    app_->handle_reply(opened_reply(document_, pages));
    // This frame binds the opened document to its record, which proposes a page plan. The asserts
    // check that both happened before the plan is answered.
    driver_->frame();
    ASSERT_FALSE(app_->waiting_for_record);
    ASSERT_TRUE(app_->pending_plan);
    // Echoing the pending plan back makes the applied plan match the plan. A save started while a
    // plan is still pending is refused, as SaveRefusalsAndFailures shows.
    app_->handle_reply(source::PagePlanApplied{document_, *app_->pending_plan, {}});
    ASSERT_FALSE(app_->pending_plan);
  }
  // A green highlight on page 1 under a fixed annotation id. The unexported-changes test later
  // recolours it by that id.
  void add_highlight() {
    auto ctx = driver_->context();
    ASSERT_TRUE(app_->dispatch_action(
        driver_->document(), ctx,
        pdf_actions::PdfViewerAction::AddAnnotation{"2d8ab1f0-8c51-4b1a-9d65-0f7d3a6b7c11", 1,
                                                    pdf_actions::AnnoGeom::Highlight{10, 20, 100, 12}, "green",
                                                    "Ann"}));
  }
  // Frames until the picker of that kind has been answered and consumed.
  bool settle(std::optional<portal::PickReceiver>& receiver) {
    // The frame's poll consumes the picker's answer and empties the receiver. The result is the
    // driver's verdict on whether that happened.
    return driver_->frames_until([&] { return !receiver.has_value(); });
  }

  // Gives the test its own home, so the remembered-state file is written under it.
  file_test::TempHome home_;
  // The fake portal: answers pushed onto it are given to picker requests in order, and seen()
  // lists the requests it received.
  file_test::FakePicker picker_;
  file_test::RecordingJobs* jobs_ = nullptr;
  std::unique_ptr<source::SourceWorker> worker_;
  std::unique_ptr<PdfApp> app_;
  std::unique_ptr<file_test::Driver> driver_;
  // The raster document id of the last open_loaded, which is also its open request id.
  source::RasterDocumentId document_ = 0;
};

TEST_F(FileOperations, SaveRunsPrepareThenCommitAndReportsTheFileName) {
  open_loaded(2);
  add_highlight();
  // A path given directly skips the picker, so the worker is asked at once.
  ASSERT_TRUE(pdf_app::start_save(*app_, "/tmp/files/x.pdf", kFlattened));
  EXPECT_EQ(app_->status, "Saving annotated PDF…");
  // The request is recorded on the worker's thread, so this waits until it has come.
  const auto prepare = jobs_->wait_for_last<source::PrepareSave>();
  ASSERT_TRUE(prepare);
  const auto& request = prepare->save;
  EXPECT_EQ(request.destination, "/tmp/files/x.pdf");
  EXPECT_EQ(request.document, document_);
  ASSERT_TRUE(request.review);
  ASSERT_EQ(request.review->annotations.size(), 1u);
  EXPECT_EQ(request.review->annotations[0].color, pdf_actions::Swatch::Green);

  // Edits after the request do not reach the snapshot the worker holds.
  add_highlight();
  EXPECT_EQ(request.review->annotations.size(), 1u);

  // Replies for another save, document or destination are not this save's.
  const std::filesystem::path private_file = "/tmp/files/.velyn-pdf-1-abcdef/document.pdf";
  // Each of these replies is wrong in one field: the save id, the document, or the destination.
  // The SaveFailed names another save. None of them may send a commit or touch the status.
  app_->handle_reply(source::SavePrepared{request.save_id + 1, document_, request.destination, private_file});
  app_->handle_reply(source::SavePrepared{request.save_id, document_ + 1, request.destination, private_file});
  app_->handle_reply(source::SavePrepared{request.save_id, document_, "/tmp/files/y.pdf", private_file});
  app_->handle_reply(source::SaveFailed{request.save_id + 1, "not ours"});
  EXPECT_EQ(jobs_->count<source::CommitSave>(), 0u);
  EXPECT_EQ(app_->status, "Saving annotated PDF…");

  // Only a reply that matches in save id, document and destination moves the save to its commit.
  // The commit carries the worker's private file. pending_save stays set until the commit is
  // answered.
  app_->handle_reply(source::SavePrepared{request.save_id, document_, request.destination, private_file});
  const auto commit = jobs_->wait_for_last<source::CommitSave>();
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->private_file, private_file);
  EXPECT_EQ(commit->save.save_id, request.save_id);
  EXPECT_TRUE(app_->files.pending_save);

  app_->handle_reply(source::SaveCommitted{request.save_id, request.destination});
  EXPECT_FALSE(app_->files.pending_save);
  // The status names the file by its label, not by its full path.
  EXPECT_EQ(app_->status, "Saved annotated PDF to x.pdf");
}

// The dot on Save: any review change not yet exported, until a save of it completes.
TEST_F(FileOperations, UnexportedChangesLastUntilASaveOfThemCompletes) {
  open_loaded(2);
  EXPECT_FALSE(app_->has_unexported_changes());
  add_highlight();
  EXPECT_TRUE(app_->has_unexported_changes());
  // Runs one save through to its commit with replies that match in every field.
  const auto save_once = [this] {
    ASSERT_TRUE(pdf_app::start_save(*app_, "/tmp/files/x.pdf", kFlattened));
    const auto prepare = jobs_->wait_for_last<source::PrepareSave>();
    ASSERT_TRUE(prepare);
    const auto request = prepare->save;
    app_->handle_reply(source::SavePrepared{request.save_id, document_, request.destination, "/tmp/files/p/d.pdf"});
    app_->handle_reply(source::SaveCommitted{request.save_id, request.destination});
  };
  save_once();
  EXPECT_FALSE(app_->has_unexported_changes());
  auto ctx = driver_->context();
  // Recolouring the exported highlight is a new review change, so the dot comes back.
  ASSERT_TRUE(app_->dispatch_action(driver_->document(), ctx,
                                    pdf_actions::PdfViewerAction::SetAnnotationColor{
                                        "2d8ab1f0-8c51-4b1a-9d65-0f7d3a6b7c11", "blue"}));
  EXPECT_TRUE(app_->has_unexported_changes());
}

TEST_F(FileOperations, SaveRefusalsAndFailures) {
  // Without PDFium pages neither the picker nor the save starts.
  pdf_app::request_save_picker(*app_);
  EXPECT_EQ(app_->status, "Saving annotations needs the pdfium backend");
  EXPECT_FALSE(app_->files.save_picker);
  pdf_app::request_import_picker(*app_);
  EXPECT_EQ(app_->status, "Importing pages needs the pdfium backend");
  EXPECT_FALSE(app_->files.import_picker);
  EXPECT_FALSE(pdf_app::start_save(*app_, "/tmp/x.pdf", kFlattened));
  EXPECT_EQ(app_->status, "Saving annotations needs the PDF worker");
  EXPECT_FALSE(pdf_app::start_import(*app_, "/tmp/x.png"));
  EXPECT_EQ(app_->status, "Importing pages needs the PDF worker");

  open_loaded(2);
  // A page plan waiting for its answer blocks the save. Resetting it lets the next start go
  // through.
  app_->pending_plan.emplace();
  EXPECT_FALSE(pdf_app::start_save(*app_, "/tmp/x.pdf", kFlattened));
  EXPECT_EQ(app_->status, "Waiting for the shared page plan before saving");
  app_->pending_plan.reset();

  ASSERT_TRUE(pdf_app::start_save(*app_, "/tmp/x.pdf", kFlattened));
  const auto id = app_->files.pending_save->save_id;
  // A failure for the pending save ends it. The worker's text follows "Save failed: " in the
  // status.
  app_->handle_reply(source::SaveFailed{id, "publishing the saved PDF to /tmp/x.pdf"});
  EXPECT_EQ(app_->status, "Save failed: publishing the saved PDF to /tmp/x.pdf");
  EXPECT_FALSE(app_->files.pending_save);

  // Request ids run out: the save fails before anything is sent.
  source::set_next_request_id_for_testing(~std::uint64_t{0});
  EXPECT_FALSE(pdf_app::start_save(*app_, "/tmp/x.pdf", kFlattened));
  EXPECT_EQ(app_->status, "Save failed: the PDF source worker has exhausted request ids");
  source::set_next_request_id_for_testing(1000);

  // A stopped worker: submitting fails with its text.
  app_->client->close();
  EXPECT_FALSE(pdf_app::start_save(*app_, "/tmp/x.pdf", kFlattened));
  EXPECT_EQ(app_->status, "Save failed: the PDF source worker has stopped");
  EXPECT_FALSE(app_->files.pending_save);
}

// The prepare went out, but the commit cannot be sent because the client has closed. The save ends
// with the client's text instead of staying pending.
TEST_F(FileOperations, ACommitThatCannotBeSentFailsTheSave) {
  open_loaded(1);
  ASSERT_TRUE(pdf_app::start_save(*app_, "/tmp/files/x.pdf", kFlattened));
  const auto request = *app_->files.pending_save;
  app_->client->close();
  app_->handle_reply(source::SavePrepared{request.save_id, document_, request.destination, "/tmp/p/document.pdf"});
  EXPECT_FALSE(app_->files.pending_save);
  EXPECT_EQ(app_->status, "Save failed: the PDF source worker has stopped");
}

TEST_F(FileOperations, HostSaveAsWithAPathIsPendingUntilCommittedAndCollectedOnce) {
  open_loaded(2);
  const OperationId op{1, 2}, other{2, 1};
  // With a path, SaveAs starts at once and is Pending. "/tmp/files/notes" gains ".pdf" in the
  // destination.
  const auto started = pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/tmp/files/notes"}));
  EXPECT_EQ(started.kind, StartResult::Kind::Pending);
  ASSERT_TRUE(app_->files.pending_save);
  EXPECT_EQ(app_->files.pending_save->destination, "/tmp/files/notes.pdf");
  const auto request = *app_->files.pending_save;

  // A second SaveAs is refused at once; the first is unaffected.
  EXPECT_EQ(pdf_app::start_operation(*app_, other, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/tmp/y"})),
            (StartResult{StartResult::Kind::Failed, "another PDF save is already in progress"}));
  EXPECT_EQ(app_->files.pending_save->save_id, request.save_id);
  // Polling returns nothing until the operation has a result. A poll that names another id, even
  // one asking to cancel, changes nothing.
  EXPECT_FALSE(pdf_app::poll_operation(*app_, op, false));
  EXPECT_FALSE(pdf_app::poll_operation(*app_, other, true));  // not its id: nothing changes
  EXPECT_TRUE(app_->files.host_operation);

  // After the prepare the operation is still waiting. Only the commit completes it.
  app_->handle_reply(source::SavePrepared{request.save_id, document_, request.destination, "/tmp/files/p/document.pdf"});
  EXPECT_FALSE(pdf_app::poll_operation(*app_, op, false));
  app_->handle_reply(source::SaveCommitted{request.save_id, request.destination});
  EXPECT_FALSE(pdf_app::poll_operation(*app_, other, false));
  // The completed result is handed out exactly once. The next poll for the same id finds nothing.
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false), (CollectResult{CollectResult::Kind::Completed, "", ""}));
  EXPECT_FALSE(pdf_app::poll_operation(*app_, op, false));
  EXPECT_EQ(app_->status, "Saved annotated PDF to notes.pdf");
}

TEST_F(FileOperations, HostCancelAfterPrepareWithdrawsThePreparedSave) {
  open_loaded(1);
  const OperationId op{0, 9};
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 1, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/tmp/z.pdf"})).kind,
            StartResult::Kind::Pending);
  const auto request = *app_->files.pending_save;
  app_->handle_reply(source::SavePrepared{request.save_id, document_, request.destination, "/tmp/p/document.pdf"});
  // Cancelling after the prepare withdraws the prepared save. The worker gets a CancelSave for
  // that save id, and pending_save is cleared.
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, true),
            (CollectResult{CollectResult::Kind::Cancelled, "", "file operation cancelled"}));
  const auto cancel = jobs_->wait_for_last<source::CancelSave>();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->save.save_id, request.save_id);
  EXPECT_FALSE(app_->files.pending_save);
  // A late commit answer is no longer this viewer's business.
  app_->handle_reply(source::SaveCommitted{request.save_id, request.destination});
  EXPECT_NE(app_->status, "Saved annotated PDF to z.pdf");
  EXPECT_FALSE(pdf_app::poll_operation(*app_, op, false));
}

TEST_F(FileOperations, HostSaveAsFailuresReachTheHostWithTheirCode) {
  open_loaded(1);
  const OperationId op{3, 3};
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/nope/a.pdf"})).kind,
            StartResult::Kind::Pending);
  // A worker failure reaches the host as Failed with the code "pdf.portal_failed" and the worker's
  // text unchanged. The status prefixes the same text with "Save failed: ".
  app_->handle_reply(source::SaveFailed{app_->files.pending_save->save_id, "creating a private save directory in /nope"});
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false),
            (CollectResult{CollectResult::Kind::Failed, "pdf.portal_failed", "creating a private save directory in /nope"}));
  EXPECT_EQ(app_->status, "Save failed: creating a private save directory in /nope");

  // A save that cannot start fails the operation at once.
  app_->pending_plan.emplace();
  EXPECT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/tmp/a"})),
            (StartResult{StartResult::Kind::Failed, "PDF could not be saved"}));
  EXPECT_FALSE(app_->files.host_operation);
}

TEST_F(FileOperations, SavePickerAnswers) {
  open_loaded(1);
  const OperationId op{4, 4};
  // Chosen: the extension is fixed and the save starts; the suggestion comes from the document's name.
  picker_->push_answer(portal::PickAnswer::chosen("/tmp/files/out"));
  // SaveAs without a path asks the save picker. The answer "/tmp/files/out" gains ".pdf". The
  // suggestion is built from report.pdf, the path open_loaded used.
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{})).kind,
            StartResult::Kind::Pending);
  ASSERT_TRUE(settle(app_->files.save_picker));
  ASSERT_TRUE(app_->files.pending_save);
  EXPECT_EQ(app_->files.pending_save->destination, "/tmp/files/out.pdf");
  const auto seen = picker_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request.suggested_name(), "report-annotated.pdf");
  EXPECT_EQ(seen[0].thread, "pdf-portal-save");
  // Failing this save frees the pending slot and the operation id, so the same id can start again.
  app_->handle_reply(source::SaveFailed{app_->files.pending_save->save_id, "x"});
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false)->kind, CollectResult::Kind::Failed);

  // Cancelled: the host hears "file selection cancelled"; nothing is saved.
  picker_->push_answer(portal::PickAnswer::cancelled());
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{})).kind,
            StartResult::Kind::Pending);
  ASSERT_TRUE(settle(app_->files.save_picker));
  EXPECT_FALSE(app_->files.pending_save);
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false),
            (CollectResult{CollectResult::Kind::Cancelled, "", "file selection cancelled"}));

  // Failed: the portal's text in the status and to the host.
  picker_->push_answer(portal::PickAnswer::failed("org.freedesktop.DBus.Error.ServiceUnknown"));
  driver_->send(velyn_ui::KeyPress{velyn_ui::Key::Character, U's', velyn_ui::kModCtrl});
  ASSERT_TRUE(app_->files.save_picker);
  ASSERT_TRUE(settle(app_->files.save_picker));
  EXPECT_EQ(app_->status, "Couldn't open the save dialog: org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_FALSE(app_->files.host_result);  // no host operation was waiting
}

TEST_F(FileOperations, OpenPickerAnswersAndHostOpen) {
  const OperationId op{5, 5};
  // Dismissed: cancelled with "file selection cancelled".
  picker_->push_answer(portal::PickAnswer::cancelled());
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{})).kind,
            StartResult::Kind::Pending);
  EXPECT_EQ(pdf_app::start_operation(*app_, {6, 6}, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{"/tmp/a.pdf"})),
            (StartResult{StartResult::Kind::Failed, "another PDF open is already in progress"}));
  ASSERT_TRUE(settle(app_->files.open_picker));
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false),
            (CollectResult{CollectResult::Kind::Cancelled, "", "file selection cancelled"}));

  // A portal error with no document: the error screen explains it.
  picker_->push_answer(portal::PickAnswer::failed("no portal"));
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{})).kind,
            StartResult::Kind::Pending);
  ASSERT_TRUE(settle(app_->files.open_picker));
  EXPECT_EQ(app_->open_error, "Couldn't open the file chooser: no portal");
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false),
            (CollectResult{CollectResult::Kind::Failed, "pdf.portal_failed", "no portal"}));

  // Chosen: the open starts; its Opened reply completes the operation.
  picker_->push_answer(portal::PickAnswer::chosen("/tmp/files/chosen.pdf"));
  // A chosen path starts the open. The operation completes only when the worker's Opened reply for
  // that request arrives.
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{})).kind,
            StartResult::Kind::Pending);
  ASSERT_TRUE(settle(app_->files.open_picker));
  ASSERT_TRUE(app_->pending_open);
  EXPECT_EQ(app_->pending_open->path, "/tmp/files/chosen.pdf");
  EXPECT_FALSE(pdf_app::poll_operation(*app_, op, false));
  app_->handle_reply(opened_reply(app_->pending_open->request_id, 2));
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false)->kind, CollectResult::Kind::Completed);

  // With a document shown, a portal error changes nothing on screen.
  driver_->frame();
  picker_->push_answer(portal::PickAnswer::failed("no portal"));
  driver_->send(velyn_ui::KeyPress{velyn_ui::Key::Character, U'o', velyn_ui::kModCtrl});
  ASSERT_TRUE(settle(app_->files.open_picker));
  EXPECT_TRUE(app_->document_loaded);
  EXPECT_EQ(app_->doc->path, "/tmp/files/chosen.pdf");
  EXPECT_FALSE(app_->open_error);
}

// A path skips the picker. The worker's OpenFailed reaches the host as "Could not open <path>:
// <reason>".
TEST_F(FileOperations, HostOpenWithAPath) {
  const OperationId op{7, 7};
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{"/tmp/a.pdf"})).kind,
            StartResult::Kind::Pending);
  const auto id = app_->pending_open->request_id;
  app_->handle_reply(source::OpenFailed{id, "not a readable PDF"});
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, false),
            (CollectResult{CollectResult::Kind::Failed, "pdf.portal_failed",
                           "Could not open /tmp/a.pdf: not a readable PDF"}));

  // Cancelled by the host while the worker opens: the document is released.
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{"/tmp/b.pdf"})).kind,
            StartResult::Kind::Pending);
  const auto opening = app_->pending_open->request_id;
  // Cancelling while the worker is still opening clears the pending open. The worker is then told
  // to release the document under the open's request id.
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, true)->message, "file operation cancelled");
  EXPECT_FALSE(app_->pending_open);
  const auto release = jobs_->wait_for_last<source::ReleaseRasterDocument>();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->document, opening);
  // An Opened reply arriving after the cancel is not taken in.
  app_->handle_reply(opened_reply(opening, 1));
  EXPECT_FALSE(app_->document_loaded);
}

TEST_F(FileOperations, HostCancelWithdrawsEveryFileOperationInFlight) {
  open_loaded(1);
  // An interactive save is on its way and the save dialog is up again when
  // the host's open (through the picker) is cancelled: everything goes.
  ASSERT_TRUE(pdf_app::start_save(*app_, "/tmp/files/mine.pdf", kFlattened));
  const auto save = *app_->files.pending_save;
  const OperationId op{8, 8};
  ASSERT_EQ(pdf_app::start_operation(*app_, op, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{})).kind,
            StartResult::Kind::Pending);
  // A save dialog is made outstanding directly, to stand for the one the user has up again.
  app_->files.save_picker = pdf_app::save_pick_request("x.pdf", kFlattened).send();
  ASSERT_TRUE(app_->files.open_picker);

  // One host cancel ends everything. Both pickers go, the interactive save is withdrawn with a
  // CancelSave for its id, the status says so, and the shown document stays.
  EXPECT_EQ(pdf_app::poll_operation(*app_, op, true),
            (CollectResult{CollectResult::Kind::Cancelled, "", "file operation cancelled"}));
  EXPECT_FALSE(app_->files.open_picker);
  EXPECT_FALSE(app_->files.save_picker);
  EXPECT_FALSE(app_->files.pending_save);
  EXPECT_FALSE(app_->files.host_operation);
  EXPECT_EQ(app_->status, "Save cancelled");
  const auto cancel = jobs_->wait_for_last<source::CancelSave>();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->save.save_id, save.save_id);
  EXPECT_TRUE(app_->document_loaded);
}

TEST(HostWithoutWorker, AnOpenThatCannotStartFailsWithItsText) {
  // An app built with no worker client. An Open with a path fails at once with the worker text and
  // leaves no host operation. SaveAs fails with the generic save text.
  PdfApp app(nullptr);
  EXPECT_EQ(pdf_app::start_operation(app, {1, 1}, 0, kOperation, encoded(pdf_actions::PdfOperation::Open{"/tmp/a.pdf"})),
            (StartResult{StartResult::Kind::Failed, "Could not open /tmp/a.pdf: the PDF worker could not be started"}));
  EXPECT_FALSE(app.files.host_operation);
  EXPECT_EQ(pdf_app::start_operation(app, {1, 1}, 0, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/tmp/a"})),
            (StartResult{StartResult::Kind::Failed, "PDF could not be saved"}));
}

TEST_F(FileOperations, OperationDecodingAndSynchronousOperations) {
  using K = pdf_app::ApplyResult::Kind;
  // With 0 as the second argument, apply_operation leaves even a valid viewer operation
  // NotHandled. So does another operation kind with 2.
  EXPECT_EQ(pdf_app::apply_operation(*app_, 0, kOperation, R"("NextPage")").kind, K::NotHandled);
  EXPECT_EQ(pdf_app::apply_operation(*app_, 2, "pdf_viewer.action", R"("NextPage")").kind, K::NotHandled);
  // Open and SaveAs are refused through apply_operation with this text. They run only through
  // start_operation and its polling.
  EXPECT_EQ(pdf_app::apply_operation(*app_, 2, kOperation, encoded(pdf_actions::PdfOperation::Open{})),
            (pdf_app::ApplyResult{K::Failed, "file operations require the lifecycle-capable operation host"}));
  EXPECT_EQ(pdf_app::apply_operation(*app_, 2, kOperation, encoded(pdf_actions::PdfOperation::SaveAs{"/x"})).message,
            "file operations require the lifecycle-capable operation host");
  // An unknown variant fails with the decoder's own message. start_operation returns the same
  // message.
  const auto bad = pdf_app::apply_operation(*app_, 2, kOperation, R"("Launch")");
  EXPECT_EQ(bad, (pdf_app::ApplyResult{K::Failed, pdf_actions::decode_operation(R"("Launch")").error().message}));
  EXPECT_EQ(pdf_app::start_operation(*app_, {1, 0}, 0, "pdf_viewer.action", "{}").kind, StartResult::Kind::NotHandled);
  EXPECT_EQ(pdf_app::start_operation(*app_, {1, 0}, 0, kOperation, R"("Launch")").message, bad.message);

  open_loaded(3);
  // A viewer operation that is not a file operation completes inside start_operation, with nothing
  // to poll.
  EXPECT_EQ(pdf_app::start_operation(*app_, {1, 0}, 1, kOperation, R"("NextPage")").kind, StartResult::Kind::Completed);
  EXPECT_EQ(app_->current_page, 2u);
  // Page 99 of 3 lands on the last page.
  EXPECT_EQ(pdf_app::apply_operation(*app_, 2, kOperation, encoded(pdf_actions::PdfOperation::GoToPage{99})).kind,
            K::Handled);
  EXPECT_EQ(app_->current_page, 3u);
  pdf_app::apply_operation(*app_, 2, kOperation, R"("PreviousPage")");
  EXPECT_EQ(app_->current_page, 2u);
  // Zooming in and then out returns to the same zoom within 1e-9, and the fit mode becomes Free.
  const double zoom = app_->viewport.zoom();
  pdf_app::apply_operation(*app_, 2, kOperation, R"("ZoomIn")");
  pdf_app::apply_operation(*app_, 2, kOperation, R"("ZoomOut")");
  EXPECT_NEAR(app_->viewport.zoom(), zoom, 1e-9);
  EXPECT_EQ(app_->fit, pdf_app::FitMode::Free);
  pdf_app::apply_operation(*app_, 2, kOperation,
                           encoded(pdf_actions::PdfOperation::GoToSearchResult{"gone", false, false, 4, 2}));
  EXPECT_EQ(app_->search.field.text(), "gone");
  // The worker's search finds nothing: the jump lands nowhere once it is complete.
  app_->handle_reply(source::TextSearched{document_, app_->search.key, 0, 3, {}, true, std::nullopt});
  EXPECT_EQ(app_->status, "Find result is no longer available");
}

TEST_F(FileOperations, PanelOperationsInTheCompactLayoutShowOnePanelAtATime) {
  open_loaded(2);
  velyn_ui::FrameContext ctx = driver_->context();
  // At 800 wide the layout is compact, and there at most one of the sidebar and the thumbnail rail
  // is open. Opening either one closes the other.
  app_->layout({0, 0, 800, 700}, ctx);  // narrower than the compact limit
  ASSERT_TRUE(app_->panels.narrow);
  const auto apply = [&](std::string_view json) {
    EXPECT_EQ(pdf_app::apply_operation(*app_, 2, kOperation, json).kind, pdf_app::ApplyResult::Kind::Handled);
  };
  apply(R"("ToggleSidebar")");
  EXPECT_TRUE(app_->panels.sidebar_open);
  apply(R"("ToggleRail")");
  EXPECT_TRUE(app_->panels.thumbnails_open);
  EXPECT_FALSE(app_->panels.sidebar_open);
  apply(R"("ToggleSidebar")");
  EXPECT_TRUE(app_->panels.sidebar_open);
  EXPECT_FALSE(app_->panels.thumbnails_open);
  // Page 0 lands on page 1.
  apply(R"({"GoToPage":{"page":0}})");
  EXPECT_EQ(app_->current_page, 1u);
}

TEST_F(FileOperations, ImportGoesAfterTheCurrentPageAndShowsTheFirstNewPage) {
  open_loaded(3);
  // The current page is 2, so the pages go in after the plan entry "source-2".
  app_->go_to_page(2);
  ASSERT_TRUE(pdf_app::start_import(*app_, "/tmp/files/pics.pdf"));
  EXPECT_EQ(app_->status, "Preparing pages for shared import…");
  // A second import is refused while one is pending, and the status says why.
  EXPECT_FALSE(pdf_app::start_import(*app_, "/tmp/files/again.pdf"));
  EXPECT_EQ(app_->status, "Another page import is already in progress");
  const auto request = jobs_->wait_for_last<source::ImportFile>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->document, document_);
  EXPECT_EQ(request->current_page, 2u);
  EXPECT_EQ(request->anchor_id, "source-2");
  EXPECT_EQ(request->path, "/tmp/files/pics.pdf");

  const std::string hash(64, 'c');
  // A failure for another request is ignored. The import stays pending through a frame.
  app_->handle_reply(source::ImportFailed{request->request_id + 1, "not ours"});
  driver_->frame();
  EXPECT_TRUE(app_->files.pending_import);
  // The reply arrives through the frame's poll, which hands it the shared document.
  auto ctx = driver_->context();
  // The pages are handed over directly, with the shared document, as a frame's poll would do.
  pdf_app::on_pages_imported(*app_, driver_->document(), ctx,
                             source::PagesImported{request->request_id, hash, "pdf", {{612, 792}, {300, 400}}});
  EXPECT_FALSE(app_->files.pending_import);
  // Three pages plus two imported ones make five: source-1, source-2, the two imported pages, then
  // source-3. The current page becomes 3, the first imported page, counting from 1.
  ASSERT_EQ(app_->plan.size(), 5u);
  EXPECT_EQ(app_->plan[1].id, "source-2");
  ASSERT_TRUE(app_->plan[2].imported && app_->plan[3].imported);
  EXPECT_EQ(app_->plan[2].imported->page, 1u);
  EXPECT_EQ(app_->plan[3].imported->width_milli, 300000u);
  EXPECT_EQ(app_->plan[4].id, "source-3");
  EXPECT_EQ(app_->current_page, 3u);
  EXPECT_EQ(app_->status, "Imported pages are shared with collaborators; Save exports a flattened PDF");

  // A failure names its cause; the plan is untouched.
  ASSERT_TRUE(pdf_app::start_import(*app_, "/tmp/files/empty.pdf"));
  app_->handle_reply(source::ImportFailed{app_->files.pending_import->request_id, "the import file is empty"});
  EXPECT_EQ(app_->status, "Import failed: the import file is empty");
  EXPECT_EQ(app_->plan.size(), 5u);
}

TEST_F(FileOperations, DroppedFilesGoInAtTheRailSlotOneAfterAnotherOrOpenOnTheCanvas) {
  open_loaded(3);
  driver_->frame();
  ASSERT_TRUE(app_->panels.thumbnails_open);
  // The rail lays its thumbnails out when the frame is drawn.
  app_->rail.begin_frame(app_->regions.rail, 3, 0, 792.0 / 612.0);
  const velyn_ui::Rect first = app_->rail.thumb_rect(0), second = app_->rail.thumb_rect(1);
  // A point halfway across the thumbnails and midway in the gap between the first and second is
  // slot 1, that is, after page 1.
  const velyn_ui::Point between{(first.x0 + first.x1) / 2, (first.y1 + second.y0) / 2};
  ASSERT_EQ(app_->rail.slot_at(between), 1u);
  // The worker records requests on its own thread: the n-th import, once it came.
  const auto import_number = [&](std::size_t n) {
    // Waits until the worker thread has recorded at least n imports, then takes the last one.
    EXPECT_TRUE(file_test::eventually([&] { return jobs_->count<source::ImportFile>() >= n; }));
    return jobs_->wait_for_last<source::ImportFile>();
  };

  // Two files dropped between pages 1 and 2: the first goes after page 1...
  const std::vector<std::string> files = {"/tmp/files/scan.png", "/tmp/files/notes.pdf"};
  EXPECT_EQ(driver_->send(velyn_ui::FilesDropped{between, files}), velyn_ui::Handled::Yes);
  auto request = import_number(1);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/tmp/files/scan.png");
  // The first dropped file goes in after page 1 and is anchored to source-1. The second waits in a
  // queue.
  EXPECT_EQ(request->current_page, 1u);
  EXPECT_EQ(request->anchor_id, "source-1");
  auto ctx = driver_->context();
  pdf_app::on_pages_imported(*app_, driver_->document(), ctx,
                             source::PagesImported{request->request_id, std::string(64, 'e'), "image", {{612, 408}}});
  // ...and the second after the first one's page.
  request = import_number(2);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/tmp/files/notes.pdf");
  EXPECT_EQ(request->current_page, 2u);
  EXPECT_EQ(request->anchor_id, app_->plan[1].id);
  ASSERT_TRUE(app_->plan[1].imported);
  // When the last queued import fails, the queue is empty and the plan keeps the one page already
  // imported, four in all.
  app_->handle_reply(source::ImportFailed{request->request_id, "the file is not a PDF, PNG or JPEG"});
  EXPECT_EQ(app_->status, "Import failed: the file is not a PDF, PNG or JPEG");
  EXPECT_TRUE(app_->files.queued_imports.empty());
  EXPECT_EQ(app_->plan.size(), 4u);

  // Above the first thumbnail: before page 1.
  const velyn_ui::Point above{(first.x0 + first.x1) / 2, first.y0 + 2};
  // A point just below the top of the first thumbnail is slot 0. There the import goes before page
  // 1, at current page 0 with no anchor.
  ASSERT_EQ(app_->rail.slot_at(above), 0u);
  driver_->send(velyn_ui::FilesDropped{above, {"/tmp/files/cover.jpg"}});
  request = import_number(3);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/tmp/files/cover.jpg");
  EXPECT_EQ(request->current_page, 0u);
  EXPECT_FALSE(request->anchor_id);
  app_->handle_reply(source::ImportFailed{request->request_id, "cancelled"});

  // On the page: the first PDF among the files opens; without one, the status says what a drop does.
  const velyn_ui::Point canvas{700, 400};
  ASSERT_FALSE(app_->rail.rect().contains(canvas));
  // Off the rail, no PDF among the files means nothing opens, and the status explains what a drop
  // does.
  driver_->send(velyn_ui::FilesDropped{canvas, {"/tmp/files/readme.txt"}});
  EXPECT_FALSE(app_->pending_open);
  EXPECT_EQ(app_->status, "Drop a PDF to open it, or PDF, PNG and JPEG files on the page rail to add their pages");
  // Among the files, the first whose extension is .pdf in any case is opened. The PNG before it is
  // skipped.
  driver_->send(velyn_ui::FilesDropped{canvas, {"/tmp/files/photo.png", "/tmp/files/Other.PDF"}});
  ASSERT_TRUE(app_->pending_open);
  EXPECT_EQ(app_->pending_open->path, "/tmp/files/Other.PDF");
}

TEST_F(FileOperations, PickersStartWhereTheLastFileWasChosenInThisSessionOrAnEarlierOne) {
  open_loaded(2);
  const std::filesystem::path folder = home_.dir() / "scans";
  std::filesystem::create_directories(folder);
  picker_->push_answer(portal::PickAnswer::chosen(folder / "page.png"));
  pdf_app::request_import_picker(*app_);
  ASSERT_TRUE(settle(app_->files.import_picker));
  ASSERT_EQ(picker_->seen().size(), 1u);
  // With nothing chosen before, the picker is given no starting folder. The folder of the chosen
  // file is then written to the state file.
  EXPECT_TRUE(picker_->seen()[0].request.folder().empty()) << "nothing was chosen before";
  EXPECT_EQ(pdf_app::read_remembered_state(pdf_app::remembered_state_path()).last_folder, folder);

  // A later session reads it back from the state file.
  app_->files.remembered.reset();
  picker_->push_answer(portal::PickAnswer::cancelled());
  pdf_app::request_save_picker(*app_);
  ASSERT_TRUE(settle(app_->files.save_picker));
  ASSERT_EQ(picker_->seen().size(), 2u);
  EXPECT_EQ(picker_->seen()[1].request.folder(), folder);
}

TEST_F(FileOperations, TheSaveFormIsThePickersChoiceRememberedAndAutomationsArgument) {
  open_loaded(1);
  // Failing the pending save frees the slot, so the next save can start without being refused as
  // another save in progress.
  const auto end_save = [&] {
    ASSERT_TRUE(app_->files.pending_save);
    app_->handle_reply(source::SaveFailed{app_->files.pending_save->save_id, "stopped by the test"});
    ASSERT_FALSE(app_->files.pending_save);
  };
  // The picker offers both forms, flattened first; choosing editable saves editable and is remembered.
  auto editable = portal::PickAnswer::chosen("/tmp/files/a.pdf");
  // The answer picks "editable" for the choice named "form".
  editable.choices = {{"form", "editable"}};
  picker_->push_answer(editable);
  pdf_app::request_save_picker(*app_);
  ASSERT_TRUE(settle(app_->files.save_picker));
  ASSERT_EQ(picker_->seen().size(), 1u);
  // The save picker offers one choice, "form", listing flattened before editable, with flattened
  // as the initial option.
  const auto offered = picker_->seen()[0].request.choices();  // seen() is a copy
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].id, "form");
  EXPECT_EQ(offered[0].label, "Save as");
  EXPECT_EQ(offered[0].options, (std::vector<std::pair<std::string, std::string>>{
                                    {"flattened", "Flattened"}, {"editable", "Editable annotations"}}));
  EXPECT_EQ(offered[0].initial, "flattened");
  ASSERT_TRUE(app_->files.pending_save);
  EXPECT_EQ(app_->files.pending_save->form, source::SaveForm::Editable);
  // The chosen form is used for this save and is also written to the state file.
  EXPECT_EQ(pdf_app::read_remembered_state(pdf_app::remembered_state_path()).save_form, source::SaveForm::Editable);
  end_save();

  // A later session offers it first; a picker that reports no choice keeps it.
  app_->files.remembered.reset();
  // This answer carries no choices. The save keeps the remembered form, which the picker now
  // offers as initial.
  picker_->push_answer(portal::PickAnswer::chosen("/tmp/files/b.pdf"));
  pdf_app::request_save_picker(*app_);
  ASSERT_TRUE(settle(app_->files.save_picker));
  EXPECT_EQ(picker_->seen().at(1).request.choices().at(0).initial, "editable");
  EXPECT_EQ(app_->files.pending_save->form, source::SaveForm::Editable);
  end_save();

  // Automation names the form, or takes the remembered one; an unknown name is refused by name.
  struct Case {
    std::optional<std::string> form;
    std::optional<source::SaveForm> saved;  // none: refused
  };
  // No form falls back to the remembered editable form. Names match only in lower case: "Editable"
  // is refused with a text that lists the accepted names, and no save starts.
  const Case cases[] = {{std::nullopt, source::SaveForm::Editable},
                        {"flattened", source::SaveForm::Flattened},
                        {"editable", source::SaveForm::Editable},
                        {"Editable", std::nullopt}};
  // Gives each operation its own id.
  std::uint64_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form.value_or("(none)"));
    const auto started = pdf_app::start_operation(*app_, {3, ++n}, 0, kOperation,
                                                  encoded(pdf_actions::PdfOperation::SaveAs{"/tmp/files/c", c.form}));
    if (!c.saved) {
      EXPECT_EQ(started, (StartResult{StartResult::Kind::Failed,
                                      "unknown save form \"Editable\": it is \"flattened\" or \"editable\""}));
      EXPECT_FALSE(app_->files.pending_save);
      continue;
    }
    EXPECT_EQ(started.kind, StartResult::Kind::Pending);
    EXPECT_EQ(app_->files.pending_save->form, *c.saved);
    end_save();
  }
}

TEST(RememberedState, ADamagedFileRemembersNothingAndARewriteKeepsWhatItDoesNotKnow) {
  file_test::TempHome home;
  const std::filesystem::path file = pdf_app::remembered_state_path();
  // The state file sits under the test's home, in state/io.velyn.pdfviewer/state.json.
  EXPECT_EQ(file, home.dir() / "state" / "io.velyn.pdfviewer" / "state.json");
  EXPECT_FALSE(pdf_app::read_remembered_state(file).last_folder) << "no file yet";
  std::filesystem::create_directories(file.parent_path());
  // Each of these texts yields no folder: empty, cut off, an array, a number, a relative path, and
  // an otherwise valid object padded past kRememberedStateLimit.
  const std::string damaged[] = {"", "{\"last_folder\": ", "[\"/tmp\"]", "{\"last_folder\": 5}",
                                 "{\"last_folder\": \"relative/folder\"}",
                                 "{\"last_folder\": \"/tmp\", \"pad\": \"" +
                                     std::string(pdf_app::kRememberedStateLimit, 'x') + "\"}"};
  for (const std::string& text : damaged) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(pdf_app::read_remembered_state(file).last_folder) << text.substr(0, 60);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"save_form": "editable", "last_folder": "/old"})";
  auto state = pdf_app::read_remembered_state(file);
  EXPECT_EQ(state.last_folder, std::filesystem::path("/old"));
  state.last_folder = "/srv/papers";
  // The rewrite changes only the folder. The save_form written beforehand is still in the stored
  // text afterwards.
  ASSERT_TRUE(pdf_app::write_remembered_state(file, state));
  const auto again = pdf_app::read_remembered_state(file);
  EXPECT_EQ(again.last_folder, std::filesystem::path("/srv/papers"));
  EXPECT_NE(again.stored.find("\"save_form\":\"editable\""), std::string::npos) << again.stored;
  // Written in place by rename: nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(FileOperations, ImportPickerCancelSaysNothingAndChoosingStartsTheImport) {
  open_loaded(2);
  // A cancelled import pick says nothing, gives the host no result, and starts no import.
  picker_->push_answer(portal::PickAnswer::cancelled());
  app_->status.reset();
  pdf_app::request_import_picker(*app_);
  ASSERT_TRUE(settle(app_->files.import_picker));
  EXPECT_FALSE(app_->status);
  EXPECT_FALSE(app_->files.host_result);
  EXPECT_FALSE(app_->files.pending_import);

  picker_->push_answer(portal::PickAnswer::failed("boom"));
  pdf_app::request_import_picker(*app_);
  ASSERT_TRUE(settle(app_->files.import_picker));
  EXPECT_EQ(app_->status, "Couldn't open the import dialog: boom");

  picker_->push_answer(portal::PickAnswer::chosen("/tmp/files/a.png"));
  pdf_app::request_import_picker(*app_);
  // The second request is ignored while the first is outstanding: the portal sees three requests
  // in all, one per answer.
  pdf_app::request_import_picker(*app_);  // one picker at a time
  ASSERT_TRUE(settle(app_->files.import_picker));
  ASSERT_TRUE(app_->files.pending_import);
  EXPECT_EQ(app_->files.pending_import->path, "/tmp/files/a.png");
  EXPECT_EQ(picker_->seen().size(), 3u);
  EXPECT_EQ(picker_->seen().back().request.thread_name(), "pdf-portal-import");
  EXPECT_EQ(picker_->seen().back().thread, "pdf-portal-impo");  // Linux keeps 15 bytes of a thread's name
}

TEST_F(FileOperations, ButtonsAndKeysAskThePickers) {
  // Nothing answers: each request stays outstanding while the test looks.
  picker_->hold();
  driver_->frame();
  const auto press = [&](velyn_ui::Point at) { driver_->send(velyn_ui::PointerPress{at}); };
  press(pdf_app::open_button_rect(app_->regions.canvas).center());  // the empty screen's "Open a PDF…"
  EXPECT_TRUE(app_->files.open_picker);
  app_->files.open_picker.reset();

  open_loaded(2);
  driver_->frame();
  // The toolbar layout is recomputed from the same region, scale and tool the app used, so the
  // button centres match what was drawn.
  const auto bar = pdf_app::compute_toolbar_layout(app_->regions.toolbar, app_->scale, app_->tool);
  press(bar.open.center());
  EXPECT_TRUE(app_->files.open_picker);
  press(bar.save.center());
  ASSERT_TRUE(app_->files.save_picker);
  app_->files.save_picker.reset();
  driver_->send(velyn_ui::KeyPress{velyn_ui::Key::Character, U's', velyn_ui::kModCtrl});
  EXPECT_TRUE(app_->files.save_picker);
  // Ctrl+S only asks the picker. Nothing is saved until a path comes back.
  EXPECT_FALSE(app_->files.pending_save);  // only the picker: nothing is saved before a path is chosen

  // The page rail's add button asks the import picker.
  ASSERT_TRUE(app_->panels.thumbnails_open);
  // Lays the rail out for two pages, so its add button has a rect to press.
  app_->rail.begin_frame(app_->regions.rail, 2, 0, 792.0 / 612);
  const auto add = app_->rail.add_button_rect().center();
  // The import picker is asked only after the press and its release on the button.
  press(add);
  driver_->send(velyn_ui::PointerRelease{add});
  EXPECT_TRUE(app_->files.import_picker);
  picker_->release();
}

TEST_F(FileOperations, ANewDocumentDropsThePendingImport) {
  open_loaded(2);
  ASSERT_TRUE(pdf_app::start_import(*app_, "/tmp/files/a.png"));
  const auto id = app_->files.pending_import->request_id;
  // Opening another document clears the pending import. Its late answer, for the old request id,
  // adds nothing to the new one-page plan.
  open_loaded(1, "/tmp/files/other.pdf");
  EXPECT_FALSE(app_->files.pending_import);
  auto ctx = driver_->context();
  pdf_app::on_pages_imported(*app_, driver_->document(), ctx, source::PagesImported{id, std::string(64, 'd'), "image", {{612, 408}}});
  EXPECT_EQ(app_->plan.size(), 1u);
}

}  // namespace
