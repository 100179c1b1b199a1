// Saving and importing through a running "pdf-source" worker and its client
// helpers, as the viewer drives them: open, import, apply the plan, prepare,
// commit; cancel and close release prepared saves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/open_document.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace pdf::source {
namespace {

using testing::TempDir;

// Fixture that starts a real worker over PDF jobs whose blobs are kept under the temporary
// directory, and attaches one client to it; replies that arrive together from one poll are
// buffered in pending_ so each test can take them one at a time, in order.
class SaveWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_home();
    // GTEST_SKIP in SetUp skips the test body as well, so no test here runs without the shared
    // PDFium library.
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    worker_ = SourceWorker::start(make_pdf_jobs(dir_ / "blobs"));
    auto client = SourceClient::open(*worker_);
    ASSERT_TRUE(client);
    client_ = *client;
  }
  void TearDown() override {
    // The client is released before the worker it was opened from.
    client_.reset();
    worker_.reset();
  }

  // The next reply, waiting a bounded time for the worker.
  SourceReply next_reply() {
    // 3000 rounds with a 10 ms sleep each bound the wait to about 30 seconds of sleeping.
    for (int i = 0; i < 3000; ++i) {
      // The client is polled only when the buffer is empty, so replies left over from an earlier
      // batch are handed out first and keep their order.
      if (pending_.empty()) {
        for (auto& r : client_->poll()) pending_.push_back(std::move(r));
      }
      if (!pending_.empty()) {
        SourceReply r = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout the test is marked failed but goes on with a SaveFailed reply with id 0, so a
    // caller expecting another kind reports a mismatch instead of hanging.
    ADD_FAILURE() << "no reply from the worker";
    return SaveFailed{0, "timeout"};
  }

  template <class T>
  T expect_reply() {
    SourceReply r = next_reply();
    // index() names the alternative that actually arrived, which helps diagnose a wrong reply
    // kind.
    EXPECT_TRUE(std::holds_alternative<T>(r)) << "reply kind " << r.index();
    // A wrong kind yields a value-initialized T so the test can continue; later checks then fail
    // on its default fields.
    return std::holds_alternative<T>(r) ? std::get<T>(r) : T{};
  }

  RasterDocumentId open(const std::filesystem::path& path) {
    auto request = client_->open_document(path);
    EXPECT_TRUE(request);
    Opened opened = expect_reply<Opened>();
    EXPECT_TRUE(opened.opened.raster_document.has_value());
    // Gives 0 when the open produced no raster document; the expectation above has already
    // recorded that failure.
    return opened.opened.raster_document.value_or(0);
  }

  TempDir dir_;
  std::unique_ptr<SourceWorker> worker_;
  std::shared_ptr<SourceClient> client_;
  // Replies polled from the client but not yet taken by next_reply.
  std::vector<SourceReply> pending_;
};

// Imports a 600 by 300 blue JPEG after page 1 of a two-page PDF, saves the reviewed result in two
// phases, and checks the output file with qpdf and by rendering it.
TEST_F(SaveWorkerTest, ImportApplyPrepareAndCommitThroughTheWorker) {
  testing::write_numbered_pdf(dir_ / "doc.pdf", 2);
  testing::write_bytes(dir_ / "blue.jpg", testing::make_jpeg(600, 300, {30, 60, 220}));
  const RasterDocumentId doc = open(dir_ / "doc.pdf");

  ASSERT_TRUE(client_->import_file(doc, dir_ / "blue.jpg", 1, std::string("source-1")));
  PagesImported imported = expect_reply<PagesImported>();
  // The imported page keeps the image's 2:1 shape at a width of 612: 300 × 612 / 600 = 306.
  ASSERT_EQ(imported.page_sizes, (std::vector<PageSize>{{612, 306}}));
  // The plan puts the import between the two source pages, so it takes position 2; PlanImport's
  // 612000 and 306000 are the page size times 1000.
  std::vector<PlanEntry> plan = {{"source-1", 1, std::nullopt},
                                 {"import-1", 1, PlanImport{imported.hash, "image", 1, 612000, 306000}},
                                 {"source-2", 2, std::nullopt}};
  ASSERT_TRUE(client_->apply_plan(doc, plan));
  PagePlanApplied applied = expect_reply<PagePlanApplied>();
  EXPECT_EQ(applied.plan, plan);
  // Index 1 is the imported page's zero-based position in the applied plan.
  EXPECT_EQ(applied.page_sizes[1], (PageSize{612, 306}));

  auto review = std::make_shared<ReviewSnapshot>();
  // The note and its comment target page 2, which is the imported page once the plan is applied.
  review->annotations = {{"n", 2, pdf_actions::Swatch::Pink, "You", pdf_actions::AnnoGeom::Note{10, 10}}};
  review->comments = {pdf_actions::Comment{"c", "n", 2, "You", "On the imported page", 0, false, {}}};
  auto save_id = allocate_request_id();
  ASSERT_TRUE(save_id);
  SaveRequest save{review, dir_ / "shared.pdf", *save_id, doc};
  ASSERT_TRUE(client_->prepare_save(save));
  SavePrepared prepared = expect_reply<SavePrepared>();
  EXPECT_EQ(prepared.save_id, *save_id);
  // The commit names the private file that the prepare step reported; the target path is written
  // only at this step.
  ASSERT_TRUE(client_->commit_save(save, prepared.private_file));
  SaveCommitted committed = expect_reply<SaveCommitted>();
  EXPECT_EQ(committed.save_id, *save_id);

  const auto out = dir_ / "shared.pdf";
  EXPECT_TRUE(testing::qpdf_check_ok(out));
  // Three pages: both source pages plus the import.
  EXPECT_EQ(testing::qpdf_page_count(out), 3);
  EXPECT_NE(testing::pdf_text(out, 2).find("On the imported page"), std::string::npos);
  const testing::Raster page = testing::render_page(out, 2);
  // Point (300, 200) of the rendered imported page must be the JPEG's blue within a tolerance of
  // 12.
  EXPECT_TRUE(testing::near(page.at(300, 200), {30, 60, 220}, 12));
}

// A protected PDF opens through the worker with its password; its
// permissions decide whether a changed copy may be written, and the copy
// carries no password (qpdf, a reader we did not write, says so).
TEST_F(SaveWorkerTest, ProtectedDocumentsSaveUnencryptedCopiesOnlyWhenPermitted) {
  testing::write_numbered_pdf(dir_ / "plain.pdf", 2);
  // locked.pdf has no restrictions beyond its passwords; no-changes.pdf forbids modification,
  // which only the owner password lifts.
  if (!testing::encrypt_pdf(dir_ / "plain.pdf", dir_ / "locked.pdf", "user-secret", "owner-secret", "") ||
      !testing::encrypt_pdf(dir_ / "plain.pdf", dir_ / "no-changes.pdf", "user-secret", "owner-secret",
                            "--modify=none")) {
    GTEST_SKIP() << "qpdf could not encrypt the fixture";
  }
  struct Case {
    const char* file;
    const char* password;
    bool allowed;
  };
  for (const Case& c : {Case{"locked.pdf", "user-secret", true}, Case{"no-changes.pdf", "user-secret", false},
                        Case{"no-changes.pdf", "owner-secret", true}}) {
    // SCOPED_TRACE labels every failure in this iteration with the file and password in use.
    SCOPED_TRACE(std::string(c.file) + " opened with " + c.password);
    ASSERT_TRUE(client_->open_document(dir_ / c.file));
    // Each file first fails without a password and then with a wrong one, before it opens with the
    // case's password.
    EXPECT_EQ(expect_reply<OpenFailed>().kind, OpenFailureKind::PasswordRequired);
    ASSERT_TRUE(client_->open_document(dir_ / c.file, velyn::Secret("not-it")));
    EXPECT_EQ(expect_reply<OpenFailed>().kind, OpenFailureKind::WrongPassword);
    ASSERT_TRUE(client_->open_document(dir_ / c.file, velyn::Secret(c.password)));
    const Opened opened = expect_reply<Opened>();
    ASSERT_TRUE(opened.opened.raster_document);
    EXPECT_TRUE(opened.opened.protection.encrypted);
    ASSERT_TRUE(client_->activate(*opened.opened.raster_document));

    auto review = std::make_shared<ReviewSnapshot>();
    review->annotations = {{"n", 1, pdf_actions::Swatch::Blue, "You", pdf_actions::AnnoGeom::Note{20, 20}}};
    review->comments = {pdf_actions::Comment{"c", "n", 1, "You", "Checked by the reviewer", 0, false, {}}};
    const auto out = dir_ / (std::string("copy-of-") + c.file);
    SaveRequest save{review, out, *allocate_request_id(), *opened.opened.raster_document};
    ASSERT_TRUE(client_->prepare_save(save));
    // A refused save must leave neither the output file nor any leftover file with the .velyn-pdf-
    // prefix in the directory.
    if (!c.allowed) {
      EXPECT_EQ(expect_reply<SaveFailed>().message, kSaveNotPermittedText);
      EXPECT_FALSE(std::filesystem::exists(out));
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".velyn-pdf-")) << entry.path();
      }
      continue;
    }
    SavePrepared prepared = expect_reply<SavePrepared>();
    ASSERT_TRUE(client_->commit_save(save, prepared.private_file));
    expect_reply<SaveCommitted>();

    std::string report;
    EXPECT_TRUE(testing::qpdf_check_ok(out, &report)) << report;
    // The output is checked by qpdf's own report on encryption, not by this program's reader.
    const auto encryption = testing::run_command("qpdf --show-encryption '" + out.string() + "'");
    EXPECT_NE(encryption.output.find("File is not encrypted"), std::string::npos) << encryption.output;
    EXPECT_EQ(testing::qpdf_page_count(out), 2);
    EXPECT_NE(testing::pdf_text(out, 1).find("Checked by the reviewer"), std::string::npos);
    // It opens without a password, unprotected.
    auto reopened = open_document(out);
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_FALSE(reopened->opened.protection.encrypted);
  }
}

// A cancelled save cannot be committed afterwards, and closing the client discards a prepared save
// without writing its target.
TEST_F(SaveWorkerTest, CancelAndCloseReleasePreparedSaves) {
  testing::write_numbered_pdf(dir_ / "doc.pdf", 1);
  const RasterDocumentId doc = open(dir_ / "doc.pdf");
  SaveRequest save{std::make_shared<const ReviewSnapshot>(), dir_ / "x.pdf", *allocate_request_id(), doc};
  ASSERT_TRUE(client_->prepare_save(save));
  SavePrepared prepared = expect_reply<SavePrepared>();
  EXPECT_TRUE(std::filesystem::exists(prepared.private_file));
  ASSERT_TRUE(client_->cancel_save(save));
  ASSERT_TRUE(client_->commit_save(save, prepared.private_file));
  EXPECT_EQ(expect_reply<SaveFailed>().message, "the prepared save is no longer available");
  // The directory that held the private file is removed, not just the file.
  EXPECT_FALSE(std::filesystem::exists(prepared.private_file.parent_path()));

  SaveRequest again{std::make_shared<const ReviewSnapshot>(), dir_ / "y.pdf", *allocate_request_id(), doc};
  ASSERT_TRUE(client_->prepare_save(again));
  SavePrepared second = expect_reply<SavePrepared>();
  // The close is finished asynchronously, so the test polls for up to 300 × 10 ms until the
  // prepared directory is gone.
  client_->close();
  for (int i = 0; i < 300 && std::filesystem::exists(second.private_file.parent_path()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(second.private_file.parent_path()));
  // The target of the uncommitted save was never written.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "y.pdf"));
}

}  // namespace
}  // namespace pdf::source
