/*
 * Reads the stored state of everything one gesture touches, so the undo history can compare and
 * restore it. TargetCollector visits each action and adds the ids it names to a TargetIds,
 * deletions also naming what goes with the target. read_ids then reads each id through the
 * single-record readers below, giving an absent state where nothing is stored. reread_targets
 * reads the same ids again in the same order, so the lists before and after a gesture line up
 * index by index.
 */
#include "actions/review_targets.h"

#include <algorithm>

#include "actions/page_plan.h"
#include "actions/review_schema.h"
#include "actions/review_store.h"

namespace pdf_actions {

using docstore::Document;
using docstore::ObjId;
using A = PdfViewerAction;

namespace {

// A stored page number as written: 1 when missing or below 1.
std::uint64_t stored_page(const RecordView& r) {
  // Only the raw "page" number counts here, not the "page-id" position; a missing page and stored
  // values such as 0 or -2 all read as 1.
  const auto page = r.integer(members::kPage).value_or(1);
  return page >= 1 ? static_cast<std::uint64_t>(page) : 1;
}

// Only the first record with this id in the root lists is seen; later duplicates never reach any
// reader here.
std::optional<RecordView> find_view(const Document& doc, std::string_view list_key, std::string_view id) {
  auto found = find_record(doc, list_key, id);
  if (!found) return std::nullopt;
  return RecordView(doc, found->record);
}

// Ids of the comments whose "anno" is `anno_id`, in list order.
std::vector<std::string> comments_anchored_to(const Document& doc, std::string_view anno_id) {
  std::vector<std::string> ids;
  for_each_root_list_map(doc, keys::kComments, [&](const ListElement&, const RecordView& r) {
    // A comment without "anno" gives an empty optional, which never equals an id, so it is
    // skipped; one without an id is listed as "".
    if (r.text(members::kAnno) == anno_id) ids.push_back(r.string(members::kId).value_or(""));
  });
  return ids;
}

// Ordered lists of ids without repeats.
struct TargetIds {
  std::vector<std::string> annotations, comments, signatures, pages;

  static void add(std::vector<std::string>& list, std::string_view id) {
    // A linear search keeps the first-seen order and drops repeats, so an id named by two actions
    // is read only once.
    if (std::ranges::find(list, id) == list.end()) list.emplace_back(id);
  }
  void annotation_with_comments(const Document& doc, std::string_view id) {
    add(annotations, id);
    // The annotation comes before its comments, and the comments keep their list order.
    for (const auto& c : comments_anchored_to(doc, id)) add(comments, c);
  }
};

// The markup a page deletion takes with it: records whose page entry is `id`,
// or which name none and sit at its position (the deletion gives them one first).
void add_page_markup(const Document& doc, std::string_view id, TargetIds& ids) {
  // Derived only once a record without a page id turns up: most documents have none.
  std::optional<std::optional<std::uint64_t>> position;
  // The outer optional of `position` records whether the plan was derived yet; the inner one
  // records whether `id` is displayed at all.
  const auto on_page = [&](const RecordView& r) {
    if (auto page_id = r.text(members::kPageId)) return *page_id == id;
    // The page plan is derived at most once per call, and only when a record without a page id
    // turns up.
    if (!position) position = PagePositions(derive_page_plan(doc)).position_of(id);
    const auto page = r.integer(members::kPage).value_or(1);
    // Without a page id, a record matches only a displayed page whose position equals its "page"
    // (missing reads as 1). Values below 1 never match, unlike stored_page. For example, a page at
    // position 3 claims records with "page" 3.
    return *position && page >= 1 && static_cast<std::uint64_t>(page) == **position;
  };
  // Annotation ids are collected first and expanded after the walk, so each note's comments are
  // found by a separate walk rather than one nested inside this visitor.
  std::vector<std::string> annotations;
  for_each_root_list_map(doc, keys::kAnnotations, [&](const ListElement&, const RecordView& r) {
    if (on_page(r)) annotations.push_back(r.string(members::kId).value_or(""));
  });
  for (const auto& a : annotations) ids.annotation_with_comments(doc, a);
  for_each_root_list_map(doc, keys::kComments, [&](const ListElement&, const RecordView& r) {
    if (on_page(r)) TargetIds::add(ids.comments, r.string(members::kId).value_or(""));
  });
  for_each_root_list_map(doc, keys::kSignatures, [&](const ListElement&, const RecordView& r) {
    if (on_page(r)) TargetIds::add(ids.signatures, r.string(members::kId).value_or(""));
  });
}

// std::visit needs an overload for every action type, so a new action type will not compile until
// it is named here.
struct TargetCollector {
  const Document& doc;
  TargetIds& ids;

  // The new copy's id is absent before the gesture and present after it.
  void operator()(const A::DuplicatePagePlan& a) { TargetIds::add(ids.pages, a.new_id); }
  void operator()(const A::ImportPages& a) {
    for (const auto& p : a.pages) TargetIds::add(ids.pages, p.id);
  }
  // A page deletion names the page and all markup that leaves with it.
  void operator()(const A::DeletePagePlan& a) {
    TargetIds::add(ids.pages, a.id);
    add_page_markup(doc, a.id, ids);
  }
  void operator()(const A::MovePagePlan& a) { TargetIds::add(ids.pages, a.id); }
  void operator()(const A::RestorePagePlan& a) { TargetIds::add(ids.pages, a.id); }
  void operator()(const A::AddAnnotation& a) { TargetIds::add(ids.annotations, a.id); }
  void operator()(const A::RestoreAnnotation& a) { TargetIds::add(ids.annotations, a.id); }
  void operator()(const A::SetAnnotationColor& a) { TargetIds::add(ids.annotations, a.id); }
  void operator()(const A::SetAnnotationPosition& a) { TargetIds::add(ids.annotations, a.id); }
  void operator()(const A::DeleteAnnotation& a) { ids.annotation_with_comments(doc, a.id); }
  // Creating a note makes both the annotation and its first comment.
  void operator()(const A::CreateNote& a) {
    TargetIds::add(ids.annotations, a.anno_id);
    TargetIds::add(ids.comments, a.comment_id);
  }
  void operator()(const A::SetCommentBody& a) { TargetIds::add(ids.comments, a.id); }
  void operator()(const A::SetCommentResolved& a) { TargetIds::add(ids.comments, a.id); }
  // Replies are stored inside their comment, so reply actions name the comment.
  void operator()(const A::AddReply& a) { TargetIds::add(ids.comments, a.comment_id); }
  void operator()(const A::DeleteReply& a) { TargetIds::add(ids.comments, a.comment_id); }
  void operator()(const A::RestoreComment& a) { TargetIds::add(ids.comments, a.id); }
  void operator()(const A::DeleteComment& a) {
    TargetIds::add(ids.comments, a.id);
    // A comment on a note takes the note and its other comments with it.
    if (auto comment = find_view(doc, keys::kComments, a.id)) {
      // This is read before the deletion applies, while the comment and its "anno" are still
      // stored.
      if (auto anno = comment->string(members::kAnno)) ids.annotation_with_comments(doc, *anno);
    }
  }
  void operator()(const A::AddSignature& a) { TargetIds::add(ids.signatures, a.id); }
  void operator()(const A::RestoreSignature& a) { TargetIds::add(ids.signatures, a.id); }
  void operator()(const A::DeleteSignature& a) { TargetIds::add(ids.signatures, a.id); }
  // An import names every record it brings in, and each one is absent before it.
  void operator()(const A::ImportFileReview& a) {
    for (const auto& r : a.annotations) TargetIds::add(ids.annotations, r.id);
    for (const auto& r : a.comments) TargetIds::add(ids.comments, r.id);
    for (const auto& r : a.signatures) TargetIds::add(ids.signatures, r.id);
  }
};

template <class State, class Read>
std::vector<TargetState<State>> read_each(const std::vector<std::string>& ids, Read read) {
  std::vector<TargetState<State>> out;
  out.reserve(ids.size());
  // The output keeps the order of `ids`; ids with no stored record get an empty state.
  for (const auto& id : ids) out.push_back({id, read(id)});
  return out;
}

TargetStates read_ids(const Document& doc, const TargetIds& ids) {
  TargetStates states;
  states.annotations = read_each<AnnotationState>(
      ids.annotations, [&](const std::string& id) { return read_annotation_state(doc, id); });
  states.comments = read_each<A::RestoreComment>(ids.comments,
                                                 [&](const std::string& id) { return read_comment_state(doc, id); });
  // Each kind is read with its own reader, and all four lists keep the order the collector gave
  // them.
  states.signatures = read_each<A::RestoreSignature>(
      ids.signatures, [&](const std::string& id) { return read_signature_state(doc, id); });
  states.pages =
      read_each<PageState>(ids.pages, [&](const std::string& id) { return read_page_state(doc, id); });
  return states;
}

template <class T>
std::vector<std::string> ids_of(const std::vector<TargetState<T>>& states) {
  std::vector<std::string> ids;
  ids.reserve(states.size());
  // Ids whose state is absent are kept too, so a record deleted by the gesture is still read again
  // afterwards.
  for (const auto& s : states) ids.push_back(s.id);
  return ids;
}

}  // namespace

// Reads one annotation as stored, or nothing when no record has this id. Missing numbers read as
// 0.
std::optional<AnnotationState> read_annotation_state(const Document& doc, std::string_view id) {
  auto r = find_view(doc, keys::kAnnotations, id);
  if (!r) return std::nullopt;
  AnnotationState s;
  auto& a = s.record;
  a.id = std::string(id);
  a.page = stored_page(*r);
  a.page_id = r->string(members::kPageId);
  a.color = r->string(members::kColor).value_or("");
  a.author = r->string(members::kAuthor).value_or("");
  a.origin = r->string(members::kOrigin);
  const auto kind = r->text(members::kKind);
  const auto num = [&](std::string_view key) { return r->number(key).value_or(0); };
  // The geometry depends on "kind": a missing or unknown kind reads as a note at (x, y).
  if (kind == values::kHighlight) {
    a.geom = AnnoGeom::Highlight{num(members::kX), num(members::kY), num(members::kW), num(members::kH)};
  } else if (kind == values::kInk) {
    a.geom = AnnoGeom::Ink{parse_points(r->text(members::kPoints).value_or(""))};
  } else {
    a.geom = AnnoGeom::Note{num(members::kX), num(members::kY)};
  }
  // The anchored comments are part of the state, so another reviewer's new comment on the note
  // makes the state differ.
  s.comments = comments_anchored_to(doc, id);
  return s;
}

std::optional<A::RestoreComment> read_comment_state(const Document& doc, std::string_view id) {
  auto found = find_record(doc, keys::kComments, id);
  if (!found) return std::nullopt;
  const RecordView r(doc, found->record);
  A::RestoreComment c;
  c.id = std::string(id);
  c.anno = r.string(members::kAnno);
  c.page = stored_page(r);
  c.page_id = r.string(members::kPageId);
  c.author = r.string(members::kAuthor).value_or("");
  c.body = r.string(members::kBody).value_or("");
  c.created = r.integer(members::kCreated).value_or(0);
  c.resolved = r.boolean(members::kResolved).value_or(false);
  c.origin = r.string(members::kOrigin);
  // A non-list "replies" member gives no replies.
  if (auto replies = r.list(members::kReplies)) {
    doc.for_each_map(*replies, [&](std::size_t, const ObjId& map, const docstore::MapView& reply_members) {
      const RecordView reply(reply_members);
      // Replies without an id are named as the reader names them.
      std::string reply_id = reply.string(members::kId).value_or("legacy:" + c.id + ":" + map.to_string());
      // Of several replies with the same id, only the first in list order is kept.
      if (std::ranges::any_of(c.replies, [&](const auto& earlier) { return earlier.id == reply_id; })) return;
      c.replies.push_back({std::move(reply_id), reply.string(members::kAuthor).value_or(""),
                           reply.string(members::kBody).value_or("")});
    });
  }
  return c;
}

std::optional<A::RestoreSignature> read_signature_state(const Document& doc, std::string_view id) {
  auto r = find_view(doc, keys::kSignatures, id);
  if (!r) return std::nullopt;
  A::RestoreSignature s;
  s.id = std::string(id);
  s.page = stored_page(*r);
  s.page_id = r->string(members::kPageId);
  s.x = r->number(members::kX).value_or(0);
  s.y = r->number(members::kY).value_or(0);
  // A signature box without a stored size reads at the default size.
  s.w = r->number(members::kW).value_or(kDefaultSignatureWidth);
  s.h = r->number(members::kH).value_or(kDefaultSignatureHeight);
  s.signer = r->string(members::kSigner).value_or("");
  s.date = r->string(members::kDate).value_or("");
  s.origin = r->string(members::kOrigin);
  // Strokes are read only when "ink" is the drawn value; any other signature keeps no strokes.
  if (r->text(members::kInk) == values::kDrawn) s.strokes = parse_strokes(r->text(members::kStrokes).value_or(""));
  return s;
}

std::optional<PageState> read_page_state(const Document& doc, std::string_view id) {
  // A page entry that is not currently shown has no state.
  auto shown = find_shown_entry(doc, id, kPageAnchorCandidates);
  if (!shown) return std::nullopt;
  PageState s{std::move(shown->entry), std::move(shown->before), shown->element, {}};
  for (std::string_view key : {keys::kAnnotations, keys::kComments, keys::kSignatures}) {
    for_each_root_list_map(doc, key, [&](const ListElement&, const RecordView& r) {
      // Only records whose "page-id" names this entry count as markup here; records known only by
      // page number do not.
      if (r.text(members::kPageId) == id) s.markup.push_back(r.string(members::kId).value_or(""));
    });
  }
  return s;
}

TargetStates read_targets(const Document& doc, std::span<const PdfViewerAction> actions) {
  TargetIds ids;
  // A fresh collector is used per action, but every one adds to the same TargetIds.
  for (const auto& action : actions) std::visit(TargetCollector{doc, ids}, action.value);
  return read_ids(doc, ids);
}

TargetStates reread_targets(const Document& doc, const TargetStates& targets) {
  // The ids are taken in their stored order, so each list lines up index by index with `targets`.
  TargetIds ids{ids_of(targets.annotations), ids_of(targets.comments), ids_of(targets.signatures),
                ids_of(targets.pages)};
  return read_ids(doc, ids);
}

}  // namespace pdf_actions
