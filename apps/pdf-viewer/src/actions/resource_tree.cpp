/*
 * Turns a ResourceContext snapshot into resources carrying encoded actions: root assembles the
 * document with windowed lists of pages, outline entries, the search, annotations with their
 * comments, loose comments and signatures, and resolve_resource parses an address back to the one
 * resource it names. Both go through the same Builder methods, so a resource resolved alone has
 * the same address, label and actions as in the tree. Each action is encoded when its resource is
 * built and is dropped if encoding fails; actions that take text keep a derivation that encodes
 * again from the caller's text, capturing copies of what it needs.
 */
#include "actions/resource_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "actions/action_json.h"

namespace pdf_actions {

namespace {

using velyn_actions::ActionSpec;
using velyn_actions::ContractFlag;
using velyn_actions::OperationContract;
using velyn_actions::Resource;
namespace resource = velyn_actions::resource;
using A = PdfViewerAction;
using Op = PdfOperation;

// Fit page and fit width land in the same view however often they run.
const OperationContract kSettlingContract = OperationContract().without(ContractFlag::Cumulative);

Resource make_resource(std::string address, std::string_view kind, std::string label) {
  return Resource{std::move(address), std::string(kind), std::move(label), {}, {}};
}

// Operations always encode, but for text that is not UTF-8 (a query, a
// path); such an action is left out like a viewer action that fails.
// Returns the action added, if it was.
ActionSpec* add_operation(Resource& r, std::string id, std::string label, const PdfOperation& op,
                          OperationContract contract = OperationContract()) {
  // The pointer is taken from the back right after adding, and callers use it at once, before
  // anything else is added to r.
  auto encoded = encode_operation(op);
  if (!encoded) return nullptr;
  r.with_action(ActionSpec(std::move(id), std::move(label), *std::move(encoded)).with_contract(contract));
  return &r.actions.back();
}

enum class Mark { Plain, Destructive };

void add_change(Resource& r, std::string id, std::string label, const PdfViewerAction& action,
                Mark mark = Mark::Plain) {
  auto encoded = encode_action(action);
  // A failed encoding leaves the resource without this action and reports nothing.
  if (!encoded) return;
  ActionSpec offered(std::move(id), std::move(label), *std::move(encoded));
  if (mark == Mark::Destructive) offered.destructive();
  r.with_action(std::move(offered));
}

// A change made from the invocation's text. The action carries what the
// derivation makes of empty text.
template <class Make>
void add_text_change(Resource& r, std::string id, std::string label, velyn_actions::TextInput input, Make make) {
  auto derive = resource::derive_input([make = std::move(make)](std::string_view text) {
    return encode_action(make(text));
  });
  // When empty text cannot be encoded the whole action is left out, whatever other text would
  // give.
  auto shown = derive("");
  if (!shown) return;
  r.with_action(ActionSpec(std::move(id), std::move(label), *std::move(shown))
                    .with_text_input(std::move(input), std::move(derive)));
}

// Open and save-as: a trimmed path, none (the picker) when empty.
template <class Operation>
void add_path_operation(Resource& r, std::string id, std::string label) {
  auto derive = resource::enforce_operation_type(
      std::string(kOperationKind), resource::derive_input([](std::string_view text) {
        // Text of white space alone counts as empty and so opens the picker; " a.pdf " becomes
        // "a.pdf".
        const std::string_view path = trim_spaces(text);
        return encode_operation(Operation{path.empty() ? std::nullopt : std::optional<std::string>(path)});
      }));
  auto shown = derive("");
  if (!shown) return;
  r.with_action(ActionSpec(std::move(id), std::move(label), *std::move(shown))
                    .with_path_parameter({"path", "Filesystem path; omit to use the system picker", "optional absolute path"},
                                         std::move(derive))
                    .with_contract(OperationContract()));
}

std::string_view geometry_label(const AnnoGeom& geom) {
  // Any geometry that is neither a highlight nor ink is labelled a note.
  if (std::holds_alternative<AnnoGeom::Highlight>(geom.value)) return "Highlight";
  if (std::holds_alternative<AnnoGeom::Ink>(geom.value)) return "Ink";
  return "Note";
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  // Empty text, a sign, trailing characters or a value past 64 bits all give none; from_chars
  // reports the overflow as an error.
  if (text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Builds every kind of resource from one context. Actions that make ids
// when invoked keep their own copy of the id source and of the values they
// need: a resource outlives the context it was built from.
class Builder {
 public:
  Builder(const ResourceContext& context, const IdSource& new_id) : c_(context), new_id_(new_id) {}

  Resource root() const {
    Resource root = make_resource(document_address(c_.document_key), kDocumentKind, c_.display_name);
    add_navigation(root);
    const std::uint64_t count = c_.page_count;
    // The window starts at the current page, clamped to the last page, and to 0 for an empty
    // document or a current page of 0: current page 10 of 100 shows pages 10 to 41, while current
    // page 150 of 100 shows only page 100.
    const std::uint64_t first = std::min(count > 0 ? count - 1 : 0, c_.current_page > 0 ? c_.current_page - 1 : 0);
    for (std::uint64_t i = first; i < count && i < first + kResourceWindow; ++i) {
      // The loop runs to page_count, but page() gives none past the displayed sequence, so a
      // shorter sequence just yields fewer children.
      if (auto p = page(i + 1)) root.with_child(*std::move(p));
    }
    // Keys are counted over the whole outline, not only the window, so they match the ones
    // resolve_resource computes.
    const auto keys = outline_keys(c_.outline);
    for (std::size_t i = 0; i < c_.outline.size() && i < kResourceWindow; ++i) {
      root.with_child(outline_entry(c_.outline[i], keys[i]));
    }
    // The search appears only for a query with something besides white space, the same test
    // resolve_resource uses for its address.
    if (!trim_spaces(c_.search_query).empty()) root.with_child(search());
    add_creation(root);
    for (std::size_t i = 0; i < c_.review.annotations.size() && i < kResourceWindow; ++i) {
      const auto& a = c_.review.annotations[i];
      Resource r = annotation(a);
      // Every comment on a shown annotation is attached, without the window that limits loose
      // comments.
      for (const auto& comment_record : c_.review.comments) {
        if (comment_record.anno == a.id) r.with_child(comment(comment_record));
      }
      root.with_child(std::move(r));
    }
    std::size_t loose = 0;
    for (const auto& comment_record : c_.review.comments) {
      // Annotated comments are skipped here even when their annotation lies beyond the window;
      // once the window of loose comments is full the rest are passed over, and all of them are
      // still found by resolve_resource.
      if (comment_record.anno || loose == kResourceWindow) continue;
      root.with_child(comment(comment_record));
      ++loose;
    }
    for (std::size_t i = 0; i < c_.review.signatures.size() && i < kResourceWindow; ++i) {
      root.with_child(signature(c_.review.signatures[i]));
    }
    return root;
  }

  // The page at `position` (from 1), if the sequence has an entry there.
  std::optional<Resource> page(std::uint64_t position) const {
    if (position == 0 || position > c_.pages.size()) return std::nullopt;
    const PagePlanEntry& entry = c_.pages[position - 1];
    // The address uses the entry's id, so it survives moves, while the label and the go-to target
    // use the current position.
    Resource r = make_resource(page_address(c_.document_key, entry.id), kPageKind, fmt::format("Page {}", position));
    add_operation(r, "open", "Go to page", Op::GoToPage{position});
    // The copy names the entry's source and imported page: the plan copies
    // an entry only when they still match.
    add_change(r, "duplicate", "Duplicate page",
               A::DuplicatePagePlan{entry.id, std::string(kDuplicateEntryPrefix) + new_id_(), entry.source_page,
                                    entry.imported});
    // Deleting is offered only while more than one page is counted.
    if (c_.page_count > 1) add_change(r, "delete", "Delete page", A::DeletePagePlan{entry.id}, Mark::Destructive);
    if (position > 1) {
      std::optional<std::string> after;  // none: the front
      // Moving up places the entry after the one two places before it: from position 4 it goes
      // after position 2 and lands third; from position 2 there is none, so it goes to the front.
      if (position > 2) after = c_.pages[position - 3].id;
      add_change(r, "move-up", "Move page up", A::MovePagePlan{entry.id, std::move(after)});
    }
    // Both bounds are checked because the entry it goes after is read from the sequence: from
    // position 3 the page goes after the entry at position 4.
    if (position < c_.page_count && position < c_.pages.size()) {
      add_change(r, "move-down", "Move page down", A::MovePagePlan{entry.id, c_.pages[position].id});
    }
    return r;
  }

  Resource outline_entry(const OutlineItem& item, std::string_view key) const {
    Resource r = make_resource(outline_address(c_.document_key, key), kOutlineKind, item.title);
    // The label and the target both use the moved position when there is one.
    const std::uint64_t page = item.shown_at ? item.shown_at : item.page;
    add_operation(r, "open", fmt::format("Go to page {}", page), Op::GoToPage{page});
    return r;
  }

  Resource search() const {
    Resource r = make_resource(search_address(c_.document_key), kSearchKind,
                               fmt::format("Find results for “{}”", c_.search_query));
    for (std::size_t i = 0; i < c_.match_pages.size() && i < kResourceWindow; ++i) r.with_child(match(i));
    return r;
  }

  Resource match(std::size_t index) const {
    const std::uint64_t page = c_.match_pages[index];
    // The address carries the search key, index and page, and resolve_resource checks each of them
    // against the context before it rebuilds this match.
    Resource r = make_resource(
        search_result_address(c_.document_key, search_key(c_.search_query, c_.search_flags), index, page),
        kSearchResultKind, fmt::format("Match {} · page {}", index + 1, page));
    // The operation carries the query and options themselves, not the key, with the index counted
    // from 0 while the label counts from 1.
    add_operation(r, "open", "Go to match",
                  Op::GoToSearchResult{c_.search_query, c_.search_flags.whole_word, c_.search_flags.case_sensitive,
                                       index, page});
    return r;
  }

  Resource annotation(const Annotation& a) const {
    Resource r = make_resource(annotation_address(a.id), kAnnotationKind,
                               fmt::format("{} · p.{}", geometry_label(a.geom), a.page));
    add_operation(r, "open", "Go to annotation", Op::GoToPage{a.page});
    add_text_change(r, "change-color", "Change colour", {"Colour", "yellow, green, pink, blue, purple"},
                    [id = a.id](std::string_view text) {
                      // The colour text is trimmed, goes through parse_swatch and comes back
                      // through swatch_name, so the action carries a name that swatch_name
                      // produces.
                      return A::SetAnnotationColor{id, std::string(swatch_name(parse_swatch(trim_spaces(text))))};
                    });
    add_change(r, "delete", "Delete annotation", A::DeleteAnnotation{a.id});
    return r;
  }

  Resource comment(const Comment& c) const {
    const std::string summary = body_summary(c.body);
    // A blank body gives the bare label "Comment".
    Resource r = make_resource(comment_address(c.id), kCommentKind,
                               summary.empty() ? std::string("Comment") : fmt::format("Comment — {}", summary));
    add_operation(r, "open", "Go to comment", Op::GoToPage{c.page});
    // Editing sets the body to the text exactly as given, untrimmed.
    add_text_change(r, "edit", "Edit comment", {"Comment", "edit the comment…"},
                    [id = c.id](std::string_view text) { return A::SetCommentBody{id, std::string(text)}; });
    add_text_change(r, "reply", "Reply", {"Reply", "your reply…"},
                    [id = c.id, author = c_.author, new_id = new_id_](std::string_view text) {
                      // The reply's id is drawn at invocation, so each invocation makes a new
                      // reply; the author is the one captured at build time.
                      return A::AddReply{id, new_id(), author, std::string(text)};
                    });
    // The action sets the opposite of the state at build time, so invoking the same action twice
    // sets the same value rather than toggling back.
    add_change(r, "toggle-resolved", c.resolved ? "Reopen" : "Resolve", A::SetCommentResolved{c.id, !c.resolved});
    add_change(r, "delete", "Delete comment", A::DeleteComment{c.id});
    // Replies are windowed per comment, and the rest still resolve by address.
    for (std::size_t i = 0; i < c.replies.size() && i < kResourceWindow; ++i) r.with_child(reply(c, c.replies[i]));
    return r;
  }

  Resource reply(const Comment& c, const Reply& reply_record) const {
    const std::string summary = body_summary(reply_record.body);
    Resource r = make_resource(reply_address(c.id, reply_record.id), kReplyKind,
                               fmt::format("Reply — {}", summary.empty() ? reply_record.author : summary));
    // A reply opens its comment's page, and a blank body labels it by its author.
    add_operation(r, "open", "Go to reply", Op::GoToPage{c.page});
    return r;
  }

  Resource signature(const Signature& s) const {
    Resource r = make_resource(signature_address(s.id), kSignatureKind,
                               fmt::format("Signature by {} · p.{}", s.signer, s.page));
    add_change(r, "delete", "Delete signature", A::DeleteSignature{s.id});
    add_operation(r, "open", "Go to signature", Op::GoToPage{s.page});
    return r;
  }

 private:
  void add_navigation(Resource& root) const {
    // Previous and next stay in the list but are marked unavailable at the ends; a current page of
    // 0 counts as the first page, and an empty document counts as already at the last.
    if (auto* a = add_operation(root, "previous-page", "Previous page", Op::PreviousPage{}); a && c_.current_page < 2) {
      a->with_unavailability("first_page", "Already at the first page");
    }
    if (auto* a = add_operation(root, "next-page", "Next page", Op::NextPage{}); a && c_.current_page >= c_.page_count) {
      a->with_unavailability("last_page", "Already at the last page");
    }
    add_operation(root, "zoom-in", "Zoom in", Op::ZoomIn{});
    add_operation(root, "zoom-out", "Zoom out", Op::ZoomOut{});
    add_operation(root, "fit-page", "Fit page", Op::FitPage{}, kSettlingContract);
    add_operation(root, "fit-width", "Fit width", Op::FitWidth{}, kSettlingContract);
    add_operation(root, "toggle-sidebar", "Toggle sidebar", Op::ToggleSidebar{});
    add_operation(root, "toggle-pages", "Toggle page thumbnails", Op::ToggleRail{});
    add_operation(root, "find", "Find in document", Op::OpenSearch{});
    add_path_operation<Op::Open>(root, "open", "Open PDF");
    add_path_operation<Op::SaveAs>(root, "save-as", "Save annotated PDF");
  }

  void add_creation(Resource& root) const {
    // Snapshot values: invoking later builds the note the viewer would have
    // made when the tree was asked for; the viewer's counter is not advanced.
    add_text_change(root, "add-note", "Add note", {"Note", "your note…"},
                    [page = c_.current_page, author = c_.author, created = c_.note_counter + 1,
                     new_id = new_id_](std::string_view text) {
                      // The two separate calls give the annotation and its comment distinct ids,
                      // drawn afresh each time the action runs.
                      std::string anno_id = new_id();
                      std::string comment_id = new_id();
                      return A::CreateNote{std::move(anno_id), std::move(comment_id), page, kAutomationNoteX,
                                           kAutomationNoteY, std::string(swatch_name(Swatch::Yellow)), author,
                                           created, std::string(text)};
                    });
    add_text_change(root, "add-typed-signature", "Add typed signature",
                    {"Signer", "signer name (leave blank to use the current author)…"},
                    [page = c_.current_page, author = c_.author, today = c_.today,
                     new_id = new_id_](std::string_view text) {
                      // A blank signer falls back to the author captured at build time; the date
                      // is the captured today.
                      const std::string_view signer = trim_spaces(text);
                      return A::AddSignature{new_id(), page, kTypedSignatureX, kTypedSignatureY, kTypedSignatureWidth,
                                             kTypedSignatureHeight, signer.empty() ? author : std::string(signer),
                                             today, std::nullopt};
                    });
    if (c_.restore_review) add_change(root, "restore-review", "Restore the review this PDF carries", *c_.restore_review);
    // Undo and redo, like page stepping, stay listed and are only marked unavailable when the
    // viewer has nothing to take back or make again.
    if (auto* a = add_operation(root, "undo", "Undo", Op::Undo{}); a && !c_.can_undo) {
      a->with_unavailability("nothing_to_undo", "Nothing to undo");
    }
    if (auto* a = add_operation(root, "redo", "Redo", Op::Redo{}); a && !c_.can_redo) {
      a->with_unavailability("nothing_to_redo", "Nothing to redo");
    }
  }

  // These are references only, so a Builder must not outlive the context and id source it was made
  // from; this is why every action closure captures copies instead.
  const ResourceContext& c_;
  const IdSource& new_id_;
};

template <class T>
const T* find_by_id(const std::vector<T>& list, std::string_view id) {
  // The search is linear and the first item with the id wins; the pointer points into list and is
  // valid only as long as list is.
  const auto it = std::ranges::find_if(list, [&](const T& item) { return item.id == id; });
  return it == list.end() ? nullptr : &*it;
}

std::optional<std::string_view> after_prefix(std::string_view address, std::string_view prefix) {
  if (!address.starts_with(prefix)) return std::nullopt;
  return address.substr(prefix.size());
}

std::optional<std::string_view> after_prefix(std::string_view address, std::string_view prefix,
                                             std::string_view document_key) {
  auto rest = after_prefix(address, prefix);
  // The document key must be followed by ':': with key "doc", "pdf.page:doc:source-3" gives
  // "source-3" while key "do" fails; substr(0, 1) of an empty rest is empty, so an address ending
  // at the key fails too.
  if (!rest || !rest->starts_with(document_key) || rest->substr(document_key.size()).substr(0, 1) != ":") {
    return std::nullopt;
  }
  return rest->substr(document_key.size() + 1);
}

}  // namespace

std::vector<Resource> resource_tree(const ResourceContext& context, const IdSource& new_id) {
  std::vector<Resource> tree;
  tree.push_back(Builder(context, new_id).root());
  return tree;
}

std::optional<Resource> resolve_resource(const ResourceContext& context, std::string_view address,
                                         const IdSource& new_id) {
  const Builder build(context, new_id);
  const ReviewModel& review = context.review;
  if (address == document_address(context.document_key)) return build.root();
  if (auto id = after_prefix(address, kPagePrefix, context.document_key)) {
    const auto it = std::ranges::find_if(context.pages, [&](const PagePlanEntry& e) { return e.id == *id; });
    if (it == context.pages.end()) return std::nullopt;
    // Pages are found by entry id over the whole sequence, so a page beyond the tree's window
    // still resolves, at its current position.
    return build.page(static_cast<std::uint64_t>(it - context.pages.begin()) + 1);
  }
  // Annotation, comment, reply and signature addresses carry no document key, so they resolve
  // against whatever review the context holds; page, outline and match addresses must name this
  // document's key.
  if (auto id = after_prefix(address, kAnnotationPrefix)) {
    const Annotation* a = find_by_id(review.annotations, *id);
    return a ? std::optional(build.annotation(*a)) : std::nullopt;
  }
  if (auto id = after_prefix(address, kCommentPrefix)) {
    const Comment* c = find_by_id(review.comments, *id);
    return c ? std::optional(build.comment(*c)) : std::nullopt;
  }
  if (auto ids = after_prefix(address, kReplyPrefix)) {
    // The comment id ends at the first colon and the rest is the reply id; an address with no
    // colon names no reply.
    const auto colon = ids->find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const Comment* c = find_by_id(review.comments, ids->substr(0, colon));
    // A reply resolves only under the comment that holds it.
    const Reply* r = c ? find_by_id(c->replies, ids->substr(colon + 1)) : nullptr;
    return r ? std::optional(build.reply(*c, *r)) : std::nullopt;
  }
  if (auto id = after_prefix(address, kSignaturePrefix)) {
    const Signature* s = find_by_id(review.signatures, *id);
    return s ? std::optional(build.signature(*s)) : std::nullopt;
  }
  if (after_prefix(address, kOutlinePrefix, context.document_key)) {
    const auto keys = outline_keys(context.outline);
    // Keys are recomputed for the whole outline and whole addresses are compared, so an entry
    // resolves until its title, page, depth or ordinal changes.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (outline_address(context.document_key, keys[i]) == address) return build.outline_entry(context.outline[i], keys[i]);
    }
    return std::nullopt;
  }
  if (auto rest = after_prefix(address, kSearchResultPrefix, context.document_key)) {
    const auto first = rest->find(':');
    const auto second = first == std::string_view::npos ? first : rest->find(':', first + 1);
    // Exactly two colons must follow the key, separating key, index and page, with nothing more.
    if (second == std::string_view::npos || rest->find(':', second + 1) != std::string_view::npos) return std::nullopt;
    // A changed query or option changes the key, so earlier match addresses stop resolving.
    if (rest->substr(0, first) != search_key(context.search_query, context.search_flags)) return std::nullopt;
    const auto index = parse_unsigned(rest->substr(first + 1, second - first - 1));
    const auto page = parse_unsigned(rest->substr(second + 1));
    // The index must still exist, and its match must still lie on the recorded page.
    if (!index || !page || *index >= context.match_pages.size() || context.match_pages[*index] != *page) {
      return std::nullopt;
    }
    return build.match(static_cast<std::size_t>(*index));
  }
  // The search itself, so that every address the tree hands out resolves.
  if (address == search_address(context.document_key) && !trim_spaces(context.search_query).empty()) {
    return build.search();
  }
  return std::nullopt;
}

}  // namespace pdf_actions
