#pragma once
// The team room's sync state as the viewer shows it: the status says it in
// words when it changes, and automation State() reports it ("sync").
#include <optional>
#include <string>

#include "docstore/document.h"
#include "velyn_ui/records/record.h"
#include "velyn_ui/widget.h"

namespace pdf_app {

struct PdfApp;

// The words for the room's current sync state; none without a server.
std::optional<std::string> team_sync_text(const velyn_ui::FrameContext& ctx);

// Called every frame: a change of the sync state becomes the status message.
void follow_team_sync(PdfApp& app, const velyn_ui::FrameContext& ctx);

// The record of a file's review named by its content (SHA-256 of its bytes,
// 64 hex digits), so that every computer meets on it wherever the file is.
velyn_ui::record::Record record_for_content(const std::string& path, const std::string& content_hash);

// The record an opened file binds to: by content when the room is shared
// through a server (then the path-derived record of the file, if this computer
// has one, is to be merged into it), else by path.
void bind_opened_file(PdfApp& app, const std::string& content_hash);

// The blobs of the imported pages of the plan travel through the team room:
// sent when this computer has them, fetched when a page awaits them.
void share_plan_blobs(PdfApp& app, const velyn_ui::FrameContext& ctx);

// Once bound: merges the earlier path-derived review into the content record
// (once per record: see actions/record_merge.h).
void merge_earlier_review(PdfApp& app, docstore::Document& document, velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
