#pragma once
// The editable form of a save: a brand-new PDF whose pages are copies of the
// resolved page plan with their content untouched, and the review written on
// them as standard PDF annotations (annotation_writing.h) that any reader
// lists, answers and edits. The structure pass (save_structure.h) links the
// annotations, carries the outline and links over and embeds the review.
// Worker thread only.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "source/review_snapshot.h"
#include "source/worker_document.h"
#include "velyn/error.h"

namespace pdf::source {

// Writes the editable document to `output` (created or truncated), dated
// `now`, with `carried_review` as its review attachment. Fails like
// flatten_to_file, and with "writing the annotations of page {}: {}"; the
// output may then be missing or partial and belongs to the caller to discard.
velyn::Result<void> save_editable_to_file(const WorkerDocument& doc, const ReviewSnapshot& review,
                                          std::string_view carried_review, std::chrono::system_clock::time_point now,
                                          const std::filesystem::path& output);

}  // namespace pdf::source
