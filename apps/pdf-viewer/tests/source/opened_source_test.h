#pragma once
// A test fixture: a worker state that has opened a three-page numbered PDF in
// a private home, for the flatten and import tests. Skipped without PDFium.
#include <gtest/gtest.h>

#include <memory>

#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/pdfium_library.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace pdf::source::testing {

class OpenedSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    isolate_home();
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    write_numbered_pdf(dir_ / "source.pdf", 3);
    state_ = open_state(dir_ / "source.pdf", dir_ / "blobs");
    ASSERT_NE(state_, nullptr);
  }
  WorkerDocument& doc() { return *state_->lookup_document(kClient, kDocument); }

  // A save of `review` to `destination`, prepared and committed as the worker
  // does; the error text of the first phase that failed.
  velyn::Result<std::filesystem::path> save(ReviewSnapshot review, const std::filesystem::path& destination,
                                            SaveForm form = SaveForm::Flattened) {
    SaveRequest request{std::make_shared<const ReviewSnapshot>(std::move(review)), destination, ++save_id_,
                        kDocument, form};
    SourceReply prepared = run_prepare_save(*state_, kClient, PrepareSave{request});
    if (auto* failed = std::get_if<SaveFailed>(&prepared)) return velyn::fail(failed->message);
    SourceReply committed =
        run_commit_save(*state_, kClient, CommitSave{request, std::get<SavePrepared>(prepared).private_file});
    if (auto* failed = std::get_if<SaveFailed>(&committed)) return velyn::fail(failed->message);
    return destination;
  }

  TempDir dir_;
  std::unique_ptr<WorkerState> state_;
  std::uint64_t save_id_ = 0;
};

}  // namespace pdf::source::testing
