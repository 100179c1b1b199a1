#pragma once
// Bringing the review of one record into another: when the same file's review
// moves to a new record (a team room names reviews by the file's content, a
// computer alone by its path), what was made under the old record is added to
// the new one, once.
//
// Markup, comments (with their replies) and signatures whose ids the target
// lacks are copied whole; plan entries the target lacks go right after the
// entry before them in the old plan (at the end when the target has none of
// it); the old tombstones are added. Nothing the target holds is changed, so
// merging concurrently on two computers only ever adds. The source record's id
// is remembered under the root key "merged-records": a second merge of the
// same record does nothing.
#include <string_view>

#include "docstore/document.h"
#include "velyn/error.h"

namespace pdf_actions {

inline constexpr std::string_view kMergedRecords = "merged-records";

// Whether the review of `source_id` was merged into `target` already.
[[nodiscard]] bool review_merged(const docstore::Document& target, std::string_view source_id);

// Merges `source` (the document of record `source_id`) into the document of
// `txn`; returns whether anything was merged (false when it was done before).
velyn::Result<bool> merge_review(const docstore::Document& source, std::string_view source_id,
                                 docstore::Transaction& txn);

}  // namespace pdf_actions
