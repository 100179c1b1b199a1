// The resource tree and the resolver: what each resource offers, the windows,
// the actions invocations make, and which addresses resolve.
#include "actions/resource_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actions/action_json.h"
#include "velyn_actions/resource_json.h"

namespace pdf_actions {
namespace {

using velyn_actions::ActionArgs;
using velyn_actions::ContractFlag;
using velyn_actions::Resource;
using A = PdfViewerAction;
using Op = PdfOperation;

// Ids "id-1", "id-2", … in the order they are asked for.
IdSource counting_ids() {
  // The counter lives in a shared_ptr, so every copy of the returned IdSource draws from one
  // sequence. The counter is incremented before it is formatted, so the first id handed out is
  // "id-1".
  return [n = std::make_shared<int>(0)] { return "id-" + std::to_string(++*n); };
}

// Page i gets the id "source-i" at position i and has no import record. The current page is stored
// as given, so tests can pass 0 or a number past the page count and check how the tree clamps it.
ResourceContext document(std::uint64_t pages, std::uint64_t current) {
  ResourceContext c;
  c.document_key = "doc";
  c.display_name = "Report.pdf";
  for (std::uint64_t i = 1; i <= pages; ++i) c.pages.push_back({"source-" + std::to_string(i), i, std::nullopt});
  c.current_page = current;
  c.page_count = pages;
  c.author = "Ann";
  c.today = "2026-03-04";
  return c;
}

// Every tree built here must hold exactly one root, the document. Because the default argument is
// evaluated on each call, each call gets its own fresh counter unless the test passes one in.
Resource root_of(const ResourceContext& c, const IdSource& ids = counting_ids()) {
  auto tree = resource_tree(c, ids);
  EXPECT_EQ(tree.size(), 1u);
  return tree.at(0);
}

// Only direct children are scanned. The pointers point into r.children, so they stay valid only
// while r lives unchanged.
std::vector<const Resource*> children_of_kind(const Resource& r, std::string_view kind) {
  std::vector<const Resource*> out;
  for (const auto& child : r.children)
    if (child.kind == kind) out.push_back(&child);
  return out;
}

// Only the direct children are searched, by exact address, so a reply under a comment is not found
// from the root.
const Resource* find_child(const Resource& r, std::string_view address) {
  for (const auto& child : r.children)
    if (child.address == address) return &child;
  return nullptr;
}

std::vector<std::string> action_ids(const Resource& r) {
  std::vector<std::string> ids;
  for (const auto& a : r.actions) ids.push_back(a.id());
  return ids;
}

// What invoking the action with these arguments dispatches, decoded.
std::optional<A> invoked_change(const Resource& r, std::string_view id, const ActionArgs& args = {}) {
  const auto* offered = r.find_action(id);
  if (!offered) return std::nullopt;
  auto encoded = velyn_actions::invocation(*offered, args);
  // An invocation that dispatches an operation instead of a viewer action yields nullopt here. So
  // nullopt covers three cases alike: the action is not offered, the invocation is refused, or the
  // action is of the wrong kind.
  if (!encoded || encoded->kind != kViewerActionKind) return std::nullopt;
  auto action = decode_action(encoded->json);
  return action ? std::optional(*action) : std::nullopt;
}

// This mirrors invoked_change for the other kind: only invocations of kind kOperationKind are
// decoded, so a viewer action yields nullopt.
std::optional<Op> invoked_operation(const Resource& r, std::string_view id, const ActionArgs& args = {}) {
  const auto* offered = r.find_action(id);
  if (!offered) return std::nullopt;
  auto encoded = velyn_actions::invocation(*offered, args);
  if (!encoded || encoded->kind != kOperationKind) return std::nullopt;
  auto op = decode_operation(encoded->json);
  return op ? std::optional(*op) : std::nullopt;
}

// Puts a single argument under the key "text", which is the key every text-input action in these
// tests reads.
ActionArgs text(std::string_view value) { return ActionArgs().with_text("text", value); }

TEST(ResourceTree, DocumentRootActions) {
  ResourceContext context = document(3, 2);
  // Both flags are set, so the listing below includes undo and redo as available, placed last
  // after the document actions.
  context.can_undo = context.can_redo = true;
  const Resource root = root_of(context);
  EXPECT_EQ(root.address, "pdf.document:doc");
  EXPECT_EQ(root.kind, "pdf.document");
  EXPECT_EQ(root.label, "Report.pdf");
  // The ids are compared as an ordered vector, so the order of the root's actions is part of what
  // is tested, not only the set.
  EXPECT_EQ(action_ids(root),
            (std::vector<std::string>{"previous-page", "next-page", "zoom-in", "zoom-out", "fit-page", "fit-width",
                                      "toggle-sidebar", "toggle-pages", "find", "open", "save-as", "add-note",
                                      "add-typed-signature", "undo", "redo"}));
  const std::vector<std::pair<std::string, Op>> operations = {
      {"previous-page", Op::PreviousPage{}}, {"next-page", Op::NextPage{}},   {"zoom-in", Op::ZoomIn{}},
      {"zoom-out", Op::ZoomOut{}},           {"fit-page", Op::FitPage{}},     {"fit-width", Op::FitWidth{}},
      {"toggle-sidebar", Op::ToggleSidebar{}}, {"toggle-pages", Op::ToggleRail{}}, {"find", Op::OpenSearch{}},
      {"open", Op::Open{}},                  {"save-as", Op::SaveAs{}},      {"undo", Op::Undo{}},
      {"redo", Op::Redo{}}};
  // Each of these thirteen ids must dispatch its operation and carry a contract marked local-only.
  // add-note is checked after the loop: it has no contract and dispatches a viewer action instead.
  for (const auto& [id, op] : operations) {
    EXPECT_EQ(invoked_operation(root, id), op) << id;
    const auto& contract = root.find_action(id)->contract();
    ASSERT_TRUE(contract) << id;
    EXPECT_TRUE(contract->has(ContractFlag::LocalOnly)) << id;
    // Fitting twice is fitting once; every other operation acts again.
    EXPECT_EQ(contract->has(ContractFlag::Cumulative), id != "fit-page" && id != "fit-width") << id;
  }
  EXPECT_EQ(root.find_action("toggle-pages")->label(), "Toggle page thumbnails");
  EXPECT_EQ(root.find_action("save-as")->label(), "Save annotated PDF");
  EXPECT_FALSE(root.find_action("add-note")->contract());
  EXPECT_EQ(root.find_action("add-note")->action().kind, kViewerActionKind);
}

TEST(ResourceTree, UndoAndRedoAreUnavailableWithNothingToTake) {
  using U = std::optional<velyn_actions::Unavailability>;
  // All four combinations run. Each flag alone decides its own action's unavailability, with its
  // reason code and message, and the labels stay the same either way.
  for (const bool undo : {false, true}) {
    for (const bool redo : {false, true}) {
      ResourceContext context = document(3, 1);
      context.can_undo = undo;
      context.can_redo = redo;
      const Resource root = root_of(context);
      EXPECT_EQ(root.find_action("undo")->unavailability(), undo ? U() : U({"nothing_to_undo", "Nothing to undo"}));
      EXPECT_EQ(root.find_action("redo")->unavailability(), redo ? U() : U({"nothing_to_redo", "Nothing to redo"}));
      EXPECT_EQ(root.find_action("undo")->label(), "Undo");
      EXPECT_EQ(root.find_action("redo")->label(), "Redo");
    }
  }
}

TEST(ResourceTree, PreviousAndNextAreUnavailableAtTheEnds) {
  struct Case {
    std::uint64_t pages, current;
    bool previous, next;  // available
  };
  // In the case of three pages with current page 0, the current page counts as before the first
  // page: previous is unavailable and next is available.
  for (const auto& c : std::vector<Case>{{1, 1, false, false}, {3, 1, false, true}, {3, 2, true, true},
                                         {3, 3, true, false}, {3, 0, false, true}}) {
    const Resource root = root_of(document(c.pages, c.current));
    using U = std::optional<velyn_actions::Unavailability>;
    EXPECT_EQ(root.find_action("previous-page")->unavailability(),
              c.previous ? U() : U({"first_page", "Already at the first page"}))
        << c.pages << "/" << c.current;
    EXPECT_EQ(root.find_action("next-page")->unavailability(),
              c.next ? U() : U({"last_page", "Already at the last page"}))
        << c.pages << "/" << c.current;
  }
  // Invoking an unavailable action is refused with the Unavailable kind, and the error carries the
  // same reason code the action advertised.
  const auto refused = velyn_actions::invocation(*root_of(document(3, 1)).find_action("previous-page"), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, velyn_actions::InvocationErrorKind::Unavailable);
  EXPECT_EQ(refused.error().reason, "first_page");
}

TEST(ResourceTree, PagesAreAWindowFromTheCurrentPage) {
  struct Case {
    std::uint64_t pages, current, first, last;
  };
  // The window runs from the current page to at most 32 pages, ending no later than the last page:
  // current 10 of 100 gives 10..41, and current 90 gives 90..100. A current page of 9 out of 5
  // clamps to 5, and current 0 starts at 1.
  for (const auto& c : std::vector<Case>{{100, 90, 90, 100}, {100, 10, 10, 41}, {3, 1, 1, 3}, {5, 9, 5, 5}, {5, 0, 1, 5}}) {
    const Resource root = root_of(document(c.pages, c.current));
    const auto pages = children_of_kind(root, "pdf.page");
    // The ASSERT stops a failing case before front() and back() are called on a possibly empty
    // vector.
    ASSERT_EQ(pages.size(), c.last - c.first + 1) << c.pages << "/" << c.current;
    EXPECT_EQ(pages.front()->label, "Page " + std::to_string(c.first));
    EXPECT_EQ(pages.front()->address, "pdf.page:doc:source-" + std::to_string(c.first));
    EXPECT_EQ(pages.back()->label, "Page " + std::to_string(c.last));
  }
}

TEST(ResourceTree, PageActionsFollowItsPosition) {
  struct Case {
    std::uint64_t pages, position;
    std::vector<std::string> actions;
    std::optional<A> move_up, move_down;
  };
  // In each move, the second field names the entry that the page will follow, and nullopt means
  // the front. Position 2 moving up goes to the front. Position 5 moving up goes after source-3,
  // passing source-4. Position 1 moving down goes after source-2. A single page offers neither
  // move nor delete.
  const std::vector<Case> cases = {
      {1, 1, {"open", "duplicate"}, std::nullopt, std::nullopt},
      {5, 1, {"open", "duplicate", "delete", "move-down"}, std::nullopt, A::MovePagePlan{"source-1", "source-2"}},
      {5, 2, {"open", "duplicate", "delete", "move-up", "move-down"}, A::MovePagePlan{"source-2", std::nullopt},
       A::MovePagePlan{"source-2", "source-3"}},
      {5, 5, {"open", "duplicate", "delete", "move-up"}, A::MovePagePlan{"source-5", "source-3"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each page is resolved straight from its address instead of being found in the tree. The
    // position in the address decides which move actions exist.
    const auto page = resolve_resource(document(c.pages, 1), "pdf.page:doc:source-" + std::to_string(c.position));
    ASSERT_TRUE(page) << c.position;
    EXPECT_EQ(action_ids(*page), c.actions) << c.pages << "/" << c.position;
    // open dispatches an operation, not a viewer action, with the page's 1-based position.
    EXPECT_EQ(invoked_operation(*page, "open"), Op(Op::GoToPage{c.position}));
    EXPECT_EQ(invoked_change(*page, "move-up"), c.move_up) << c.position;
    EXPECT_EQ(invoked_change(*page, "move-down"), c.move_down) << c.position;
  }
  // source-4 sits in the middle of five pages, so it offers both delete and duplicate. The test
  // checks that only delete is destructive.
  const auto page = resolve_resource(document(5, 1), "pdf.page:doc:source-4");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->find_action("delete")->is_destructive());
  EXPECT_EQ(invoked_change(*page, "delete"), A(A::DeletePagePlan{"source-4"}));
  EXPECT_FALSE(page->find_action("duplicate")->is_destructive());
}

TEST(ResourceTree, DuplicateNamesTheEntryItCopies) {
  ResourceContext c = document(2, 1);
  // The second entry becomes an imported page at position 9. The duplicate must copy the entry's
  // id, position and import record unchanged.
  const ImportedPage imported{std::string(64, 'a'), "pdf", 3, 612000, 792000};
  c.pages[1] = {"import-x", 9, imported};
  // With counting_ids the first id drawn is "id-1", and duplicate prefixes it with "page-" to form
  // the new page's id "page-id-1".
  const auto page = resolve_resource(c, "pdf.page:doc:import-x", counting_ids());
  ASSERT_TRUE(page);
  EXPECT_EQ(invoked_change(*page, "duplicate"), A(A::DuplicatePagePlan{"import-x", "page-id-1", 9, imported}));
}

TEST(ResourceTree, ListsAreWindowsOf32) {
  ResourceContext c = document(1, 1);
  c.search_query = "x";
  // Each list gets forty entries against a window of 32, so every list below is cut. The single
  // page stays a single child.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    c.outline.push_back({"Chapter " + n, 1, 0});
    c.match_pages.push_back(1);
    c.review.annotations.push_back({"a-" + n, 1, Swatch::Yellow, "Ann", AnnoGeom::Highlight{1, 2, 3, 4}, });
    c.review.signatures.push_back({"s-" + n, 1, 0, 0, 1, 1, "Bo", "2026-01-01", std::nullopt});
    c.review.comments.push_back({"c-" + n, std::nullopt, 1, "Ann", "body", 100 + i, false, {}});
  }
  // Comments on an annotation count for their annotation, not for the window of loose comments.
  c.review.comments.push_back({"on-a-0", "a-0", 1, "Ann", "note", 1, false, {}});
  // The forty replies go to the first loose comment, to show that replies under a comment are also
  // cut to 32.
  for (int i = 0; i < 40; ++i) c.review.comments[0].replies.push_back({"r-" + std::to_string(i), "Bo", "ok"});

  const Resource root = root_of(c);
  const std::vector<std::pair<std::string, std::size_t>> counts = {
      {"pdf.page", 1}, {"pdf.outline-item", 32}, {"pdf.search", 1}, {"pdf.annotation", 32},
      {"pdf.comment", 32}, {"pdf.signature", 32}};
  for (const auto& [kind, n] : counts) EXPECT_EQ(children_of_kind(root, kind).size(), n) << kind;
  // The root holds 1 page, 32 outline items, 1 search, 32 annotations, 32 comments and 32
  // signatures, 130 in all. The comment on a-0 is not among them.
  EXPECT_EQ(root.children.size(), 1u + 32 + 1 + 32 + 32 + 32);
  EXPECT_EQ(children_of_kind(root, "pdf.search")[0]->children.size(), 32u);
  EXPECT_EQ(children_of_kind(root, "pdf.comment")[0]->children.size(), 32u);
  // a-0's one comment appears as its child and not among the root's comments, so it does not take
  // a place in that window of 32.
  const auto* first_annotation = children_of_kind(root, "pdf.annotation")[0];
  ASSERT_EQ(first_annotation->children.size(), 1u);
  EXPECT_EQ(first_annotation->children[0].address, "pdf.comment:on-a-0");
  // The children come in this order: pages, outline, search, annotations, comments, signatures.
  EXPECT_EQ(root.children[0].kind, "pdf.page");
  EXPECT_EQ(root.children[1].kind, "pdf.outline-item");
  // These indices follow from the counts: the page is at 0, outline items at 1..32, the search at
  // 33, annotations at 34..65 and comments from 66.
  EXPECT_EQ(root.children[33].kind, "pdf.search");
  EXPECT_EQ(root.children[34].kind, "pdf.annotation");
  EXPECT_EQ(root.children[66].kind, "pdf.comment");
  EXPECT_EQ(root.children.back().kind, "pdf.signature");
}

TEST(ResourceTree, NoSearchWithoutAQuery) {
  ResourceContext c = document(1, 1);
  // A query made only of white space counts as no query, so there is no search node even though a
  // match page is listed.
  c.search_query = " \t ";
  c.match_pages = {1};
  EXPECT_TRUE(children_of_kind(root_of(c), "pdf.search").empty());
}

TEST(ResourceTree, Labels) {
  ResourceContext c = document(3, 1);
  c.search_query = " plan ";
  c.match_pages = {1, 3};
  c.outline = {{"Intro", 2, 0}, {"Moved", 1, 0, 3}};
  c.review.annotations = {{"h", 2, Swatch::Green, "Ann", AnnoGeom::Highlight{1, 2, 3, 4}},
                          {"i", 1, Swatch::Green, "Ann", AnnoGeom::Ink{{{1, 1}}}},
                          {"n", 3, Swatch::Green, "Ann", AnnoGeom::Note{1, 1}}};
  const std::string sixty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  ASSERT_EQ(sixty.size(), 60u);
  // The first reply's body is only white space, so its label falls back to the author. The second
  // reply's runs of spaces and tabs collapse in its label.
  c.review.comments = {{"long", std::nullopt, 1, "Ann", sixty, 1, false, {{"r1", "Bo", " \n "}, {"r2", "Bo", "Fine  by\tme"}}},
                       {"blank", std::nullopt, 1, "Ann", "", 2, true, {}}};
  c.review.signatures = {{"s", 3, 0, 0, 1, 1, "Bo Lee", "2026-01-01", std::nullopt}};

  const Resource root = root_of(c);
  const auto* search = find_child(root, "pdf.search:doc");
  ASSERT_TRUE(search);
  // Each label is built this way: pages show their position, annotations their kind and page, and
  // comments the summary of their body, cut at 45 characters. A comment with an empty body shows
  // only "Comment". The search label wraps the untrimmed query in curly quotes.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"pdf.page:doc:source-2", "Page 2"},
      {"pdf.annotation:h", "Highlight · p.2"},
      {"pdf.annotation:i", "Ink · p.1"},
      {"pdf.annotation:n", "Note · p.3"},
      {"pdf.comment:long", "Comment — " + sixty.substr(0, 45) + "…"},
      {"pdf.comment:blank", "Comment"},
      {"pdf.signature:s", "Signature by Bo Lee · p.3"},
      {"pdf.search:doc", "Find results for “ plan ”"},
  };
  for (const auto& [address, label] : labels) {
    const auto* r = find_child(root, address);
    ASSERT_TRUE(r) << address;
    EXPECT_EQ(r->label, label);
  }
  // The first entry's open action reaches page 2, which matches the page its entry names.
  const auto* outline = children_of_kind(root, "pdf.outline-item").at(0);
  EXPECT_EQ(outline->label, "Intro");
  EXPECT_EQ(outline->actions.at(0).label(), "Go to page 2");
  EXPECT_EQ(invoked_operation(*outline, "open"), Op(Op::GoToPage{2}));
  // An entry whose page the plan moved leads to where the page shows now.
  const auto* moved = children_of_kind(root, "pdf.outline-item").at(1);
  EXPECT_EQ(moved->actions.at(0).label(), "Go to page 3");
  EXPECT_EQ(invoked_operation(*moved, "open"), Op(Op::GoToPage{3}));

  // Index 1 is the second match, on page 3. The label counts matches from 1, while the operation
  // keeps the 0-based index together with the page and the two options.
  const auto& match = search->children.at(1);
  EXPECT_EQ(match.label, "Match 2 · page 3");
  EXPECT_EQ(match.actions.at(0).label(), "Go to match");
  // The query as typed, untrimmed.
  EXPECT_EQ(invoked_operation(match, "open"), Op(Op::GoToSearchResult{" plan ", false, false, 1, 3}));

  const auto* comment = find_child(root, "pdf.comment:long");
  ASSERT_EQ(comment->children.size(), 2u);
  EXPECT_EQ(comment->children[0].label, "Reply — Bo");  // a blank body shows the author
  EXPECT_EQ(comment->children[1].label, "Reply — Fine by me");
  EXPECT_EQ(comment->children[0].address, "pdf.reply:long:r1");
  // A reply has no page of its own, so opening it goes to its comment's page.
  EXPECT_EQ(invoked_operation(comment->children[0], "open"), Op(Op::GoToPage{1}));
  // Both the label and the value sent come from the comment's resolved flag. An open comment
  // offers "Resolve" and sets true; a resolved one offers "Reopen" and sets false.
  EXPECT_EQ(comment->find_action("toggle-resolved")->label(), "Resolve");
  EXPECT_EQ(invoked_change(*comment, "toggle-resolved"), A(A::SetCommentResolved{"long", true}));
  const auto* blank = find_child(root, "pdf.comment:blank");
  EXPECT_EQ(blank->find_action("toggle-resolved")->label(), "Reopen");
  EXPECT_EQ(invoked_change(*blank, "toggle-resolved"), A(A::SetCommentResolved{"blank", false}));
  // A loose comment offers five actions in this order. A signature lists delete before open,
  // unlike the other resources.
  EXPECT_EQ(action_ids(*blank), (std::vector<std::string>{"open", "edit", "reply", "toggle-resolved", "delete"}));
  EXPECT_EQ(action_ids(*find_child(root, "pdf.signature:s")), (std::vector<std::string>{"delete", "open"}));
  EXPECT_EQ(action_ids(*find_child(root, "pdf.annotation:h")),
            (std::vector<std::string>{"open", "change-color", "delete"}));
}

TEST(ResourceTree, ChangeColourTakesExactColourNames) {
  ResourceContext c = document(1, 1);
  c.review.annotations = {{"h", 1, Swatch::Pink, "Ann", AnnoGeom::Highlight{1, 2, 3, 4}}};
  const auto annotation = resolve_resource(c, "pdf.annotation:h");
  ASSERT_TRUE(annotation);
  const auto& offered = *annotation->find_action("change-color");
  // The input's placeholder lists the only names accepted.
  EXPECT_EQ(offered.text_input(), (velyn_actions::TextInput{"Colour", "yellow, green, pink, blue, purple"}));
  // Names are matched exactly after trimming. "Green", "orange" and empty text all fall back to
  // yellow instead of refusing the invocation, while the other four names pass through as typed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Green", "yellow"}, {"green", "green"}, {" purple\n", "purple"}, {"blue", "blue"},
      {"pink", "pink"},    {"orange", "yellow"}, {"", "yellow"}};
  for (const auto& [typed, colour] : cases) {
    EXPECT_EQ(invoked_change(*annotation, "change-color", text(typed)), A(A::SetAnnotationColor{"h", colour})) << typed;
  }
  // delete needs no argument and dispatches a viewer action naming only the annotation.
  EXPECT_EQ(invoked_change(*annotation, "delete"), A(A::DeleteAnnotation{"h"}));
}

TEST(ResourceTree, CommentInputs) {
  ResourceContext c = document(4, 1);
  c.review.comments = {{"c", std::nullopt, 4, "Bo", "Old", 1, false, {}}};
  const auto comment = resolve_resource(c, "pdf.comment:c", counting_ids());
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->find_action("edit")->text_input(), (velyn_actions::TextInput{"Comment", "edit the comment…"}));
  EXPECT_EQ(comment->find_action("reply")->text_input(), (velyn_actions::TextInput{"Reply", "your reply…"}));
  // The edited body is sent untrimmed, unlike the colour, signer and path inputs, which are
  // trimmed.
  EXPECT_EQ(invoked_change(*comment, "edit", text(" New ")), A(A::SetCommentBody{"c", " New "}));
  // id-1 went into the reply the action carries for display; invoking makes a new one.
  EXPECT_EQ(invoked_change(*comment, "reply", text("Agreed")), A(A::AddReply{"c", "id-2", "Ann", "Agreed"}));
  EXPECT_EQ(invoked_change(*comment, "delete"), A(A::DeleteComment{"c"}));
  EXPECT_EQ(invoked_operation(*comment, "open"), Op(Op::GoToPage{4}));
  // A text input needs its text.
  const auto missing = velyn_actions::invocation(*comment->find_action("edit"), {});
  // Leaving out the required text is refused as BadInput instead of producing an empty body.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, velyn_actions::InvocationErrorKind::BadInput);
  // Text that is not UTF-8 cannot make an action.
  const auto invalid = velyn_actions::invocation(*comment->find_action("edit"), text("\xff"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, velyn_actions::InvocationErrorKind::BadInput);
}

TEST(ResourceTree, AddNoteAndTypedSignature) {
  // The document has five pages with the current page at 3, and note_counter is 104, which makes
  // the created number expected below 105.
  ResourceContext c = document(5, 3);
  c.note_counter = 104;
  const Resource root = root_of(c, counting_ids());
  EXPECT_EQ(root.find_action("add-note")->text_input(), (velyn_actions::TextInput{"Note", "your note…"}));
  EXPECT_EQ(root.find_action("add-typed-signature")->text_input(),
            (velyn_actions::TextInput{"Signer", "signer name (leave blank to use the current author)…"}));

  // The note lands on the current page at 64, 64 in yellow, written by the context's author, with
  // created set to one more than note_counter.
  const auto note = invoked_change(root, "add-note", text("Check this"));
  ASSERT_TRUE(note);
  auto made = std::get<A::CreateNote>(note->value);
  // Both ids come from the IdSource and must differ. They are cleared before comparing so the rest
  // of the action can be compared whole.
  EXPECT_TRUE(made.anno_id.starts_with("id-") && made.comment_id.starts_with("id-"));
  EXPECT_NE(made.anno_id, made.comment_id);
  made.anno_id.clear();
  made.comment_id.clear();
  EXPECT_EQ(made, (A::CreateNote{"", "", 3, 64, 64, "yellow", "Ann", 105, "Check this"}));
  // Fresh ids on every invocation; the number is the snapshot's, since building the action advances nothing.
  const auto again = std::get<A::CreateNote>(invoked_change(root, "add-note", text(""))->value);
  EXPECT_NE(again.anno_id, std::get<A::CreateNote>(note->value).anno_id);
  EXPECT_EQ(again.created, 105);

  // The typed signer is trimmed. Text that is blank or only white space falls back to the
  // context's author. Each signature lands on the current page at the fixed rectangle 330, 654,
  // 218, 74, dated with context.today.
  const std::vector<std::pair<std::string, std::string>> signers = {{"  Bo Lee ", "Bo Lee"}, {"", "Ann"}, {" \t", "Ann"}};
  for (const auto& [typed, signer] : signers) {
    const auto action = invoked_change(root, "add-typed-signature", text(typed));
    ASSERT_TRUE(action) << typed;
    auto sig = std::get<A::AddSignature>(action->value);
    EXPECT_TRUE(sig.id.starts_with("id-"));
    sig.id.clear();
    EXPECT_EQ(sig, (A::AddSignature{"", 3, 330, 654, 218, 74, signer, "2026-03-04", std::nullopt})) << typed;
  }
}

TEST(ResourceTree, OpenAndSaveAsTakeAnOptionalPath) {
  const Resource root = root_of(document(1, 1));
  // Both actions offer the same optional path parameter, with the same name, description and
  // placeholder.
  for (const std::string id : {"open", "save-as"}) {
    const auto& offered = *root.find_action(id);
    EXPECT_EQ(offered.path_parameter(),
              (velyn_actions::PathParameter{"path", "Filesystem path; omit to use the system picker",
                                            "optional absolute path"}));
    const auto op = [&](std::optional<std::string> path) {
      return id == "open" ? Op(Op::Open{std::move(path)}) : Op(Op::SaveAs{std::move(path)});
    };
    // The path is trimmed. A blank or absent path becomes nullopt, which the parameter's
    // description ties to the system picker. A path that is not valid UTF-8 is refused as
    // BadInput.
    EXPECT_EQ(invoked_operation(root, id, ActionArgs().with_text("path", "  /tmp/a b.pdf \n")), op("/tmp/a b.pdf"));
    EXPECT_EQ(invoked_operation(root, id, ActionArgs().with_text("path", "   ")), op(std::nullopt));
    EXPECT_EQ(invoked_operation(root, id, ActionArgs()), op(std::nullopt));
    EXPECT_EQ(velyn_actions::invocation(offered, ActionArgs().with_text("path", "/tmp/\xff")).error().kind,
              velyn_actions::InvocationErrorKind::BadInput);
  }
}

// Every resource the tree holds resolves to itself (an annotation without
// its comments), beyond the windows too.
TEST(ResolveResource, EveryAddressOfTheTreeResolvesToItsResource) {
  ResourceContext c = document(3, 1);
  c.search_query = "plan";
  // Two matches share page 1, so their addresses differ only by index. The first two outline
  // entries are twins, so they differ only by ordinal.
  c.match_pages = {1, 1, 3};
  c.outline = {{"Intro", 1, 0}, {"Intro", 1, 0}, {"Next", 2, 1}};
  c.review.annotations = {{"n", 2, Swatch::Blue, "Ann", AnnoGeom::Note{5, 5}}};
  c.review.comments = {{"on-n", "n", 2, "Ann", "About this", 1, false, {{"r", "Bo", "Yes"}}},
                       {"loose", std::nullopt, 3, "Bo", "Loose", 2, true, {}}};
  c.review.signatures = {{"s", 1, 0, 0, 1, 1, "Bo", "2026-01-01", std::nullopt}};
  // Every id drawn is the same string, so actions that draw ids come out equal in the tree and in
  // the resolver, and their JSON can be compared directly.
  const IdSource fixed = [] { return std::string("fixed"); };

  std::set<std::string> addresses;
  const std::function<void(const Resource&)> check = [&](const Resource& r) {
    // Inserting into the set fails on a repeated address. This shows that twin outline entries and
    // matches on the same page still get distinct addresses.
    EXPECT_TRUE(addresses.insert(r.address).second) << "twice: " << r.address;
    auto resolved = resolve_resource(c, r.address, fixed);
    ASSERT_TRUE(resolved) << r.address;
    Resource expected = r;
    // The resolver returns an annotation without its comment children, so they are removed from
    // the expected copy. Comments keep their replies.
    if (r.kind == kAnnotationKind) expected.children.clear();
    EXPECT_EQ(velyn_actions::to_json(*resolved), velyn_actions::to_json(expected)) << r.address;
    for (const auto& child : r.children) check(child);
  };
  check(resource_tree(c, fixed).at(0));
  // document, 3 pages, 3 outline entries (two of them twins), search, 3 matches, annotation, 2 comments,
  // reply, signature
  EXPECT_EQ(addresses.size(), 1u + 3 + 3 + 1 + 3 + 1 + 2 + 1 + 1);
}

TEST(ResolveResource, WhatResolvesAndWhatDoesNot) {
  // With 100 pages and the current page at 90, pages 1..89 lie outside the window. The forty
  // outline entries overflow the window of 32.
  ResourceContext c = document(100, 90);
  c.search_query = "plan";
  c.match_pages = {4, 7};
  for (int i = 0; i < 40; ++i) c.outline.push_back({"Chapter " + std::to_string(i), 1, 0});
  c.review.annotations = {{"n", 2, Swatch::Blue, "Ann", AnnoGeom::Note{5, 5}}};
  c.review.comments = {{"on-n", "n", 2, "Ann", "About this", 1, false, {{"r", "Bo", "Yes"}}}};
  c.review.signatures = {{"s", 1, 0, 0, 1, 1, "Bo", "2026-01-01", std::nullopt}};
  // The key for "plan" with both options off. Match addresses below embed it, so they resolve only
  // while the context's query and options hash to the same key.
  const std::string key = search_key("plan", {});
  const std::string late_outline = outline_address("doc", outline_key("Chapter 35", 1, 0, 0));

  // A search-result address resolves only if every part holds: the document matches, the key
  // matches, there are exactly two plain decimal numbers with no sign, and the index names a match
  // on the given page.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      // address, the label it resolves to (none: does not resolve)
      {"pdf.document:doc", "Report.pdf"},
      {"pdf.document:other", std::nullopt},
      {"pdf.document:do", std::nullopt},
      {"pdf.page:doc:source-3", "Page 3"},  // outside the window of pages 90 to 100
      {"pdf.page:doc:source-101", std::nullopt},
      {"pdf.page:other:source-3", std::nullopt},
      {"pdf.page:doc", std::nullopt},
      {"pdf.annotation:n", "Note · p.2"},
      {"pdf.annotation:gone", std::nullopt},
      {"pdf.comment:on-n", "Comment — About this"},
      {"pdf.comment:gone", std::nullopt},
      {"pdf.reply:on-n:r", "Reply — Yes"},
      {"pdf.reply:on-n:gone", std::nullopt},
      {"pdf.reply:on-n", std::nullopt},
      {"pdf.reply:gone:r", std::nullopt},
      {"pdf.signature:s", "Signature by Bo · p.1"},
      {"pdf.signature:", std::nullopt},
      {late_outline, "Chapter 35"},  // outside the window of 32 entries
      {"pdf.outline:doc:0000000000000000", std::nullopt},
      {"pdf.search:doc", "Find results for “plan”"},
      {"pdf.search-result:doc:" + key + ":1:7", "Match 2 · page 7"},
      {"pdf.search-result:doc:" + key + ":2:7", std::nullopt},  // index past the end
      {"pdf.search-result:doc:" + key + ":1:4", std::nullopt},  // another page
      {"pdf.search-result:doc:" + search_key("plan", {.whole_word = true}) + ":1:7", std::nullopt},
      {"pdf.search-result:doc:" + search_key("plans", {}) + ":1:7", std::nullopt},
      {"pdf.search-result:other:" + key + ":1:7", std::nullopt},
      {"pdf.search-result:doc:" + key + ":1", std::nullopt},
      {"pdf.search-result:doc:" + key + ":1:7:0", std::nullopt},
      {"pdf.search-result:doc:" + key + ":one:7", std::nullopt},
      {"pdf.search-result:doc:" + key + ":+1:7", std::nullopt},
      {"pdf.search-result:doc:" + key + ":-1:7", std::nullopt},
      {"pdf.search-result:doc:" + key + "::7", std::nullopt},
      {"pdf.search-result:doc:" + key + ":1:99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"pdf.unknown:doc", std::nullopt},
  };
  // An expected nullopt means the address must fail to resolve. Otherwise the label of the
  // resolved resource must match.
  for (const auto& [address, label] : cases) {
    const auto resolved = resolve_resource(c, address);
    EXPECT_EQ(resolved ? std::optional(resolved->label) : std::nullopt, label) << address;
  }
  // When resolved on its own, an annotation comes without children, while its comment keeps its
  // one reply.
  EXPECT_TRUE(resolve_resource(c, "pdf.annotation:n")->children.empty());
  EXPECT_EQ(resolve_resource(c, "pdf.comment:on-n")->children.size(), 1u);
  // A stale search: the same address once the query changed.
  c.search_query = "plans";
  // The key is recomputed from the current query, so once the query changes, addresses built from
  // the old key stop resolving.
  EXPECT_FALSE(resolve_resource(c, "pdf.search-result:doc:" + key + ":1:7"));
}

}  // namespace
}  // namespace pdf_actions
