// Random valid actions applied to random document trees (every root key may
// hold a wrong type, every record member may be of any type), then the review
// model and the page plan are read. Nothing may crash; reading never fails.
//
// The input is a byte program: the first part builds a tree, the rest picks
// actions whose ids come from a small pool, so actions hit existing records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/apply.h"
#include "actions/page_plan.h"
#include "actions/review_store.h"

namespace {

using namespace pdf_actions;
using A = PdfViewerAction;
using docstore::ObjId;
using docstore::ObjType;

class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  // The main loop stops on this, since reads past the end would otherwise keep producing the same
  // zero choices.
  bool empty() const { return i_ >= n_; }
  // Past the end every read yields 0, so a short input never fails to parse: each remaining choice
  // simply picks index 0.
  std::uint8_t next() { return i_ < n_ ? d_[i_++] : 0; }
  // Maps the next byte into [0, n) by modulo, so a byte of 23 with n = 7 gives 2; n = 0 returns 0
  // and consumes no byte, which keeps empty pools from dividing by zero.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

// The pool is kept small so that ids repeat and later actions find records made earlier; the blank
// and empty ids are edge cases for lookups.
const std::vector<std::string> kIds = {"a", "b", "c", "source-1", "source-2", "source-3", "page-x", "import-y", " ", ""};
// build_tree walks these keys in this order, consuming one choice per key before any member bytes.
const std::vector<std::string_view> kRootKeys = {keys::kAnnotations, keys::kComments, keys::kSignatures,
                                                 keys::kPagePlan, keys::kPagePlanTombstones, keys::kMeta,
                                                 keys::kFileImports};
// In a fixed order: the inputs pick members by index.
const std::vector<std::string_view> kMembers = {
    members::kId, members::kPage, members::kPageId, members::kKind, members::kColor, members::kX, members::kY,
    members::kW, members::kH, members::kPoints, members::kAnno, members::kCreated, members::kResolved,
    members::kReplies, members::kInk, members::kStrokes, members::kSourcePage, members::kContentHash,
    members::kContentKind, members::kContentPage, members::kPageWidthMilli, members::kPageHeightMilli,
    keys::kPagePlanSeeded, members::kOrigin};

// One of seven kinds: case 2 spans -8..247, case 3 spans 0..63.75 in quarter steps, case 5 is 64
// copies of one character, and the default is a suffix of the fixed text starting at offset 0..29.
docstore::Value scalar(Bytes& in) {
  switch (in.below(7)) {
    case 0: return docstore::Value(docstore::Null{});
    case 1: return docstore::Value(in.next() % 2 == 0);
    case 2: return docstore::Value(static_cast<std::int64_t>(in.next()) - 8);
    case 3: return docstore::Value(static_cast<double>(in.next()) / 4.0);
    case 4: return docstore::Value(kIds[in.below(kIds.size())]);
    case 5: return docstore::Value(std::string(64, "aF0z"[in.below(4)]));
    default: return docstore::Value(std::string("highlight ink note drawn typed 1,2 3,4;5,6").substr(in.below(30)));
  }
}

// Declared ahead because lists and maps nest inside each other recursively.
void fill_map(docstore::Transaction& txn, const ObjId& map, Bytes& in, int depth);

void fill_list(docstore::Transaction& txn, const ObjId& list, Bytes& in, int depth) {
  // A list gets 0..5 elements, each appended at the current length so that element order follows
  // the input; one in four is a scalar, the rest are nested maps one level deeper.
  const std::size_t n = in.below(6);
  for (std::size_t i = 0; i < n; ++i) {
    if (in.below(4) == 0) {
      (void)txn.insert(list, txn.document().length(list), scalar(in));
    } else if (auto m = txn.insert_object(list, txn.document().length(list), ObjType::Map)) {
      fill_map(txn, *m, in, depth + 1);
    }
  }
}

void fill_map(docstore::Transaction& txn, const ObjId& map, Bytes& in, int depth) {
  // A map gets 0..7 members whose keys are picked by index, so the same key may be put more than
  // once.
  const std::size_t n = in.below(8);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = kMembers[in.below(kMembers.size())];
    // At depth 3 or more the shape is forced to 0 without reading a byte, leaving only scalars;
    // this bounds nesting. Shape 4 adds a list (whose maps go one level deeper), 5 a map, and 0..3
    // a scalar.
    const std::size_t shape = depth < 3 ? in.below(6) : 0;
    if (shape == 4) {
      if (auto l = txn.put_object(map, key, ObjType::List)) fill_list(txn, *l, in, depth);
    } else if (shape == 5) {
      if (auto m = txn.put_object(map, key, ObjType::Map)) fill_map(txn, *m, in, depth + 1);
    } else {
      (void)txn.put(map, key, scalar(in));
    }
  }
}

// Each root key is left absent (0), set to a scalar of the wrong type (1), filled as a map (2) or
// filled as a list (3).
void build_tree(docstore::Document& doc, Bytes& in) {
  auto txn = doc.begin();
  for (std::string_view key : kRootKeys) {
    switch (in.below(4)) {
      case 0: break;
      case 1: (void)txn.put(ObjId::root(), key, scalar(in)); break;
      case 2:
        if (auto m = txn.put_object(ObjId::root(), key, ObjType::Map)) fill_map(txn, *m, in, 1);
        break;
      default:
        if (auto l = txn.put_object(ObjId::root(), key, ObjType::List)) fill_list(txn, *l, in, 1);
    }
  }
  // The whole tree lands as a single commit, so the first read sees it complete.
  txn.commit();
}

// Returns a reference into the static pool, which outlives every action built from it.
const std::string& id(Bytes& in) { return kIds[in.below(kIds.size())]; }
// The byte is read as signed, giving -128..127; for example 200 becomes -56.
double num(Bytes& in) { return static_cast<double>(static_cast<std::int8_t>(in.next())); }
// Absent one time in three.
std::optional<std::string> opt_id(Bytes& in) {
  if (in.below(3) == 0) return std::nullopt;
  return id(in);
}
std::optional<std::string> opt_origin(Bytes& in) {
  static const std::vector<std::string> kOrigins = {"file", "flattened", "Here", ""};
  if (in.below(2) == 0) return std::nullopt;
  return kOrigins[in.below(kOrigins.size())];
}
// The hash is 63 or 64 'a's, and the kind is "pdf" unless the byte is a multiple of 4. Braced
// initializers evaluate left to right, so the bytes are consumed in a fixed order.
std::optional<ImportedPage> opt_imported(Bytes& in) {
  if (in.below(2) == 0) return std::nullopt;
  return ImportedPage{std::string(64 - in.below(2), 'a'), in.below(4) ? "pdf" : "svg", in.below(3), 612000,
                      static_cast<std::uint32_t>(in.below(3) * 1000)};
}

PdfViewerAction random_action(Bytes& in) {
  // The page is drawn before the action kind and is shared by all pages of that action.
  const std::uint64_t page = in.below(5);
  // Cases 0..18 are single actions; the default covers the twentieth value.
  switch (in.below(20)) {
    case 0: return A::DuplicatePagePlan{id(in), id(in), page, opt_imported(in)};
    case 1: {
      std::vector<PagePlanEntry> pages;
      const std::size_t n = in.below(4);
      for (std::size_t i = 0; i < n; ++i) pages.push_back({id(in), page, opt_imported(in)});
      return A::ImportPages{opt_id(in), std::move(pages)};
    }
    case 2: return A::DeletePagePlan{id(in)};
    case 3: return A::MovePagePlan{id(in), opt_id(in)};
    case 4: {
      AnnoGeom geom;
      switch (in.below(3)) {
        case 0: geom = AnnoGeom::Highlight{num(in), num(in), num(in), num(in)}; break;
        case 1: geom = AnnoGeom::Ink{{{num(in), num(in)}, {num(in), num(in)}}}; break;
        default: geom = AnnoGeom::Note{num(in), num(in)};
      }
      return A::AddAnnotation{id(in), page, geom, "Purple", "x"};
    }
    case 5: return A::SetAnnotationColor{id(in), "green"};
    case 6: return A::SetAnnotationPosition{id(in), num(in), num(in)};
    case 7: return A::DeleteAnnotation{id(in)};
    // Only the sign of the drawn number matters here: it selects 1 or -1.
    case 8: return A::CreateNote{id(in), id(in), page, num(in), num(in), "blue", "y", num(in) > 0 ? 1 : -1, "b"};
    case 9: return A::SetCommentBody{id(in), "body"};
    case 10: return A::SetCommentResolved{id(in), in.below(2) == 0};
    case 11: return A::AddReply{id(in), id(in), "z", "reply"};
    case 12: return A::DeleteComment{id(in)};
    case 13: {
      std::optional<std::vector<Stroke>> strokes;
      // One stroke with a single point followed by an empty stroke.
      if (in.below(2)) strokes = std::vector<Stroke>{{{num(in), num(in)}}, {}};
      return A::AddSignature{id(in), page, num(in), num(in), num(in), num(in), "s", "2024-01-01", strokes};
    }
    case 14: return A::DeleteSignature{id(in)};
    case 15: {
      AnnoGeom geom = AnnoGeom::Note{num(in), num(in)};
      if (in.below(2)) geom = AnnoGeom::Ink{{{num(in), num(in)}}};
      return A::RestoreAnnotation{id(in), page, opt_id(in), geom, "pink", "x", opt_origin(in)};
    }
    case 16: {
      std::vector<viewer_action::RestoredReply> replies;
      const std::size_t n = in.below(4);
      for (std::size_t i = 0; i < n; ++i) replies.push_back({id(in), "r", "body"});
      return A::RestoreComment{id(in), opt_id(in), page, opt_id(in), "y", "b", num(in) > 0 ? 5 : -5, in.below(2) == 0,
                               std::move(replies), opt_origin(in)};
    }
    case 17: {
      std::optional<std::vector<Stroke>> strokes;
      if (in.below(2)) strokes = std::vector<Stroke>{{{num(in), num(in)}}};
      return A::RestoreSignature{id(in), page, opt_id(in), num(in), num(in), num(in), num(in), "s", "d", strokes,
                                 opt_origin(in)};
    }
    case 18: return A::RestorePagePlan{id(in), opt_id(in), page, opt_imported(in)};
    default: {
      // Half of the default values become DeleteReply and the other half a file import.
      if (in.below(2) == 0) return A::DeleteReply{id(in), id(in)};
      // An import of a few records from the pool, under a marker that repeats.
      A::ImportFileReview import{in.below(2) ? "file:x" : id(in), {}, {}, {}};
      const std::size_t n = in.below(4);
      // Each pass adds one annotation, one comment and one signature, so the three lists always
      // have the same length n.
      for (std::size_t i = 0; i < n; ++i) {
        import.annotations.push_back(
            A::RestoreAnnotation{id(in), page, opt_id(in), AnnoGeom::Note{num(in), num(in)}, "blue", "f", opt_origin(in)});
        import.comments.push_back(
            A::RestoreComment{id(in), opt_id(in), page, opt_id(in), "f", "b", 0, false, {}, opt_origin(in)});
        import.signatures.push_back(A::RestoreSignature{id(in), page, opt_id(in), num(in), num(in), num(in), num(in),
                                                        "s", "d", std::nullopt, opt_origin(in)});
      }
      return import;
    }
  }
}

}  // namespace

// The tree is read once before any action, so malformed trees are exercised even when no bytes
// remain for steps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  docstore::Document doc;
  build_tree(doc, in);
  (void)read_review_model(doc);
  // At most 64 steps, each running in its own transaction.
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    auto txn = doc.begin();
    // One step in eight seeds the page plan with an argument of 0..3 instead of applying an
    // action.
    if (in.below(8) == 0) {
      seed_page_plan(txn, in.below(4));
    } else {
      apply_action(txn, random_action(in));
    }
    // The model and page plan are read after every commit, so every intermediate state is read and
    // not only the last.
    txn.commit();
    (void)read_review_model(doc);
    (void)derive_page_plan(doc);
  }
  return 0;
}
