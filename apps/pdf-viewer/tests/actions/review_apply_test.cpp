// Applying viewer actions to the shared document and reading the review model back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "actions/action_ids.h"
#include "actions/review_targets.h"
#include "review_test_support.h"

namespace pdf_actions {
namespace {

using A = PdfViewerAction;
using docstore::Document;
using docstore::ObjId;
using testing::apply;

// Builds a highlight with fixed geometry {1,2,3,4} and author "Ann", so two calls with the same id
// differ only in the page and colour passed.
A::AddAnnotation highlight(std::string id, std::uint64_t page = 1, std::string color = "green") {
  return A::AddAnnotation{std::move(id), page, AnnoGeom::Highlight{1, 2, 3, 4}, std::move(color), "Ann"};
}

// Makes a note annotation at (5,6) in blue by "Bo" with body "body", plus a comment on it. The
// annotation id and the comment id are separate arguments so tests can address either one. created
// defaults to 101, the first value NoteSequence hands out.
A::CreateNote note(std::string anno, std::string comment, std::int64_t created = 101) {
  return A::CreateNote{std::move(anno), std::move(comment), 1, 5, 6, "blue", "Bo", created, "body"};
}

// Keeps the order read_comments returns, which sorts by created, so comparing against a vector
// checks order as well as membership.
std::vector<std::string> comment_ids(const Document& doc) {
  std::vector<std::string> ids;
  for (const auto& c : read_comments(doc)) ids.push_back(c.id);
  return ids;
}

TEST(ReviewApply, AddAnnotationWritesTheRecordAndReadsBack) {
  Document doc;
  // Seeding two page entries lets the stored page-id be checked: page 2 is recorded as "source-2".
  testing::seed(doc, 2);
  apply(doc, highlight("h1", 2));
  apply(doc, A::AddAnnotation{"i1", 1, AnnoGeom::Ink{{{1, 2}, {3.456, 4}}}, "pink", "Cy"});
  const auto annotations = read_annotations(doc);
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(annotations[0], (Annotation{"h1", 2, Swatch::Green, "Ann", AnnoGeom::Highlight{1, 2, 3, 4}}));
  // Ink is stored with two decimals.
  EXPECT_EQ(annotations[1], (Annotation{"i1", 1, Swatch::Pink, "Cy", AnnoGeom::Ink{{{1, 2}, {3.46, 4}}}}));
  // ASSERT first because the lines below dereference the result; find_record yields something
  // testable as a bool that carries the record.
  auto found = find_record(doc, keys::kAnnotations, "h1");
  ASSERT_TRUE(found);
  EXPECT_EQ(read_string(doc, found->record, "page-id"), "source-2");
  EXPECT_EQ(read_string(doc, found->record, "kind"), "highlight");
  // Ink points are stored as space-separated "x,y" pairs with two decimals each, so 3.456 becomes
  // 3.46 and 1 becomes 1.00.
  EXPECT_EQ(read_string(doc, find_record(doc, keys::kAnnotations, "i1")->record, "points"), "1.00,2.00 3.46,4.00");
}

// An AddAnnotation with an id that is already present appends a second record rather than
// replacing the first. DeleteAnnotation then removes only the first match, so the blue one, added
// second, is what remains.
TEST(ReviewApply, DuplicateAddAnnotationKeepsBothAndDeleteRemovesTheFirst) {
  Document doc;
  apply(doc, highlight("h", 1, "green"));
  apply(doc, highlight("h", 1, "blue"));
  ASSERT_EQ(read_annotations(doc).size(), 2u);
  apply(doc, A::DeleteAnnotation{"h"});
  const auto left = read_annotations(doc);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].color, Swatch::Blue);
}

// Colour names match only in lower case, so "Purple" and "Red" are not kept. Any name not
// recognised, including an empty one, is stored as yellow. AddAnnotation and SetAnnotationColor
// apply the same rule.
TEST(ReviewApply, ColoursAreCanonicalised) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Purple", "yellow"}, {"purple", "purple"}, {"Red", "yellow"}, {"", "yellow"}, {"pink", "pink"}};
  for (const auto& [given, stored] : cases) {
    Document doc;
    apply(doc, highlight("h", 1, given));
    EXPECT_EQ(read_string(doc, find_record(doc, keys::kAnnotations, "h")->record, "color"), stored) << given;
    apply(doc, A::SetAnnotationColor{"h", given});
    EXPECT_EQ(read_string(doc, find_record(doc, keys::kAnnotations, "h")->record, "color"), stored) << given;
  }
}

// Moving sets x and y on highlights and notes; a highlight keeps its size (3,4). Ink is left
// unchanged. An unknown id is ignored, so the loop over "missing" does not disturb the other three
// records.
TEST(ReviewApply, SetAnnotationPositionMovesAllButInk) {
  Document doc;
  apply(doc, highlight("h"));
  apply(doc, A::AddAnnotation{"i", 1, AnnoGeom::Ink{{{1, 1}}}, "yellow", ""});
  apply(doc, A::AddAnnotation{"n", 1, AnnoGeom::Note{0, 0}, "yellow", ""});
  for (const char* id : {"h", "i", "n", "missing"}) apply(doc, A::SetAnnotationPosition{id, 40, 50});
  const auto a = read_annotations(doc);
  EXPECT_EQ(a[0].geom, AnnoGeom(AnnoGeom::Highlight{40, 50, 3, 4}));
  EXPECT_EQ(a[1].geom, AnnoGeom(AnnoGeom::Ink{{{1, 1}}}));
  EXPECT_EQ(a[2].geom, AnnoGeom(AnnoGeom::Note{40, 50}));
}

// One CreateNote writes two records: note annotation n1 at (5,6) in blue, and comment c1 with
// created 101. The edits that follow change only the comment's body, resolved flag and replies.
TEST(ReviewApply, CreateNoteAndCommentEdits) {
  Document doc;
  testing::seed(doc, 1);
  apply(doc, note("n1", "c1"));
  apply(doc, A::SetCommentBody{"c1", "edited"});
  apply(doc, A::SetCommentResolved{"c1", true});
  apply(doc, A::AddReply{"c1", "r1", "Cy", "yes"});
  const auto comments = read_comments(doc);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0], (Comment{"c1", "n1", 1, "Bo", "edited", 101, true, {Reply{"r1", "Cy", "yes"}}}));
  const auto annotations = read_annotations(doc);
  ASSERT_EQ(annotations.size(), 1u);
  EXPECT_EQ(annotations[0], (Annotation{"n1", 1, Swatch::Blue, "Bo", AnnoGeom::Note{5, 6}}));
}

// Four of the five replies are dropped: a whitespace-only id, an empty id, a repeat of an existing
// reply id, and a reply to an unknown comment. Only the first "r" remains.
TEST(ReviewApply, AddReplyIgnoresBlankIdsAndRepeats) {
  Document doc;
  apply(doc, note("n", "c"));
  apply(doc, A::AddReply{"c", "   ", "x", "blank"});
  apply(doc, A::AddReply{"c", "", "x", "empty"});
  apply(doc, A::AddReply{"c", "r", "x", "first"});
  apply(doc, A::AddReply{"c", "r", "x", "again"});
  apply(doc, A::AddReply{"nobody", "r2", "x", "lost"});
  const auto replies = read_comments(doc)[0].replies;
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].body, "first");
}

// The comment's replies field is overwritten with a string in a raw transaction. AddReply must
// replace it with a list rather than fail, so that the reply still lands.
TEST(ReviewApply, AddReplyRepairsAMissingRepliesList) {
  Document doc;
  apply(doc, note("n", "c"));
  {
    auto txn = doc.begin();
    (void)txn.put(find_record(doc, keys::kComments, "c")->record, "replies", "not a list");
    // Committing before the next apply makes the broken field part of the document that AddReply
    // reads.
    txn.commit();
  }
  apply(doc, A::AddReply{"c", "r", "x", "ok"});
  EXPECT_EQ(read_comments(doc)[0].replies.size(), 1u);
}

// Deleting a comment that is attached to a note removes the note and every comment whose "anno"
// points at it. That includes c2, which was written by hand. c3, on another note, stays.
TEST(ReviewApply, DeleteCommentOfANoteRemovesTheNoteAndAllItsComments) {
  Document doc;
  apply(doc, note("n", "c1", 101));
  {  // a second comment on the same note, and one elsewhere
    auto txn = doc.begin();
    auto list = get_or_create_root_list(txn, keys::kComments);
    // Index 1 places c2 right after c1 in the comments list.
    auto m = txn.insert_object(*list, 1, docstore::ObjType::Map);
    (void)txn.put(*m, "id", "c2");
    (void)txn.put(*m, "anno", "n");
    txn.commit();
  }
  apply(doc, note("other", "c3", 103));
  apply(doc, A::DeleteComment{"c1"});
  EXPECT_EQ(comment_ids(doc), std::vector<std::string>{"c3"});
  ASSERT_EQ(read_annotations(doc).size(), 1u);
  EXPECT_EQ(read_annotations(doc)[0].id, "other");
}

// A comment with no "anno" field is deleted on its own. The note and the note's comment stay.
TEST(ReviewApply, DeleteCommentWithoutAnnotationRemovesOnlyIt) {
  Document doc;
  apply(doc, note("n", "c"));
  {
    auto txn = doc.begin();
    auto list = get_or_create_root_list(txn, keys::kComments);
    auto m = txn.insert_object(*list, 1, docstore::ObjType::Map);
    (void)txn.put(*m, "id", "loose");
    txn.commit();
  }
  apply(doc, A::DeleteComment{"loose"});
  EXPECT_EQ(comment_ids(doc), std::vector<std::string>{"c"});
  EXPECT_EQ(read_annotations(doc).size(), 1u);
}

// A typed signature has no strokes (nullopt). A drawn one stores each stroke as a point list, with
// strokes joined by ";" and two decimals per value. The empty second stroke leaves nothing after
// the final ";", and 0.126 reads back as 0.13.
TEST(ReviewApply, SignaturesTypedAndDrawn) {
  Document doc;
  apply(doc, A::AddSignature{"t", 1, 10, 20, 100, 40, "Dee", "2024-01-02", std::nullopt});
  apply(doc, A::AddSignature{"d", 1, 0, 0, 1, 1, "Eve", "2024-01-02",
                             std::vector<Stroke>{{{0.126, 0.5}, {1, 1}}, {}}});
  auto sigs = read_signatures(doc);
  ASSERT_EQ(sigs.size(), 2u);
  EXPECT_EQ(sigs[0], (Signature{"t", 1, 10, 20, 100, 40, "Dee", "2024-01-02", std::nullopt}));
  EXPECT_EQ(sigs[1].strokes, (std::vector<Stroke>{{{0.13, 0.5}, {1, 1}}, {}}));
  EXPECT_EQ(read_string(doc, find_record(doc, keys::kSignatures, "d")->record, "strokes"), "0.13,0.50 1.00,1.00;");
  apply(doc, A::DeleteSignature{"t"});
  EXPECT_EQ(read_signatures(doc).size(), 1u);
}

TEST(ReviewApply, NoteSequenceAndSigningDate) {
  NoteSequence seq;
  EXPECT_EQ(seq.next(), 101);
  EXPECT_EQ(seq.next(), 102);
  using namespace std::chrono;
  // 23:00 on 29 February still gives that day. The next case shows that the last day of 1969 reads
  // as "1970-01-01".
  EXPECT_EQ(signing_date(sys_days{2024y / 2 / 29} + hours(23)), "2024-02-29");
  EXPECT_EQ(signing_date(sys_days{1969y / 12 / 31}), "1970-01-01");
  const std::string id = new_uuid();
  ASSERT_EQ(id.size(), 36u);
  // Index 14 is the version digit of a random UUID in its 36-character text form.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, new_uuid());
  EXPECT_TRUE(new_duplicate_entry_id().starts_with("page-"));
}

// ---- reading foreign shapes ----

class RawWriter {
 public:
  // One transaction stays open for the writer's lifetime and is committed by the destructor.
  // Everything written inside a braced scope therefore becomes visible only when that scope
  // closes.
  explicit RawWriter(Document& doc) : txn_(doc.begin()) {}
  ~RawWriter() { txn_.commit(); }
  ObjId list(std::string_view key) { return *get_or_create_root_list(txn_, key); }
  ObjId append_map(const ObjId& list) {
    // Inserting at the list's current length appends, so maps keep the order they were written in.
    return *txn_.insert_object(list, txn_.document().length(list), docstore::ObjType::Map);
  }
  docstore::Transaction& txn() { return txn_; }

 private:
  docstore::Transaction txn_;
};

// Comments are read sorted by created, with ties kept in list order, so b and c (both 3) come
// before a (5). The bare string at index 0 is not a map and is skipped. Replies without an id get
// distinct generated ids starting "legacy:a:", and a second reply with an id already seen is
// dropped.
TEST(ReviewRead, CommentsSortStablyByCreatedAndRepliesGetLegacyIds) {
  Document doc;
  {
    RawWriter w(doc);
    auto comments = w.list(keys::kComments);
    for (auto [id, created] : std::vector<std::pair<const char*, int>>{{"a", 5}, {"b", 3}, {"c", 3}}) {
      auto m = w.append_map(comments);
      (void)w.txn().put(m, "id", id);
      (void)w.txn().put(m, "created", created);
    }
    (void)w.txn().insert(comments, 0, "not a map");
    // Reads through the open transaction's document, so the comment written above is found before
    // commit.
    auto first = find_record(w.txn().document(), keys::kComments, "a")->record;
    auto replies = *w.txn().put_object(first, "replies", docstore::ObjType::List);
    for (int i = 0; i < 2; ++i) {
      auto r = *w.txn().insert_object(replies, static_cast<std::size_t>(i), docstore::ObjType::Map);
      (void)w.txn().put(r, "body", "legacy");
    }
    auto dup1 = *w.txn().insert_object(replies, 2, docstore::ObjType::Map);
    (void)w.txn().put(dup1, "id", "same");
    (void)w.txn().put(dup1, "body", "kept");
    auto dup2 = *w.txn().insert_object(replies, 3, docstore::ObjType::Map);
    (void)w.txn().put(dup2, "id", "same");
    (void)w.txn().put(dup2, "body", "dropped");
  }
  const auto comments = read_comments(doc);
  ASSERT_EQ(comment_ids(doc), (std::vector<std::string>{"b", "c", "a"}));
  const auto& replies = comments[2].replies;
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[0].id.starts_with("legacy:a:")) << replies[0].id;
  EXPECT_TRUE(replies[1].id.starts_with("legacy:a:"));
  EXPECT_NE(replies[0].id, replies[1].id);
  EXPECT_EQ(replies[2].body, "kept");
  // Missing fields read as defaults: no anno, page 1, empty author and body, unresolved, no
  // replies.
  EXPECT_EQ(comments[0], (Comment{"b", std::nullopt, 1, "", "", 3, false, {}}));
}

// Values of the wrong type read as defaults instead of failing. A numeric id gives "", a text page
// gives 1, a boolean colour gives yellow, a text x gives 0, and a missing width and height give 0.
// A negative page also reads as 1.
TEST(ReviewRead, WrongTypesGiveDefaults) {
  Document doc;
  {
    RawWriter w(doc);
    auto annotations = w.list(keys::kAnnotations);
    auto a = w.append_map(annotations);
    (void)w.txn().put(a, "id", 7);
    (void)w.txn().put(a, "page", "two");
    (void)w.txn().put(a, "kind", "highlight");
    (void)w.txn().put(a, "x", "left");
    (void)w.txn().put(a, "y", 3);
    (void)w.txn().put(a, "color", true);
    auto ink = w.append_map(annotations);
    (void)w.txn().put(ink, "kind", "ink");
    (void)w.txn().put(ink, "points", "1.5,2 junk 3,4,5 nan,1 +2,-1e1");
    (void)w.txn().put(ink, "page", -4);
    auto sigs = w.list(keys::kSignatures);
    auto s = w.append_map(sigs);
    (void)w.txn().put(s, "ink", "drawn");
    (void)w.txn().put(s, "w", std::numeric_limits<double>::quiet_NaN());  // a careless writer
    (void)w.txn().put_object(docstore::ObjId::root(), keys::kComments, docstore::ObjType::Map);
  }
  const auto annotations = read_annotations(doc);
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(annotations[0], (Annotation{"", 1, Swatch::Yellow, "", AnnoGeom::Highlight{0, 3, 0, 0}}));
  EXPECT_EQ(annotations[1].geom, AnnoGeom(AnnoGeom::Ink{{{1.5, 2}, {3, 4}, {2, -10}}}));
  EXPECT_EQ(annotations[1].page, 1u);
  const auto sigs = read_signatures(doc);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0], (Signature{"", 1, 0, 0, 180, 56, "", "", std::vector<Stroke>{{}}}));
  EXPECT_TRUE(read_comments(doc).empty());
}

// Coordinates are read with a shortcut for short plain decimals; it must give
// the very bits std::from_chars gives, and refuse what it refuses.
TEST(ReviewRead, PointNumbersReadExactlyAsFromChars) {
  // The reference strips one leading '+' because from_chars rejects it. It accepts only text that
  // is consumed whole and gives a finite value; "1e400" fails as out of range. Anything it refuses
  // must make parse_points return no point.
  auto reference = [](std::string_view t) -> std::optional<double> {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  std::vector<std::string> numbers = {"0", "-0", "-0.00", "1.", ".5", "1.5", "+2.25", "1e3", "0.1", "0.3",
                                      "123456789012345", "1234567890123456", "0.123456789012345",
                                      "0.1234567890123456", "999999999999999.9", "9007199254740993",
                                      "--1", "1..2", "", "-", "nan", "inf", "1e400", "0x10", "00012.500"};
  // The fixed seed makes every run test the same numbers: 1 to 12 integer digits, an optional
  // fraction of 1 to 8 digits, and a minus sign about one time in five.
  std::mt19937_64 rng(20261211);
  for (int i = 0; i < 20000; ++i) {
    std::string n = rng() % 5 == 0 ? "-" : "";
    const int int_digits = 1 + static_cast<int>(rng() % 12);
    for (int d = 0; d < int_digits; ++d) n += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 != 0) {
      n += '.';
      const int frac_digits = 1 + static_cast<int>(rng() % 8);
      for (int d = 0; d < frac_digits; ++d) n += static_cast<char>('0' + rng() % 10);
    }
    numbers.push_back(n);
  }
  for (const auto& n : numbers) {
    const auto expected = reference(n);
    // Appending ",7" supplies a y, so each number is tested as the x of a single point, and a
    // rejected x must leave no point at all.
    const auto got = parse_points(n + ",7");
    if (!expected) {
      EXPECT_TRUE(got.empty()) << n;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << n;
    // Comparing bit patterns makes -0 against 0, and any last-bit rounding difference, count as a
    // mismatch.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[0].x), std::bit_cast<std::uint64_t>(*expected)) << n;
  }
}

// "1, 2" gives nothing, so a pair may not contain whitespace, while any whitespace between pairs
// separates them. format_points keeps two decimals, so 1234.567 becomes 1234.57. In parse_strokes,
// ";;" yields an empty stroke between its neighbours.
TEST(ReviewRead, PointsParsing) {
  const std::vector<std::pair<std::string, std::vector<Point>>> cases = {
      {"1.5,2 junk 3,4,5", {{1.5, 2}, {3, 4}}},
      {"", {}},
      {"  \t1,1\n\n2,2  ", {{1, 1}, {2, 2}}},
      {"1, 2", {}},
      {",1 1, a,b inf,1", {}},
  };
  for (const auto& [text, points] : cases) EXPECT_EQ(parse_points(text), points) << text;
  EXPECT_EQ(format_points({{1, 2}, {-0.005, 1234.567}}), "1.00,2.00 -0.01,1234.57");
  EXPECT_EQ(parse_strokes("1,1;;2,2"), (std::vector<Stroke>{{{1, 1}}, {}, {{2, 2}}}));
}

// ---- markup from a file ----

A::ImportFileReview file_import(std::string marker, std::string origin = "file") {
  // Each record carries the given origin. The comment belongs to annotation "fa" on page 2 and has
  // one reply. The signature has no strokes.
  A::ImportFileReview a{std::move(marker), {}, {}, {}};
  a.annotations.push_back(
      A::RestoreAnnotation{"fa", 2, "source-2", AnnoGeom::Highlight{1, 2, 3, 4}, "pink", "Flo", origin});
  a.comments.push_back(A::RestoreComment{"fc", "fa", 2, "source-2", "Flo", "from the file", 7, true,
                                         {{"fr", "Gus", "agreed"}}, origin});
  a.signatures.push_back(
      A::RestoreSignature{"fs", 1, "source-1", 10, 20, 30, 40, "Flo", "2025-01-02", std::nullopt, origin});
  return a;
}

// Sums the three record lists of one review model read, so a result of 0 shows that an import
// added or restored nothing.
std::size_t record_count(const Document& doc) {
  const auto m = read_review_model(doc);
  return m.annotations.size() + m.comments.size() + m.signatures.size();
}

// The origin "flattened" is stored as text and read back as MarkupOrigin::Flattened. The marker is
// recorded, so repeating the same import adds nothing, and after the deletions it restores
// nothing, leaving 0. A new marker imports by id: the existing "fa" made here stays, while the
// missing comment and signature are added.
TEST(ReviewApply, ImportFileReviewRestoresEveryRecordWithItsOriginOnce) {
  Document doc;
  testing::seed(doc, 2);
  apply(doc, file_import("review:x", "flattened"));
  const auto m = read_review_model(doc);
  ASSERT_EQ(m.annotations.size(), 1u);
  ASSERT_EQ(m.comments.size(), 1u);
  ASSERT_EQ(m.signatures.size(), 1u);
  EXPECT_EQ(m.annotations[0],
            (Annotation{"fa", 2, Swatch::Pink, "Flo", AnnoGeom::Highlight{1, 2, 3, 4}, MarkupOrigin::Flattened}));
  EXPECT_EQ(m.comments[0], (Comment{"fc", "fa", 2, "Flo", "from the file", 7, true, {{"fr", "Gus", "agreed"}},
                                    MarkupOrigin::Flattened}));
  EXPECT_EQ(m.signatures[0].origin, MarkupOrigin::Flattened);
  EXPECT_EQ(read_string(doc, find_record(doc, keys::kAnnotations, "fa")->record, "origin"), "flattened");

  // The marker is kept: the same import again, or a deletion followed by it,
  // never brings a record back.
  apply(doc, file_import("review:x", "flattened"));
  EXPECT_EQ(record_count(doc), 3u);
  apply(doc, A::DeleteAnnotation{"fa"});  // takes its comment with it
  apply(doc, A::DeleteSignature{"fs"});
  apply(doc, file_import("review:x", "flattened"));
  EXPECT_EQ(record_count(doc), 0u);

  // Another marker imports what is not there by id, and leaves what is.
  apply(doc, A::AddAnnotation{"fa", 1, AnnoGeom::Note{1, 1}, "blue", "Me"});
  apply(doc, file_import("file:y"));
  const auto after = read_review_model(doc);
  ASSERT_EQ(after.annotations.size(), 1u);
  EXPECT_EQ(after.annotations[0].origin, MarkupOrigin::Here);
  EXPECT_EQ(after.comments.size(), 1u);
  EXPECT_EQ(after.signatures.size(), 1u);
}

// Each case breaks one limit: a blank marker, a marker one over kImportMarkerLimit, one record
// over kImportRecordLimit, or one reply over kImportReplyLimit. The whole import is then skipped,
// including the marker entry under keys::kFileImports.
TEST(ReviewApply, ImportFileReviewOverItsLimitsDoesNothing) {
  std::vector<std::pair<std::string, A::ImportFileReview>> cases;
  cases.emplace_back("blank marker", file_import("  "));
  cases.emplace_back("long marker", file_import(std::string(kImportMarkerLimit + 1, 'm')));
  auto many = file_import("file:many");
  many.signatures.resize(kImportRecordLimit + 1, many.signatures.front());
  cases.emplace_back("too many records", std::move(many));
  auto chatty = file_import("file:chatty");
  chatty.comments[0].replies.resize(kImportReplyLimit + 1, chatty.comments[0].replies.front());
  cases.emplace_back("too many replies", std::move(chatty));
  for (const auto& [name, action] : cases) {
    Document doc;
    apply(doc, action);
    EXPECT_EQ(record_count(doc), 0u) << name;
    EXPECT_FALSE(doc.get(docstore::ObjId::root(), keys::kFileImports)) << name;
  }
}

TEST(ReviewApply, TwoReplicasImportingAtOnceConvergeOnOneCopy) {
  // Random actor ids give the two replicas distinct identities, so their concurrent changes merge
  // rather than collide.
  Document mine(docstore::ActorId::random()), theirs(docstore::ActorId::random());
  apply(mine, highlight("here", 1));
  apply(theirs, highlight("here", 1));
  apply(mine, file_import("file:same"));
  apply(theirs, file_import("file:same"));
  // changes_since with empty heads sends every change from the start, so after both applies each
  // side holds both histories.
  ASSERT_TRUE(theirs.apply_changes(mine.changes_since({})));
  ASSERT_TRUE(mine.apply_changes(theirs.changes_since({})));
  for (const Document* doc : {&mine, &theirs}) {
    const auto m = read_review_model(*doc);
    // Markup made here keeps both copies, as ever; the file's appears once.
    ASSERT_EQ(m.annotations.size(), 3u);
    EXPECT_EQ(std::ranges::count(m.annotations, std::string("fa"), &Annotation::id), 1);
    EXPECT_EQ(std::ranges::count(m.annotations, std::string("here"), &Annotation::id), 2);
    EXPECT_EQ(m.comments.size(), 1u);
    EXPECT_EQ(m.signatures.size(), 1u);
  }
  // Both replicas must read the identical model, including record order.
  EXPECT_EQ(read_review_model(mine), read_review_model(theirs));

  // Deleting the one the readers show deletes the copy behind it too.
  apply(mine, A::DeleteAnnotation{"fa"});  // and its comment, in both copies
  apply(mine, A::DeleteSignature{"fs"});
  const auto left = read_review_model(mine);
  EXPECT_EQ(std::ranges::count(left.annotations, std::string("fa"), &Annotation::id), 0);
  EXPECT_TRUE(left.comments.empty());
  EXPECT_TRUE(left.signatures.empty());
  EXPECT_EQ(left.annotations.size(), 2u) << "both copies made here stay";
}

// Known origins "file" and "flattened" are kept. An unknown one such as "elsewhere" reads as Here
// and no origin field is stored for it. The raw state readers return the origin string, which is
// what undo uses to bring a record back.
TEST(ReviewApply, RestoreKeepsTheOriginAndUnknownOriginsReadAsMadeHere) {
  Document doc;
  apply(doc, A::RestoreAnnotation{"a", 1, std::nullopt, AnnoGeom::Note{1, 2}, "blue", "Ann", "file"});
  apply(doc, A::RestoreAnnotation{"b", 1, std::nullopt, AnnoGeom::Note{1, 2}, "blue", "Ann", "elsewhere"});
  apply(doc, A::RestoreComment{"c", std::nullopt, 1, std::nullopt, "Ann", "", 0, false, {}, "flattened"});
  const auto m = read_review_model(doc);
  EXPECT_EQ(m.annotations[0].origin, MarkupOrigin::File);
  EXPECT_EQ(m.annotations[1].origin, MarkupOrigin::Here);
  EXPECT_FALSE(read_string(doc, find_record(doc, keys::kAnnotations, "b")->record, "origin"));
  EXPECT_EQ(m.comments[0].origin, MarkupOrigin::Flattened);
  // What an undo reads back carries the origin, so bringing a record back keeps it.
  EXPECT_EQ(read_annotation_state(doc, "a")->record.origin, "file");
  EXPECT_EQ(read_comment_state(doc, "c")->origin, "flattened");
}

}  // namespace
}  // namespace pdf_actions
