#pragma once
// A review that travels inside a saved PDF, and what the opened file itself
// holds of reviews.
//
// Every save embeds its review (annotations, comments with replies,
// signatures, authors) as a JSON file attachment, its pages numbered in the
// saved file: the saved pages are already in plan order, so restoring never
// moves a page. The JSON is versioned; a reader takes what it understands of
// any version up to its own and skips malformed records one by one.
//
// Opening a PDF reads the attachment (a carried review to offer for restore)
// and the file's own annotations: those an editable save wrote belong to the
// carried review (matched by their /NM), the others (another reader's
// highlights, ink, notes and free text with their popups and reply chains)
// become records of their own. Both are taken out of the worker's render copy
// and the output once the review holds them (an "import" named by a marker,
// kept in the shared document), and drawn from the review from then on.
//
// Everything here is read from untrusted files: never trust a count, a size
// or a reference; skip what does not fit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/review_model.h"
#include "source/document_permissions.h"
#include "velyn/error.h"

namespace pdf::source {

// The attachment's name in the saved file, its MIME type, and the format's
// own name written in the JSON (so a file of that name from elsewhere is not
// taken for a review).
inline constexpr std::string_view kCarriedReviewFileName = "io.velyn.pdfviewer.review.json";
inline constexpr std::string_view kCarriedReviewMimeType = "application/json";
inline constexpr std::string_view kCarriedReviewFormat = "io.velyn.pdfviewer.review";
// The version this build writes; a file of a later version is still read for
// the members this one knows.
inline constexpr std::int64_t kCarriedReviewVersion = 1;
// Limits for reading: a larger attachment is ignored, and at most this many
// records of each list (and replies per comment) are taken.
inline constexpr std::size_t kCarriedReviewByteLimit = 32ull * 1024 * 1024;
inline constexpr std::size_t kCarriedReviewRecordLimit = 100'000;
inline constexpr std::size_t kCarriedReviewReplyLimit = 10'000;
inline constexpr std::size_t kCarriedReviewPointLimit = 100'000;  // per ink stroke or signature
inline constexpr std::size_t kCarriedReviewTextLimit = 1024 * 1024;  // bytes per text member

// The review a save carries.
struct CarriedReview {
  // A new version 4 UUID per save: names this review wherever it travels, and
  // the import that restores it (carried_review_marker).
  std::string review_id;
  SaveForm form = SaveForm::Flattened;  // how the saved file holds the markup
  // Pages numbered in the saved file, from 1. Each record keeps its origin
  // (a review restored from a flattened save stays flattened when saved again).
  pdf_actions::ReviewModel review;

  friend bool operator==(const CarriedReview&, const CarriedReview&) = default;
};

// The JSON text of `review` (UTF-8, compact).
[[nodiscard]] std::string write_carried_review(const CarriedReview& review);

// Reads an attachment's bytes. Fails ("not a review: {why}") when the bytes
// are over the limit, not JSON, not an object of this format, of no known
// version, or without a review id; otherwise every well-formed record is
// taken and every malformed one skipped. Texts are kept only when valid UTF-8.
[[nodiscard]] velyn::Result<CarriedReview> read_carried_review(std::span<const std::uint8_t> bytes);

// The name of the import that restores a carried review ("review:" + its id),
// and of the import of a file's foreign annotations ("file:" + the file's
// content hash).
[[nodiscard]] std::string carried_review_marker(std::string_view review_id);
[[nodiscard]] std::string file_markup_marker(std::string_view content_hash);

// The /NM an editable save gives the state reply of a resolved comment (a
// UUID version 5 of the comment id in this namespace): it belongs to the
// review like the records whose ids name the other annotations.
inline constexpr std::string_view kStateReplyNamespace = "io.velyn.pdfviewer.review-state";
[[nodiscard]] std::string state_reply_name(std::string_view comment_id);

// One annotation of the opened file that a review takes over: once the import
// named `marker` is in the shared document, the worker removes it (and its
// popup) from its render copy, so only the review draws it and no save
// carries it twice.
struct FileAnnotation {
  std::size_t page = 0;   // page of the opened file, from 0
  std::size_t index = 0;  // position in that page's /Annots array
  std::string subtype;    // "Highlight", "Ink", "Text", "FreeText", "Stamp", "Popup", ...
  std::string marker;
  friend bool operator==(const FileAnnotation&, const FileAnnotation&) = default;
};

// What opening found of reviews in the file.
struct FileReview {
  // The attachment of an earlier save, when it read well.
  std::optional<CarriedReview> carried;
  // Other readers' markup as review records (origin File; pages of the opened
  // file from 1, ids UUID v5 of the file's content hash and the annotation),
  // to import under file_markup_marker(content hash).
  pdf_actions::ReviewModel foreign;
  // Every file annotation that a review import takes over, carried ones
  // (their marker the carried review's) and foreign ones alike.
  std::vector<FileAnnotation> takeover;

  [[nodiscard]] bool empty() const {
    return !carried && foreign.annotations.empty() && foreign.comments.empty() && foreign.signatures.empty() &&
           takeover.empty();
  }
  friend bool operator==(const FileReview&, const FileReview&) = default;
};

}  // namespace pdf::source
