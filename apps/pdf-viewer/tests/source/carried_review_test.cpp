// The review a save embeds: what write_carried_review writes reads back the
// same, a damaged record costs only itself, and the limits hold.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "source/carried_review.h"

namespace pdf::source {
namespace {

using nlohmann::json;
using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::MarkupOrigin;
using pdf_actions::Signature;
using pdf_actions::Swatch;

// Hands the string's bytes to the reader as an unsigned byte span, the form a file's embedded data
// arrives in.
velyn::Result<CarriedReview> read_text(const std::string& text) {
  return read_carried_review(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Covers each geometry kind and each origin, non-ASCII names and bodies, a comment with and
// without an annotation, a signature with and without strokes, and a reply whose body is empty.
CarriedReview sample_review() {
  CarriedReview r;
  r.review_id = "7d3c1a52-5f0e-4c3b-9d1e-2a4b6c8d0e1f";
  r.form = SaveForm::Editable;
  r.review.annotations = {
      Annotation{"h1", 2, Swatch::Blue, "Ana", AnnoGeom{AnnoGeom::Highlight{10.5, 20.25, 100, 12}},
                 MarkupOrigin::Here},
      Annotation{"i1", 1, Swatch::Pink, "Ben", AnnoGeom{AnnoGeom::Ink{{{1, 2}, {3.5, 4}, {5, 6}}}},
                 MarkupOrigin::File},
      Annotation{"n1", 3, Swatch::Purple, "Zoë", AnnoGeom{AnnoGeom::Note{300, 400}}, MarkupOrigin::Flattened},
  };
  r.review.comments = {
      Comment{"c1", "n1", 3, "Zoë", "Ответ — ok", 7, true, {{"r1", "Dan", "yes"}, {"r2", "Eve", ""}},
              MarkupOrigin::File},
      Comment{"c2", std::nullopt, 1, "Ana", "page remark", 8, false, {}, MarkupOrigin::Here},
  };
  r.review.signatures = {
      Signature{"s1", 1, 50, 60, 200, 80, "Ana Lee", "2026-12-13", std::vector<pdf_actions::Stroke>{{{0.1, 0.2}, {0.3, 0.4}}},
                MarkupOrigin::Here},
      Signature{"s2", 2, 5, 6, 7, 8, "Typed Name", "2026-12-12", std::nullopt, MarkupOrigin::Flattened},
  };
  return r;
}

TEST(CarriedReview, WhatIsWrittenReadsBackTheSame) {
  // The round trip must hold for both save forms, not only for the one the sample sets.
  for (SaveForm form : {SaveForm::Editable, SaveForm::Flattened}) {
    CarriedReview review = sample_review();
    review.form = form;
    auto read = read_text(write_carried_review(review));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, review);
  }
}

TEST(CarriedReview, MalformedRecordsAreSkippedOneByOne) {
  // Damaged records go before the intact ones in each list, so a reader that stopped at its first
  // bad record would lose them all.
  json root = json::parse(write_carried_review(sample_review()));
  // Each damaged copy sits before the intact records, which must all survive.
  json bad_annotations = json::array({
      "not an object",
      json{{"id", "x"}, {"page", 1}, {"kind", "highlight"}, {"x", 1}, {"y", 2}, {"w", 3}},  // no h
      json{{"id", "x"}, {"page", 0}, {"kind", "note"}, {"x", 1}, {"y", 2}},                 // page 0
      json{{"id", ""}, {"page", 1}, {"kind", "note"}, {"x", 1}, {"y", 2}},                  // empty id
      json{{"id", "x"}, {"page", 1}, {"kind", "arrow"}, {"x", 1}, {"y", 2}},                // unknown kind
      json{{"id", "x"}, {"page", 1}, {"kind", "ink"}, {"points", json::array({json::array({1})})}},
      json{{"id", "x"}, {"page", 1.5}, {"kind", "note"}, {"x", 1}, {"y", 2}},
      json{{"id", "x"}, {"page", 1}, {"kind", "note"}, {"x", "1"}, {"y", 2}},
  });
  // The eight damaged annotations come first, then the three intact ones.
  for (auto& a : root["annotations"]) bad_annotations.push_back(a);
  root["annotations"] = bad_annotations;
  // A numeric id, a missing id and a non-object: after these three, the intact comments c1 and c2
  // sit at indexes 3 and 4.
  json bad_comments = json::array({json{{"id", 5}, {"page", 1}}, json{{"page", 1}}, json::array()});
  for (auto& c : root["comments"]) bad_comments.push_back(c);
  root["comments"] = bad_comments;
  // A reply without an id and a non-object reply go; the others stay.
  root["comments"][3]["replies"].insert(root["comments"][3]["replies"].begin(), json{{"author", "no id"}});
  root["comments"][3]["replies"].push_back(42);
  json bad_signatures = json::array({json{{"id", "s"}, {"page", 1}, {"x", 1}, {"y", 1}, {"w", 1}},
                                     json{{"id", "s"}, {"page", 1}, {"x", 1}, {"y", 1}, {"w", 1}, {"h", 1},
                                          {"strokes", json::array({json::array({json::array({0, "a"})})})}}});
  for (auto& s : root["signatures"]) bad_signatures.push_back(s);
  root["signatures"] = bad_signatures;
  // A text over its limit drops that member only.
  root["comments"][4]["body"] = std::string(kCarriedReviewTextLimit + 1, 'x');
  const std::string text = root.dump();

  auto read = read_text(text);
  ASSERT_TRUE(read) << read.error().message;
  CarriedReview expected = sample_review();
  // The expected c2 keeps every member but an empty body.
  expected.review.comments[1].body = "";
  EXPECT_EQ(read->review.annotations, expected.review.annotations);
  EXPECT_EQ(read->review.comments, expected.review.comments);
  EXPECT_EQ(read->review.signatures, expected.review.signatures);
}

TEST(CarriedReview, WhatIsNotAReviewIsRefusedWithItsReason) {
  // A text of blanks over the byte limit is refused for its size, not as "not JSON", so size is
  // checked before parsing.
  const std::string over(kCarriedReviewByteLimit + 1, ' ');
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{", "not a review: not JSON"},
      {"[1,2]", "not a review: not a JSON object"},
      {R"({"format":"other","version":1,"review-id":"a"})", "not a review: another format"},
      {R"({"format":"io.velyn.pdfviewer.review","review-id":"a"})", "not a review: no version"},
      {R"({"format":"io.velyn.pdfviewer.review","version":0,"review-id":"a"})", "not a review: no version"},
      {R"({"format":"io.velyn.pdfviewer.review","version":1,"review-id":""})", "not a review: no review id"},
      {over, "not a review: larger than the review limit"},
  };
  for (const Case& c : cases) {
    auto read = read_text(c.text);
    ASSERT_FALSE(read) << c.text.substr(0, 80);
    EXPECT_EQ(read.error().message, c.message);
  }
  // A later version is read for what this one knows; unknown members are ignored.
  auto later = read_text(
      R"({"format":"io.velyn.pdfviewer.review","version":9,"review-id":"r","form":"editable","future":[1],)"
      R"("annotations":[{"id":"a","page":1,"kind":"note","x":1,"y":2,"shape":"star"}]})");
  // Version 9 is accepted; the unknown member "future" and the note's "shape" are ignored.
  ASSERT_TRUE(later);
  EXPECT_EQ(later->form, SaveForm::Editable);
  ASSERT_EQ(later->review.annotations.size(), 1u);
  EXPECT_EQ(later->review.annotations[0].geom, (AnnoGeom{AnnoGeom::Note{1, 2}}));
}

TEST(CarriedReview, ListsRepliesAndPointsStopAtTheirLimits) {
  // Starts from an empty written review so that the format, version and id members are valid.
  json root = json::parse(write_carried_review(CarriedReview{"r", SaveForm::Flattened, {}}));
  json note = {{"id", "n"}, {"page", 1}, {"kind", "note"}, {"x", 0}, {"y", 0}};
  root["annotations"] = json::array();
  for (std::size_t i = 0; i < kCarriedReviewRecordLimit + 5; ++i) root["annotations"].push_back(note);
  json replies = json::array();
  for (std::size_t i = 0; i < kCarriedReviewReplyLimit + 5; ++i) replies.push_back(json{{"id", "r"}});
  root["comments"] = json::array({json{{"id", "c"}, {"page", 1}, {"replies", replies}}});
  json points = json::array();
  for (std::size_t i = 0; i < kCarriedReviewPointLimit + 1; ++i) points.push_back(json::array({1, 2}));
  json over = {{"id", "long"}, {"page", 1}, {"kind", "ink"}, {"points", points}};
  points.erase(points.begin());
  json at_limit = {{"id", "full"}, {"page", 1}, {"kind", "ink"}, {"points", points}};
  // "long" has limit + 1 points and "full" exactly the limit; both go before the limit + 5 notes.
  root["annotations"].insert(root["annotations"].begin(), {over, at_limit});

  auto read = read_text(root.dump());
  ASSERT_TRUE(read) << read.error().message;
  // The over-long stroke is skipped and not counted, so "full" and the first limit − 1 notes fill
  // the list exactly.
  ASSERT_EQ(read->review.annotations.size(), kCarriedReviewRecordLimit);
  EXPECT_EQ(read->review.annotations[0].id, "full");  // the over-long stroke is skipped
  EXPECT_EQ(std::get<AnnoGeom::Ink>(read->review.annotations[0].geom.value).points.size(), kCarriedReviewPointLimit);
  ASSERT_EQ(read->review.comments.size(), 1u);
  // Replies are cut at their limit of limit + 5 rather than the comment being dropped.
  EXPECT_EQ(read->review.comments[0].replies.size(), kCarriedReviewReplyLimit);
}

}  // namespace
}  // namespace pdf::source
