#pragma once
// Requests to and replies from the "pdf-source" worker. Plain values only: the
// worker's PDFium objects never appear here. Variant order is the order of the
// discriminants of each kind.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "source/carried_review.h"
#include "source/document.h"
#include "source/document_permissions.h"
#include "source/link_layer.h"
#include "source/page_image.h"
#include "source/text_match.h"
#include "velyn/secret.h"

namespace pdf::source {

using ClientId = std::uint64_t;
using RequestId = std::uint64_t;
using RasterDocumentId = std::uint64_t;  // the request id of the OpenDocument that produced it

// ---- page plan as the worker receives it -----------------------------------

struct PlanImport {
  std::string hash;  // 64 hex digits, content blob
  std::string kind;  // "pdf" or "image"
  std::uint64_t page = 1;
  std::uint32_t width_milli = 0;
  std::uint32_t height_milli = 0;

  friend bool operator==(const PlanImport&, const PlanImport&) = default;
};

struct PlanEntry {
  std::string id;
  std::uint64_t source_page = 1;  // page of the opened PDF, from 1
  std::optional<PlanImport> imported;

  friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

// ---- saves -------------------------------------------------------------------

// The review lists a save carries (source/review_snapshot.h).
struct ReviewSnapshot;

struct SaveRequest {
  std::shared_ptr<const ReviewSnapshot> review;  // copies of annotations, comments, signatures
  std::filesystem::path destination;
  std::uint64_t save_id = 0;        // from next_request_id
  RasterDocumentId document = 0;    // the raster document shown
  SaveForm form = SaveForm::Flattened;  // what the copy is (document_permissions.h)
};

// ---- requests ---------------------------------------------------------------

struct OpenDocument {
  std::filesystem::path path;
  RequestId request_id = 0;
  // What the user typed for a protected PDF; none for a first try. Used for
  // this one load and wiped with the request: never kept, logged or replied.
  std::optional<velyn::Secret> password;
};
struct ActivateRasterDocument {
  RasterDocumentId document = 0;
};
struct ReleaseRasterDocument {
  RasterDocumentId document = 0;
};
struct RenderPage {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;  // 0-based position in the resolved plan
  std::uint32_t width = 0;       // snapped on submission
  std::uint64_t cache_budget = 0;  // bytes of rasters the worker keeps for the document; 0: its default
};
struct ReadPageText {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
};
// The document's bookmarks. Asked for once its first page is shown: a long
// outline costs milliseconds the first page should not wait for.
struct ReadOutline {
  RasterDocumentId document = 0;
};
// What the file holds of reviews (carried_review.h). Read beside the open,
// which does not wait for it; asked for once the first page is shown.
struct ReadFileReview {
  RasterDocumentId document = 0;
};
// The link rectangles of a page and where they lead; a lane below renders
// and text, since a page is read before its links matter.
struct ReadPageLinks {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
};
struct ApplyPagePlan {
  RasterDocumentId document = 0;
  std::vector<PlanEntry> plan;
};
struct PrepareSave {
  SaveRequest save;
};
struct ImportFile {
  RasterDocumentId document = 0;
  RequestId request_id = 0;
  std::filesystem::path path;
  std::uint64_t current_page = 0;         // from 1; 0 when there is none
  std::optional<std::string> anchor_id;   // plan entry at the current page
};
struct CommitSave {
  SaveRequest save;
  std::filesystem::path private_file;  // from SavePrepared
};
struct CancelSave {
  SaveRequest save;
};
struct Close {};
// The review now holds the markup of these imports (carried_review.h): the
// worker takes the file annotations they name out of its render copy, so they
// show and save only as the review draws them. Markers already taken over are
// ignored.
struct TakeOverFileMarkup {
  RasterDocumentId document = 0;
  std::vector<std::string> markers;
};
// A search over every page of the plan, in plan order, answered a slice at a
// time: each slice's reply says where the next one goes on, and the worker
// queues that continuation itself. A newer search of the client replaces it.
struct SearchText {
  RasterDocumentId document = 0;
  std::uint64_t search_id = 0;  // the viewer's name for this run
  std::string query;
  SearchOptions options;
  std::uint64_t first_page = 0;  // plan position (0-based) the slice starts at
  std::uint64_t found = 0;       // matches found before it
};

using SourceRequest = std::variant<OpenDocument, ActivateRasterDocument, ReleaseRasterDocument, RenderPage,
                                   ReadPageText, ApplyPagePlan, PrepareSave, ImportFile, CommitSave, CancelSave, Close,
                                   SearchText, ReadOutline, ReadPageLinks, TakeOverFileMarkup,
                                   ReadFileReview>;

// ---- replies ----------------------------------------------------------------

// What the interface receives of an opened document.
struct OpenedDocument {
  Document document;
  std::string file_name;
  // SHA-256 of the file's bytes (64 lower-case hex digits), taken as they were read.
  std::string content_hash;
  // PDFium path only: the raster document id (the open's request id) and the
  // size of every page of the resolved plan. Text-only: none and empty.
  std::optional<RasterDocumentId> raster_document;
  std::vector<PageSize> page_sizes;
  // Whether the PDF came through a password or other security handler, and
  // what it permits (which saves, document_permissions.h).
  DocumentProtection protection;
};

struct Opened {
  RequestId request_id = 0;
  OpenedDocument opened;
};
// Why an open failed, for what the viewer offers next: a PDF that needs a
// password asks for one (again, after a wrong one); any other failure only
// explains itself.
enum class OpenFailureKind : std::uint8_t { Other, PasswordRequired, WrongPassword };

struct OpenFailed {
  RequestId request_id = 0;
  std::string message;
  OpenFailureKind kind = OpenFailureKind::Other;
};
struct OpenSuperseded {
  RequestId request_id = 0;
};
struct PageRendered {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
  std::uint32_t width = 0;     // snapped requested width
  std::optional<Image> image;  // nothing when the page could not be rendered
};
struct PageTextRead {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
  SharedTextLayer layer;
};
struct PageRenderFailed {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
  std::uint32_t width = 0;
  std::string message;
};
struct PageTextFailed {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
  std::string message;
};
struct OutlineRead {
  RasterDocumentId document = 0;
  std::vector<OutlineEntry> outline;  // pages numbered in the opened file, from 1
};
struct PageLinksRead {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
  SharedLinkLayer links;
};
struct PageLinksFailed {
  RasterDocumentId document = 0;
  std::uint64_t page_index = 0;
  std::string message;
};
// The file annotations of those markers are out of the render copy; the
// pages of the plan (0-based positions) that showed one must be drawn again.
// A carried review to offer, other readers' annotations to import, and the
// file annotations those take over; null when the file holds none, or when it
// is protected (its annotations are not read).
struct FileReviewRead {
  RasterDocumentId document = 0;
  std::shared_ptr<const FileReview> file_review;
};
struct FileMarkupTakenOver {
  RasterDocumentId document = 0;
  std::vector<std::uint64_t> page_indices;
};
struct PagePlanApplied {
  RasterDocumentId document = 0;
  std::vector<PlanEntry> plan;          // exactly as received
  std::vector<PageSize> page_sizes;     // one per plan entry
};
struct PagePlanFailed {
  RasterDocumentId document = 0;
  std::string message;
};
struct PagesImported {
  RequestId request_id = 0;
  std::string hash;
  std::string kind;  // "pdf" or "image"
  std::vector<PageSize> page_sizes;
};
struct ImportFailed {
  RequestId request_id = 0;
  std::string message;
};
struct SavePrepared {
  std::uint64_t save_id = 0;
  RasterDocumentId document = 0;
  std::filesystem::path destination;
  std::filesystem::path private_file;
};
struct SaveCommitted {
  std::uint64_t save_id = 0;
  std::filesystem::path destination;
};
struct SaveFailed {
  std::uint64_t save_id = 0;
  std::string message;
};

// One slice of a search: the matches on plan positions [first_page,
// next_page), in order. Complete when every page was looked at or the match
// limit was reached; a search of a document no longer active is complete with
// a failure text.
struct TextSearched {
  RasterDocumentId document = 0;
  std::uint64_t search_id = 0;
  std::uint64_t first_page = 0;
  std::uint64_t next_page = 0;
  std::vector<PageMatch> matches;
  bool complete = false;
  std::optional<std::string> failure;
};

using SourceReply = std::variant<Opened, OpenFailed, OpenSuperseded, PageRendered, PageTextRead, PageRenderFailed,
                                 PageTextFailed, PagePlanApplied, PagePlanFailed, PagesImported, ImportFailed,
                                 SavePrepared, SaveCommitted, SaveFailed, TextSearched, OutlineRead,
                                 PageLinksRead, PageLinksFailed, FileMarkupTakenOver,
                                 FileReviewRead>;

// Large replies (page images, text layers, link layers and their failures)
// travel through the bounded result queue; the rest are ordinary.
bool is_large_reply(const SourceReply& reply);

// Memory cost for the result budget: an image's width * height * 4
// (saturating), a text layer's 48 bytes per box plus its text, a link
// layer's LinkLayer::byte_size; failures 0.
std::uint64_t reply_cost(const SourceReply& reply);

// ---- submission errors -------------------------------------------------------

struct SourceWorkerError {
  enum class Kind : std::uint8_t { Stopped, QueueFull, ExhaustedIds, Unavailable };
  Kind kind = Kind::Stopped;
  std::string reason;  // Unavailable only

  std::string message() const;
  friend bool operator==(const SourceWorkerError&, const SourceWorkerError&) = default;
};

// Failure texts shared by the jobs.
inline constexpr const char* kInactiveDocumentText = "the requested raster document is no longer active";
inline constexpr const char* kImageTooLargeText = "the rendered page exceeds the UI result memory limit";
inline constexpr const char* kTextTooLargeText = "the extracted text layer exceeds the UI result memory limit";
inline constexpr const char* kLinksTooLargeText = "the page's links exceed the UI result memory limit";

}  // namespace pdf::source
