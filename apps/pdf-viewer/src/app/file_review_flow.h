#pragma once
// What the viewer does with the reviews an opened file holds (source/
// carried_review.h): other readers' markup is imported into the shared review
// by itself, once; a review carried by an earlier save is offered on a banner
// over the canvas ("Restore" / "Dismiss", and the document resource's
// "restore-review") until it is restored, here or by anyone sharing the
// record; and once the review holds an import, the worker is told to take
// the file's own objects of it out of its render copy, so they draw once.
//
// States of one open: nothing found → (foreign markup) import sent once →
// (carried review, marker absent) offered → restored | dismissed (this open
// only). Imports are not gestures of this viewer's user: they are never undone.
// UI thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actions/viewer_action.h"
#include "docstore/document.h"
#include "source/carried_review.h"
#include "source/source_protocol.h"
#include "velyn_ui/widget.h"

namespace pdf_app {

struct PdfApp;

inline constexpr std::string_view kRestoreReviewLabel = "Restore";
inline constexpr std::string_view kDismissReviewLabel = "Dismiss";

// What this open found of reviews in the file, and how far it got with them.
struct FileReviewState {
  std::shared_ptr<const pdf::source::FileReview> found;  // null: the file holds none
  std::string content_hash;
  bool foreign_sent = false;     // the foreign markup's import went out (or was there)
  bool restore_offered = false;  // the banner shows; "restore-review" is offered
  bool dismissed = false;        // for this open
  std::set<std::string> taken_over;  // markers sent to the worker for this raster document
};

// "This PDF carries a review with 12 comments" ("1 comment").
[[nodiscard]] std::string restore_banner_text(const pdf::source::CarriedReview& carried);

// The import of other readers' markup: its records as they are (pages of
// the opened file, their page entries the seeded ones), under the file's marker.
[[nodiscard]] pdf_actions::PdfViewerAction::ImportFileReview foreign_import(const pdf::source::FileReview& found,
                                                                             std::string_view content_hash);
// The restore of a carried review: every id (records, replies, a comment's
// annotation) made anew from the review id and the original, so every viewer
// restoring it makes the same ones; from an editable save the markup is the
// file's (already flattened records stay so), from a flattened one it is in
// the pages already.
[[nodiscard]] pdf_actions::PdfViewerAction::ImportFileReview carried_restore(
    const pdf::source::CarriedReview& carried);
// The id a restore gives the record or reply `original_id` of review `review_id`.
[[nodiscard]] std::string restored_id(std::string_view review_id, std::string_view original_id);

// Each frame, once the record is bound and the plan seeded: sends the
// foreign import, decides whether the banner is offered, and tells the
// worker of imports it has not taken over yet.
void follow_file_review(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx);
// The banner's "Restore" and the resource action: true when the import went out.
bool restore_carried_review(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx);
// The banner's "Dismiss": gone for this open.
void dismiss_carried_review(PdfApp& app);
// The worker took file markup out: the pages at these plan positions
// (0-based) are drawn again.
void file_markup_taken_over(PdfApp& app, const pdf::source::FileMarkupTakenOver& reply);

}  // namespace pdf_app
