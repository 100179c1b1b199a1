#pragma once
// Flattening: a brand-new PDF whose pages are copies of the resolved page plan,
// with the review markup (highlights, ink, notes with their first comment,
// signatures) drawn into the page content as ordinary path and text objects.
// Worker thread only; the document's PDFium handles never leave it.
//
// PDFium copies the pages with one import per page source (a duplicated page is
// one more index in its source's import), so resources and links shared by the
// pages of one source are copied once and point at the copies; one move then
// puts the pages in plan order. The markup of each marked page is drawn on a
// blank page of the same size in a scratch document that holds one page at a
// time (PDFium's content generator walks the whole document it writes into, so
// drawing into the output would cost the output's size per page), and that
// layer page is appended to the output. Text the standard Helvetica faces
// cannot hold goes on a page of a separate text-layer PDF (markup_text.h). The
// structure pass (save_structure.h) then lays each layer over its page and
// carries the outline and links over.
#include <filesystem>
#include <string_view>
#include <vector>

#include "source/markup_drawing.h"
#include "source/review_snapshot.h"
#include "source/save_structure.h"
#include "source/worker_document.h"
#include "velyn/error.h"

namespace pdf::source {

// Writes the flattened document to `output` (created or truncated), with
// `carried_review` as its review attachment. Every
// failure stops at once with its step's message, e.g. "page 3 is still
// awaiting imported content" or "saving flattened PDF to {}: {}"; the output
// may then be missing or partial and belongs to the caller to discard.
velyn::Result<void> flatten_to_file(const WorkerDocument& doc, const ReviewSnapshot& review,
                                    std::string_view carried_review, const std::filesystem::path& output);

// The saved pages of the plan, checked before anything is copied: fails with
// "page {} is still awaiting imported content" or "page plan references a
// missing source".
velyn::Result<std::vector<SavedPage>> check_plan(const WorkerDocument& doc);

// Copies every plan slot into `out` (empty) in plan order: one import per
// source, in source order, then one move of all pages into place. The page
// content is copied as it is.
velyn::Result<void> copy_plan_pages(const PdfiumApi& api, const WorkerDocument& doc, FPDF_DOCUMENT out);

// Every page source as the structure pass reads it; borrows from `doc`.
std::vector<SourcePdf> source_pdfs(const WorkerDocument& doc);

}  // namespace pdf::source
