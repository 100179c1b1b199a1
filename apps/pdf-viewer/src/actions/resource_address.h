#pragma once
// The addresses of the viewer's resources and the keys inside them, written
// once: the resource tree, its resolver and the search catalogue's entries all
// build them here, so that an address one of them hands out is found by the
// others.
//
// Document keys and ids are placed as they are. None of them holds ':' (keys
// are record ids, ids are UUIDs with at most a word before them), which is
// what lets a reply's or a match's address be split at its colons.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_actions {

// Resource kinds.
inline constexpr std::string_view kDocumentKind = "pdf.document";
inline constexpr std::string_view kPageKind = "pdf.page";
inline constexpr std::string_view kOutlineKind = "pdf.outline-item";
inline constexpr std::string_view kSearchKind = "pdf.search";
inline constexpr std::string_view kSearchResultKind = "pdf.search-result";
inline constexpr std::string_view kAnnotationKind = "pdf.annotation";
inline constexpr std::string_view kCommentKind = "pdf.comment";
inline constexpr std::string_view kReplyKind = "pdf.reply";
inline constexpr std::string_view kSignatureKind = "pdf.signature";

// What each address starts with; every one ends in ':'.
inline constexpr std::string_view kDocumentPrefix = "pdf.document:";
inline constexpr std::string_view kPagePrefix = "pdf.page:";
inline constexpr std::string_view kOutlinePrefix = "pdf.outline:";
inline constexpr std::string_view kSearchPrefix = "pdf.search:";
inline constexpr std::string_view kSearchResultPrefix = "pdf.search-result:";
inline constexpr std::string_view kAnnotationPrefix = "pdf.annotation:";
inline constexpr std::string_view kCommentPrefix = "pdf.comment:";
inline constexpr std::string_view kReplyPrefix = "pdf.reply:";
inline constexpr std::string_view kSignaturePrefix = "pdf.signature:";

[[nodiscard]] std::string document_address(std::string_view document_key);
[[nodiscard]] std::string page_address(std::string_view document_key, std::string_view page_id);
[[nodiscard]] std::string outline_address(std::string_view document_key, std::string_view outline_key);
[[nodiscard]] std::string search_address(std::string_view document_key);
// `index` counts matches from 0; `page` from 1.
[[nodiscard]] std::string search_result_address(std::string_view document_key, std::string_view search_key,
                                                std::uint64_t index, std::uint64_t page);
[[nodiscard]] std::string annotation_address(std::string_view annotation_id);
[[nodiscard]] std::string comment_address(std::string_view comment_id);
[[nodiscard]] std::string reply_address(std::string_view comment_id, std::string_view reply_id);
[[nodiscard]] std::string signature_address(std::string_view signature_id);

// The two options a search runs with; part of its key.
struct SearchFlags {
  bool whole_word = false;
  bool case_sensitive = false;
  friend bool operator==(const SearchFlags&, const SearchFlags&) = default;
};

// A search's key: 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash
// of the query trimmed of surrounding white space, then one byte (0 or 1) for
// whole word and one for case sensitive. Result addresses carry it, so an
// address made before the query or an option changed no longer resolves.
[[nodiscard]] std::string search_key(std::string_view query, SearchFlags flags);

// An outline entry as its key sees it.
struct OutlineItem {
  std::string title;
  std::uint64_t page = 1;   // from 1
  std::uint64_t depth = 0;  // 0 for a top entry
  // Where that page of the file shows now (from 1), after pages were moved,
  // duplicated or deleted; 0: where the file has it. Not part of the key.
  std::uint64_t shown_at = 0;
  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

// An outline entry's key: 16 lower-case hexadecimal digits of the FNV-1a hash
// of title, page, depth and `ordinal` (how many earlier entries share all
// three), each followed by a 0 byte but the last, numbers in decimal. The
// ordinal keeps entries that agree in everything else apart.
[[nodiscard]] std::string outline_key(std::string_view title, std::uint64_t page, std::uint64_t depth,
                                      std::uint64_t ordinal);
// The key of every entry, in order, each with its ordinal counted.
[[nodiscard]] std::vector<std::string> outline_keys(std::span<const OutlineItem> outline);

// Body texts in labels are this long at most, in characters.
inline constexpr std::size_t kSummaryMaxChars = 48;
// A longer one keeps this many characters and an ellipsis.
inline constexpr std::size_t kSummaryKeptChars = 45;
inline constexpr std::string_view kSummaryEllipsis = "…";

// The words of `text` (split at ASCII white space) joined by single spaces;
// longer than kSummaryMaxChars characters (code points), its first
// kSummaryKeptChars followed by "…".
[[nodiscard]] std::string body_summary(std::string_view text);

// `text` without ASCII white space at either end.
[[nodiscard]] std::string_view trim_spaces(std::string_view text);

}  // namespace pdf_actions
