/*
 * Runs the worker's jobs: PdfJobs sends each SourceRequest alternative to its own run overload and
 * keeps every client's open documents in WorkerState, keyed by raster document id, which is the
 * open's request id. Document jobs look the document up first. When it is gone they answer with a
 * failure reply or with nothing. Save and import jobs are handed to functions that share the same
 * state. SourceWorker::get starts the process-wide worker on its first call.
 */
#include "source/source_jobs.h"

#include "source/markup_takeover.h"
#include "source/open_document.h"
#include "source/page_links.h"
#include "source/page_render.h"
#include "source/page_text.h"
#include "source/text_search.h"

namespace pdf::source {

// Builds a new store on each call rather than keeping one.
blobstore::BlobStore local_content_store() {
  return blobstore::BlobStore(blobstore::default_root(kContentStoreApplicationId));
}

blobstore::BlobStore WorkerState::content_store() const {
  // A content root given at construction, as tests do, replaces the local store.
  return content_root ? blobstore::BlobStore(*content_root) : local_content_store();
}

// Answers null for an unknown client or id, without adding a map entry the way operator[] would.
WorkerDocument* WorkerState::lookup_document(ClientId client, RasterDocumentId id) {
  auto docs = documents.find(client);
  if (docs == documents.end()) return nullptr;
  auto it = docs->second.find(id);
  return it == docs->second.end() ? nullptr : it->second.get();
}

namespace {

class PdfJobs final : public JobExecutor {
 public:
  std::optional<SourceReply> execute(ClientId client, SourceRequest request) override {
    // std::visit calls the run overload that matches the held alternative, so every request type
    // needs one; nullopt means no reply is sent.
    return std::visit([&](auto& r) { return run(client, r); }, request);
  }

  explicit PdfJobs(std::optional<std::filesystem::path> content_root) { state_.content_root = std::move(content_root); }

  // Stops at the first document whose index_step returns true, so each idle call does at most one
  // step. Documents are tried in map order, lowest client id and document id first; false means
  // none had work.
  bool idle_step() override {
    for (auto& [client, docs] : state_.documents) {
      for (auto& [id, doc] : docs) {
        if (index_step(*doc)) return true;
      }
    }
    return false;
  }

  // Erasing the client's map destroys its WorkerDocuments before its prepared saves are dropped.
  void close_client(ClientId client) override {
    state_.documents.erase(client);
    drop_client_saves(state_, client);
  }

 private:
  std::optional<SourceReply> run(ClientId client, OpenDocument& r) {
    auto result = open_document(r.path, &shared_pdfium, r.password ? &*r.password : nullptr);
    r.password.reset();  // wiped: the document is loaded, or the password failed
    if (!result) return OpenFailed{r.request_id, std::move(result.error().message), result.error().kind};
    // With no worker document the reply carries no raster document id and nothing is stored.
    if (result->worker) {
      result->opened.raster_document = r.request_id;
      // operator[] creates the client's map on its first open; a repeated request id replaces the
      // earlier document and destroys it.
      state_.documents[client][r.request_id] = std::move(result->worker);
    }
    return Opened{r.request_id, std::move(result->opened)};
  }
  std::optional<SourceReply> run(ClientId client, ActivateRasterDocument& r) {
    auto& docs = state_.documents[client];
    // Keeps only the named document and erases every other one of this client; erase returns the
    // next iterator. An unknown id erases them all.
    for (auto it = docs.begin(); it != docs.end();) it = it->first == r.document ? std::next(it) : docs.erase(it);
    return std::nullopt;
  }
  std::optional<SourceReply> run(ClientId client, ReleaseRasterDocument& r) {
    // find leaves unknown clients without an empty map; an unknown document is ignored.
    if (auto docs = state_.documents.find(client); docs != state_.documents.end()) docs->second.erase(r.document);
    return std::nullopt;
  }
  std::optional<SourceReply> run(ClientId client, RenderPage& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    // The failure repeats the width so the viewer can match it to the render it asked for.
    if (doc == nullptr) return PageRenderFailed{r.document, r.page_index, r.width, kInactiveDocumentText};
    doc->page_shown = true;
    // A budget of 0 leaves the document's current budget in place.
    if (r.cache_budget != 0) doc->render_cache.set_budget(r.cache_budget);
    return PageRendered{r.document, r.page_index, r.width, render_page(*doc, r.page_index, r.width)};
  }
  std::optional<SourceReply> run(ClientId client, ReadPageText& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    if (doc == nullptr) return PageTextFailed{r.document, r.page_index, kInactiveDocumentText};
    return PageTextRead{r.document, r.page_index, read_text_layer(*doc, r.page_index)};
  }
  std::optional<SourceReply> run(ClientId client, ReadOutline& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    if (doc == nullptr) return std::nullopt;  // replaced or released: nobody shows it
    return OutlineRead{r.document, read_outline(*doc)};
  }
  std::optional<SourceReply> run(ClientId client, ReadPageLinks& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    if (doc == nullptr) return PageLinksFailed{r.document, r.page_index, kInactiveDocumentText};
    return PageLinksRead{r.document, r.page_index, read_page_links(*doc, r.page_index)};
  }
  std::optional<SourceReply> run(ClientId client, ApplyPagePlan& r) { return run_apply_plan(state_, client, r); }
  std::optional<SourceReply> run(ClientId client, PrepareSave& r) { return run_prepare_save(state_, client, r); }
  std::optional<SourceReply> run(ClientId client, ImportFile& r) { return run_import_file(state_, client, r); }
  std::optional<SourceReply> run(ClientId client, CommitSave& r) { return run_commit_save(state_, client, r); }
  std::optional<SourceReply> run(ClientId client, CancelSave& r) {
    run_cancel_save(state_, client, r);
    return std::nullopt;
  }
  std::optional<SourceReply> run(ClientId client, SearchText& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    if (doc == nullptr) {
      // An empty slice, complete, whose next page equals its first page, with the inactive text as
      // its failure.
      return TextSearched{r.document, r.search_id, r.first_page, r.first_page, {}, true, kInactiveDocumentText};
    }
    doc->page_shown = true;  // a search means the open is over: idle work may start
    // The deadline, kSearchSlice from now, bounds how long this slice searches.
    return search_text_slice(*doc, r, std::chrono::steady_clock::now() + kSearchSlice);
  }
  std::optional<SourceReply> run(ClientId client, ReadFileReview& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    if (doc == nullptr) return std::nullopt;  // replaced or released: nobody shows it
    return FileReviewRead{r.document, doc->file_review_now()};
  }
  std::optional<SourceReply> run(ClientId client, TakeOverFileMarkup& r) {
    WorkerDocument* doc = state_.lookup_document(client, r.document);
    if (doc == nullptr) return std::nullopt;  // replaced or released: nothing shows it
    return FileMarkupTakenOver{r.document, take_over_file_markup(*doc, r.markers)};
  }
  std::optional<SourceReply> run(ClientId client, Close&) {
    // A Close request does the same cleanup as a client that goes away.
    close_client(client);
    return std::nullopt;
  }

  WorkerState state_;
};

}  // namespace

std::unique_ptr<JobExecutor> make_pdf_jobs(std::optional<std::filesystem::path> content_root) {
  return std::make_unique<PdfJobs>(std::move(content_root));
}

SourceWorker& SourceWorker::get() {
  // Created on first use and never destroyed: the thread runs until exit.
  static SourceWorker* worker = SourceWorker::start(make_pdf_jobs()).release();
  return *worker;
}

}  // namespace pdf::source
