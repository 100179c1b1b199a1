/*
 * Shows the team room's sync state in the status, binds an opened file to a review record, shares
 * the plan's imported page blobs and merges an earlier review into the bound one. follow_team_sync
 * keeps the sync text in `app.team_sync`, and bind_opened_file binds by content only while that
 * text is set. Content binding leaves the path record's id in `merge_from` and sets
 * `waiting_for_record`. merge_earlier_review then uses that id up, so the merge is tried at most
 * once per bind.
 */
#include "app/team_sync.h"

#include <algorithm>

#include "actions/record_merge.h"
#include "app/pdf_app.h"
#include "velyn_actions/typed_action.h"
#include "velyn_ui/frame_services.h"
#include "velyn_ui/log.h"
#include "velyn_ui/records/record_set.h"

namespace pdf_app {

std::optional<std::string> team_sync_text(const velyn_ui::FrameContext& ctx) {
  if (!ctx.services) return std::nullopt;
  const auto state = ctx.services->records().sync_state();
  if (!state) return std::nullopt;
  return std::string(velyn_ui::persist::sync_state_text(*state));
}

void follow_team_sync(PdfApp& app, const velyn_ui::FrameContext& ctx) {
  const auto state = ctx.services ? ctx.services->records().sync_state() : std::nullopt;
  auto text = team_sync_text(ctx);
  // Being cut off lasts: it is said again whenever the status is free (an
  // open clears it, say). Every other state is said once, when it comes.
  const bool lasting = state == velyn_ui::persist::SyncState::Offline || state == velyn_ui::persist::SyncState::NoAccess;
  // Nothing is redone while the text is unchanged, except for a lasting state with an empty
  // status. For example, an Offline room whose status an open has cleared gets "Offline" written
  // again.
  if (text == app.team_sync && !(lasting && !app.status)) return;
  app.team_sync = std::move(text);
  // When the sync state goes away the text becomes none and the status keeps whatever it showed.
  if (app.team_sync) {
    app.status = *app.team_sync;
    app.redraw_requested = true;
  }
}

velyn_ui::record::Record record_for_content(const std::string& path, const std::string& content_hash) {
  auto record = record_for_path(path);
  // All fields except the id come from the path record; the id is derived from the namespace and
  // "sha256:" plus the hash.
  record.id = velyn_ui::record::RecordId::derived(kRecordNamespace, "sha256:" + content_hash);
  return record;
}

void bind_opened_file(PdfApp& app, const std::string& content_hash) {
  app.merge_from.reset();
  const auto by_path = record_for_path(app.doc->path);
  // An empty hash, or a room with no sync text, falls back to the path record and leaves nothing
  // to merge.
  if (!app.team_sync || content_hash.empty()) {
    app.record = by_path;
  } else {
    app.record = record_for_content(app.doc->path, content_hash);
    // The path record's id waits here for merge_earlier_review.
    app.merge_from = by_path.id;
  }
  app.waiting_for_record = true;
}

void share_plan_blobs(PdfApp& app, const velyn_ui::FrameContext& ctx) {
  if (!app.team_sync || !ctx.services) return;
  std::vector<std::string> hashes;
  for (const auto& e : app.plan) {
    if (e.imported) hashes.push_back(e.imported->hash);
  }
  // Sorting and removing duplicates makes the comparison with `shared_blobs` ignore plan order and
  // repeated imports, so use_blobs is called only when the set itself changes.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  if (hashes == app.shared_blobs) return;
  app.shared_blobs = hashes;
  ctx.services->records().use_blobs(std::move(hashes));
}

namespace {

// Applies the merge as one change of the bound document.
class MergeReviewAction final : public velyn_actions::TypedAction {
 public:
  MergeReviewAction(const docstore::Document& source, std::string source_id)
      : source_(source), source_id_(std::move(source_id)) {}
  [[nodiscard]] std::string describe() const override { return "Merge the earlier review"; }
  velyn::Result<void> apply(docstore::Transaction& txn) const override {
    // A merge_review error becomes this action's error, so the dispatched change fails.
    if (auto merged = pdf_actions::merge_review(source_, source_id_, txn); !merged) return std::unexpected(merged.error());
    return {};
  }
  [[nodiscard]] bool is_local_only() const override { return false; }

 private:
  const docstore::Document& source_;
  std::string source_id_;
};

}  // namespace

void merge_earlier_review(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx) {
  if (!app.merge_from || !ctx.services) return;
  const auto from = *app.merge_from;
  // Cleared before any reading, so a failed or skipped merge is not tried again on the next frame.
  app.merge_from.reset();
  if (pdf_actions::review_merged(document, from.to_string())) return;
  auto earlier = ctx.services->records().read_document(from);
  if (!earlier) {
    velyn_ui::log::warning("cannot read the earlier review of this file: {}", earlier.error().message);
    return;
  }
  // A record this computer does not hold, or one without changes, leaves nothing to merge.
  if (!*earlier || (*earlier)->change_count() == 0) return;
  const MergeReviewAction merge(**earlier, from.to_string());
  const velyn_actions::TypedAction* one[] = {&merge};
  app.dispatch_typed(document, ctx, one);
}

}  // namespace pdf_app
