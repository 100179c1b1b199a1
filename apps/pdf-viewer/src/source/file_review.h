#pragma once
// Reading what an opened PDF holds of reviews, with libqpdf: the review an
// earlier save embedded (carried_review.h) and the file's own markup
// annotations.
//
// An annotation whose /NM names a record of a carried review written in the
// editable form belongs to that review: it is taken over under the review's
// marker, with its popup and its replies. Other readers' highlights, ink,
// notes and free text (with their popups, /IRT reply chains and review
// states) become records of origin File, their ids name-based UUIDs of the
// file's content hash and the annotation, so every viewer importing the same
// file derives the same records; they are taken over under the file's marker.
// Everything else (links, widgets, other kinds) is left to the page.
//
// Positions are turned into the review's page space (page_frame.h): points,
// origin at the top-left of the page as displayed (its crop box within its
// media box, turned by its /Rotate).
//
// Opening waits for this read, so it looks at the bytes first: a file that
// names no embedded file and no annotation of those kinds is not parsed, and
// of the others only the page tree's nodes, the annotated pages and the
// annotations of those kinds are (all of a file with compressed objects).
//
// The file is untrusted: counts, sizes and references are bounded, reply and
// popup links are followed only within the page and never round a cycle, and
// malformed annotations are skipped. Any thread; every qpdf exception stays
// inside.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "source/carried_review.h"
#include "source/page_frame.h"

namespace pdf::source {

// Limits of one read.
inline constexpr std::size_t kFileReviewPageLimit = 2048;             // pages looked at
inline constexpr std::size_t kFileReviewAnnotationsPerPage = 4096;    // /Annots entries looked at per page
inline constexpr std::size_t kFileReviewReplyDepth = 64;              // /IRT links followed from a reply
inline constexpr std::size_t kFileReviewPartsPerAnnotation = 1024;    // quads of a highlight, strokes of an ink
inline constexpr std::size_t kFileReviewPointsPerAnnotation = 100'000;
inline constexpr std::size_t kFileReviewRecordLimit = 100'000;        // annotations plus comments made
inline constexpr std::size_t kFileReviewTextLimit = 1024 * 1024;      // bytes of one text, as UTF-8
inline constexpr std::size_t kObjectHeaderWindow = 64 * 1024;         // bytes looked back for an object's header

// What `pdf_bytes` holds of reviews; `content_hash` is the file's SHA-256 (64
// hex digits) that names its foreign records and their import. A file qpdf
// cannot read, and a protected (encrypted) one, give an empty review: the
// markup of a protected file stays on its pages.
[[nodiscard]] FileReview read_file_review(std::span<const std::uint8_t> pdf_bytes, std::string_view content_hash);

// A PDF text string (UTF-16BE after its byte order mark, UTF-8 after its
// mark, else PDFDocEncoding) as UTF-8; nothing when it does not decode, holds
// a NUL or exceeds kFileReviewTextLimit. Trailing NULs are dropped.
[[nodiscard]] std::optional<std::string> decode_pdf_text(std::string_view bytes);

}  // namespace pdf::source
