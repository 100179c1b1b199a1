// Resource addresses, the keys inside them and the body summaries of labels.
#include "actions/resource_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pdf_actions {
namespace {

// Each pair holds an address built by a helper and the exact string it must equal. Every form
// starts with "pdf.<kind>:" and is followed by colon-separated parts. The search-result form
// carries the document, the search key, the match index and the page, in that order.
TEST(ResourceAddress, EveryForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {document_address("doc"), "pdf.document:doc"},
      {page_address("doc", "page-1"), "pdf.page:doc:page-1"},
      {outline_address("doc", "00ff"), "pdf.outline:doc:00ff"},
      {search_address("doc"), "pdf.search:doc"},
      {search_result_address("doc", "abc", 0, 7), "pdf.search-result:doc:abc:0:7"},
      {annotation_address("a-1"), "pdf.annotation:a-1"},
      {comment_address("c-1"), "pdf.comment:c-1"},
      {reply_address("c-1", "r-1"), "pdf.reply:c-1:r-1"},
      {signature_address("s-1"), "pdf.signature:s-1"},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(ResourceAddress, SearchKeyHashesTheTrimmedQueryAndBothOptions) {
  // FNV-1a 64 of "report" followed by the option bytes 0, 0 and 1, 0.
  EXPECT_EQ(search_key("report", {}), "1b83de461f02e6c3");
  // Spaces, tabs and newlines at both ends are trimmed before hashing, so this padded query yields
  // the same key as the bare one.
  EXPECT_EQ(search_key(" \treport\n", {}), "1b83de461f02e6c3");
  EXPECT_EQ(search_key("report", {.whole_word = true, .case_sensitive = false}), "1b8078461f00039a");
  // Setting the other option instead changes the key. The two option bytes are hashed in order, so
  // setting one option is never confused with setting the other.
  EXPECT_NE(search_key("report", {.whole_word = false, .case_sensitive = true}), search_key("report", {}));
  // With case_sensitive false the text is still hashed as given, so queries that differ only in
  // case get different keys.
  EXPECT_NE(search_key("Report", {}), search_key("report", {}));
}

TEST(ResourceAddress, OutlineKeysCountEarlierTwins) {
  // FNV-1a 64 of "Intro\0" "1\0" "0\0" and the ordinal "0", then "1".
  EXPECT_EQ(outline_key("Intro", 1, 0, 0), "53affb71469c6a16");
  // The third entry repeats the first entry's title, page and third value, so its key is built
  // with ordinal 1 and differs from the first. The fourth entry differs in its third value, so its
  // count starts again at 0.
  const std::vector<OutlineItem> outline = {{"Intro", 1, 0}, {"Intro", 2, 0}, {"Intro", 1, 0}, {"Intro", 1, 1}};
  const std::vector<std::string> expected = {outline_key("Intro", 1, 0, 0), outline_key("Intro", 2, 0, 0),
                                             "53affc71469c6bc9", outline_key("Intro", 1, 1, 0)};
  EXPECT_EQ(outline_keys(outline), expected);
}

TEST(ResourceAddress, BodySummary) {
  // Sixty characters are over the limit and are cut to 45 plus an ellipsis, while forty-eight pass
  // unchanged.
  const std::string sixty(60, 'x');
  const std::string forty_eight(48, 'y');
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "é";
  std::string accents_kept;
  for (int i = 0; i < 45; ++i) accents_kept += "é";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \n\t ", ""},
      {"  one \n two\t\tthree ", "one two three"},
      {forty_eight, forty_eight},
      {sixty, std::string(45, 'x') + "…"},
      // Characters, not bytes: 50 two-byte characters are cut to 45 of them.
      {accents, accents_kept + "…"},
      // The limit applies after the white space collapsed.
      {std::string(24, 'a') + "      \n      " + std::string(23, 'b'), std::string(24, 'a') + " " + std::string(23, 'b')},
  };
  // The input is streamed on failure so a failing case can be identified.
  for (const auto& [text, summary] : cases) EXPECT_EQ(body_summary(text), summary) << text;
}

}  // namespace
}  // namespace pdf_actions
