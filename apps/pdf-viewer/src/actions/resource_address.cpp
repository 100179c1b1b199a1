/*
 * Builds every resource address by joining a prefix, keys and ids with ':', and derives the keys
 * for searches and outline entries and the short body texts used in labels. Search and outline
 * keys both hash with FNV-1a and pass through hex_key, so each is 16 hex digits, and outline_keys
 * counts ordinals over a whole outline in one pass so that the same outline always yields the same
 * keys.
 */
#include "actions/resource_address.h"

#include <fmt/format.h>

#include <map>
#include <tuple>

#include "velyn/fnv1a.h"

namespace pdf_actions {

namespace {

// Zero-padded to 16 lower-case digits, so every key has the same length: 0x1f becomes
// 000000000000001f.
std::string hex_key(std::uint64_t h) { return fmt::format("{:016x}", h); }

// ' ' and \t \n \v \f \r, which are contiguous.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True for every byte but a UTF-8 continuation byte (10xxxxxx), so counting the bytes it accepts
// counts code points: é is two bytes and counts once.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string document_address(std::string_view document_key) { return fmt::format("{}{}", kDocumentPrefix, document_key); }

std::string page_address(std::string_view document_key, std::string_view page_id) {
  return fmt::format("{}{}:{}", kPagePrefix, document_key, page_id);
}

std::string outline_address(std::string_view document_key, std::string_view outline_key) {
  return fmt::format("{}{}:{}", kOutlinePrefix, document_key, outline_key);
}

std::string search_address(std::string_view document_key) { return fmt::format("{}{}", kSearchPrefix, document_key); }

std::string search_result_address(std::string_view document_key, std::string_view search_key, std::uint64_t index,
                                  std::uint64_t page) {
  return fmt::format("{}{}:{}:{}:{}", kSearchResultPrefix, document_key, search_key, index, page);
}

std::string annotation_address(std::string_view annotation_id) {
  return fmt::format("{}{}", kAnnotationPrefix, annotation_id);
}

std::string comment_address(std::string_view comment_id) { return fmt::format("{}{}", kCommentPrefix, comment_id); }

std::string reply_address(std::string_view comment_id, std::string_view reply_id) {
  return fmt::format("{}{}:{}", kReplyPrefix, comment_id, reply_id);
}

std::string signature_address(std::string_view signature_id) {
  return fmt::format("{}{}", kSignaturePrefix, signature_id);
}

// Only ASCII white space is removed; the result views the caller's text, which must outlive it,
// and text of spaces alone gives an empty view.
std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string search_key(std::string_view query, SearchFlags flags) {
  velyn::Fnv1a h;
  // Trimming first makes "cat" and " cat " share a key; the two flag bytes follow the query with
  // no separator between them.
  h.add(trim_spaces(query)).add_byte(flags.whole_word ? 1 : 0).add_byte(flags.case_sensitive ? 1 : 0);
  return hex_key(h.value());
}

std::string outline_key(std::string_view title, std::uint64_t page, std::uint64_t depth, std::uint64_t ordinal) {
  velyn::Fnv1a h;
  // The 0 bytes keep fields from running together: otherwise page 1 with depth 23 and page 12 with
  // depth 3 would hash the same digits.
  h.add(title).add_byte(0).add(fmt::format("{}", page)).add_byte(0).add(fmt::format("{}", depth)).add_byte(0);
  h.add(fmt::format("{}", ordinal));
  return hex_key(h.value());
}

std::vector<std::string> outline_keys(std::span<const OutlineItem> outline) {
  // One pass: each entry's ordinal is how many of its kind came before.
  std::map<std::tuple<std::string_view, std::uint64_t, std::uint64_t>, std::uint64_t> seen;
  std::vector<std::string> keys;
  keys.reserve(outline.size());
  for (const auto& item : outline) {
    // operator[] starts an unseen triple at 0 and the post-increment hands out 0, 1, 2 in turn:
    // two entries "Intro" on page 1 at depth 0 get ordinals 0 and 1.
    auto& ordinal = seen[{item.title, item.page, item.depth}];
    keys.push_back(outline_key(item.title, item.page, item.depth, ordinal++));
  }
  return keys;
}

std::string body_summary(std::string_view text) {
  std::string words;
  std::size_t chars = 0;
  std::size_t kept_bytes = 0;  // bytes of the first kSummaryKeptChars characters
  const auto append = [&](char c) {
    if (starts_character(c)) {
      // When the 46th character begins, the bytes so far are exactly the first 45 characters, so
      // truncating there never splits a multibyte character.
      if (chars == kSummaryKeptChars) kept_bytes = words.size();
      ++chars;
    }
    words.push_back(c);
  };
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    // A single space goes only between words, which drops white space at both ends and collapses
    // runs; these spaces count as characters.
    if (!words.empty()) append(' ');
    while (i < text.size() && !is_space(text[i])) append(text[i++]);
  }
  // Example: a 50-character text is cut to its first 45 characters plus "…", 46 in all, while one
  // of 48 is returned whole.
  if (chars <= kSummaryMaxChars) return words;
  words.resize(kept_bytes);
  words += kSummaryEllipsis;
  return words;
}

}  // namespace pdf_actions
