/*
 * Applies a decoded viewer action as writes to a document-store transaction. apply_action passes
 * the action's alternative to Applier, whose overload for that alternative finds records by id in
 * the root annotation, comment and signature lists, appends new maps after the last record of
 * those lists, and puts member values. Page-plan actions are handed to the page-plan functions.
 * When a target is absent or a store call returns nothing, the handler stops without writing
 * further. Restores and file imports skip ids already present, so applying one twice adds nothing
 * the second time.
 */
#include "actions/apply.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "actions/page_plan.h"
#include "actions/review_model.h"
#include "actions/review_schema.h"
#include "actions/review_store.h"

namespace pdf_actions {

namespace {

using docstore::Document;
using docstore::ObjId;
using docstore::Transaction;
using A = PdfViewerAction;

// Clamps rather than wraps. For example, 2^64-1 is stored as INT64_MAX instead of becoming
// negative.
std::int64_t stored_int(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, static_cast<std::uint64_t>(INT64_MAX)));
}

// Coordinates are finite everywhere else in the system; a non-finite one from a
// local caller would be unreadable on every replica, so it is stored as 0.
double stored_float(double v) { return std::isfinite(v) ? v : 0.0; }

// A colour is parsed to a swatch and written back by that swatch's name, so the stored colour is
// whatever name swatch_name gives for the parsed text.
std::string canonical_color(std::string_view text) { return std::string(swatch_name(parse_swatch(text))); }

// Appends a new map after the last record of the root lists and returns it.
std::optional<ObjId> append_record(Transaction& txn, std::string_view list_key) {
  // When several root lists exist under the key, the new map goes to the last one. Only when none
  // exists is one created.
  const auto lists = root_objects(txn.document(), list_key, docstore::ObjType::List);
  auto list = lists.empty() ? get_or_create_root_list(txn, list_key) : velyn::Result<ObjId>(lists.back());
  if (!list) return std::nullopt;
  // Inserting at the list's current length appends the new map.
  auto m = txn.insert_object(*list, txn.document().length(*list), docstore::ObjType::Map);
  if (!m) return std::nullopt;
  return *m;
}

// "page" and, when that position is displayed, "page-id".
void put_page(Transaction& txn, const ObjId& m, std::uint64_t page, const PagePositions& pages) {
  (void)txn.put(m, members::kPage, stored_int(page));
  // page-id is written only when the page plan has an entry at that position; otherwise the record
  // holds the page number alone.
  if (auto id = pages.entry_id_at(page)) (void)txn.put(m, members::kPageId, *id);
}

// "page" and "page-id" exactly as a record had them stored.
void put_stored_page(Transaction& txn, const ObjId& m, std::uint64_t page, const std::optional<std::string>& page_id) {
  (void)txn.put(m, members::kPage, stored_int(page));
  if (page_id) (void)txn.put(m, members::kPageId, *page_id);
}

// "x" and "y": a note's point, or the corner a box starts at.
void put_position(Transaction& txn, const ObjId& m, double x, double y) {
  (void)txn.put(m, members::kX, stored_float(x));
  (void)txn.put(m, members::kY, stored_float(y));
}

// "x", "y", "w" and "h": a highlight or a signature box.
void put_box(Transaction& txn, const ObjId& m, double x, double y, double w, double h) {
  put_position(txn, m, x, y);
  (void)txn.put(m, members::kW, stored_float(w));
  (void)txn.put(m, members::kH, stored_float(h));
}

// The box, the signer, the date and the ink of a signature.
void put_signature(Transaction& txn, const ObjId& m, double x, double y, double w, double h, const std::string& signer,
                   const std::string& date, const std::optional<std::vector<Stroke>>& strokes) {
  put_box(txn, m, x, y, w, h);
  (void)txn.put(m, members::kSigner, signer);
  (void)txn.put(m, members::kDate, date);
  if (strokes) {
    (void)txn.put(m, members::kInk, values::kDrawn);
    (void)txn.put(m, members::kStrokes, format_strokes(*strokes));
  } else {
    (void)txn.put(m, members::kInk, values::kTyped);
  }
}

// A highlight stores its box, ink stores its points as one formatted value, and a note stores its
// point.
void put_geometry(Transaction& txn, const ObjId& m, const AnnoGeom& geom) {
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, AnnoGeom::Highlight>) {
          put_box(txn, m, g.x, g.y, g.w, g.h);
        } else if constexpr (std::is_same_v<G, AnnoGeom::Ink>) {
          (void)txn.put(m, members::kPoints, format_points(g.points));
        } else {
          put_position(txn, m, g.x, g.y);
        }
      },
      geom.value);
}

// In the order of AnnoGeom's alternatives.
std::string_view kind_of(const AnnoGeom& geom) {
  // The index of AnnoGeom's active alternative selects the kind, so this array must list the kinds
  // in the same order.
  static constexpr std::string_view kKinds[] = {values::kHighlight, values::kInk, values::kNote};
  return kKinds[geom.value.index()];
}

void add_annotation(Transaction& txn, const std::string& id, std::uint64_t page, const AnnoGeom& geom,
                    std::string_view color, const std::string& author, const PagePositions& pages) {
  auto m = append_record(txn, keys::kAnnotations);
  if (!m) return;
  (void)txn.put(*m, members::kId, id);
  put_page(txn, *m, page, pages);
  (void)txn.put(*m, members::kKind, kind_of(geom));
  (void)txn.put(*m, members::kColor, canonical_color(color));
  (void)txn.put(*m, members::kAuthor, author);
  put_geometry(txn, *m, geom);
}

// Removes every comment whose "anno" is `anno_id`.
void remove_comments_of(Transaction& txn, std::string_view anno_id) {
  const Document& doc = txn.document();
  auto elements = root_list_elements(doc, keys::kComments);
  // The predicate removes non-matches from the vector, so the vector keeps only the comments
  // attached to `anno_id`, and only those are removed.
  std::erase_if(elements, [&](const ListElement& e) { return read_string(doc, e.map, members::kAnno) != anno_id; });
  remove_elements(txn, elements);
}

// Removes the record found, and when it came from a file every other copy
// of it that came from a file too: two viewers importing at once each wrote
// one, readers show the first, and a deleted record must not come back as
// the second.
void remove_record(Transaction& txn, std::string_view list_key, const FoundRecord& found, std::string_view id) {
  // Read before the removal, while found.record is still in the list.
  const bool from_file = RecordView(txn.document(), found.record).find(members::kOrigin) != nullptr;
  (void)txn.remove(found.list, found.index);
  if (!from_file) return;
  const Document& doc = txn.document();
  std::vector<ListElement> copies;
  // This scan runs after the first removal, so it finds only the remaining copies with the same id
  // that also carry an origin.
  for_each_root_list_map(doc, list_key, [&](const ListElement& e, const RecordView& r) {
    if (r.text(members::kId) == id && r.find(members::kOrigin)) copies.push_back(e);
  });
  remove_elements(txn, copies);
}

// The annotation goes first, then every comment attached to it. A missing annotation leaves its
// comments in place.
void delete_annotation(Transaction& txn, const std::string& id) {
  auto found = find_record(txn.document(), keys::kAnnotations, id);
  if (!found) return;
  remove_record(txn, keys::kAnnotations, *found, id);
  remove_comments_of(txn, id);
}

// "origin" for markup that came from a file; markup made here has none.
void put_origin(Transaction& txn, const ObjId& m, const std::optional<std::string>& origin) {
  if (!origin) return;
  const MarkupOrigin parsed = parse_origin(*origin);
  // An origin that parses as Here is not stored. The stored text is origin_name of the parsed
  // value, not the text as received.
  if (parsed != MarkupOrigin::Here) (void)txn.put(m, members::kOrigin, origin_name(parsed));
}

// An empty string counts as blank, because all_of over no characters is true.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Holds one overload per action alternative. Each overload reads the document through the same
// transaction it writes to, so it sees its own earlier writes.
struct Applier {
  Transaction& txn;

  // The page plan is derived afresh on every call. Handlers that place two records compute it once
  // and reuse it.
  PagePositions pages() const { return PagePositions(derive_page_plan(txn.document())); }

  void operator()(const A::DuplicatePagePlan& a) { apply_duplicate_page_plan(txn, a); }
  void operator()(const A::ImportPages& a) { apply_import_pages(txn, a); }
  void operator()(const A::MovePagePlan& a) { apply_move_page_plan(txn, a); }
  void operator()(const A::DeletePagePlan& a) {
    // Runs first, so page ids are filled in against the plan as it stood before the deletion.
    backfill_page_ids(txn);
    apply_delete_page_plan(txn, a);
  }

  void operator()(const A::AddAnnotation& a) { add_annotation(txn, a.id, a.page, a.geom, a.color, a.author, pages()); }

  void operator()(const A::SetAnnotationColor& a) {
    if (auto found = find_record(txn.document(), keys::kAnnotations, a.id))
      (void)txn.put(found->record, members::kColor, canonical_color(a.color));
  }

  void operator()(const A::SetAnnotationPosition& a) {
    auto found = find_record(txn.document(), keys::kAnnotations, a.id);
    // Ink annotations have no single position, so a move request leaves them unchanged.
    if (!found || read_string(txn.document(), found->record, members::kKind) == values::kInk) return;
    put_position(txn, found->record, a.x, a.y);
  }

  void operator()(const A::DeleteAnnotation& a) { delete_annotation(txn, a.id); }

  void operator()(const A::CreateNote& a) {
    // One snapshot serves both the annotation and its comment, so both get the same page-id.
    const PagePositions positions = pages();
    add_annotation(txn, a.anno_id, a.page, AnnoGeom::Note{a.x, a.y}, a.color, a.author, positions);
    auto m = append_record(txn, keys::kComments);
    if (!m) return;
    (void)txn.put(*m, members::kId, a.comment_id);
    (void)txn.put(*m, members::kAnno, a.anno_id);
    put_page(txn, *m, a.page, positions);
    (void)txn.put(*m, members::kAuthor, a.author);
    (void)txn.put(*m, members::kBody, a.body);
    (void)txn.put(*m, members::kCreated, a.created);
    (void)txn.put(*m, members::kResolved, false);
    (void)txn.put_object(*m, members::kReplies, docstore::ObjType::List);
  }

  void operator()(const A::SetCommentBody& a) {
    if (auto found = find_record(txn.document(), keys::kComments, a.id))
      (void)txn.put(found->record, members::kBody, a.body);
  }

  void operator()(const A::SetCommentResolved& a) {
    if (auto found = find_record(txn.document(), keys::kComments, a.id))
      (void)txn.put(found->record, members::kResolved, a.resolved);
  }

  void operator()(const A::AddReply& a) {
    // A blank reply id is ignored, and nothing is written for it.
    if (is_blank(a.id)) return;
    auto found = find_record(txn.document(), keys::kComments, a.comment_id);
    if (!found) return;
    // A comment stored without a replies list gets one here, before the first reply is appended.
    auto replies = read_list(txn.document(), found->record, members::kReplies);
    if (!replies) {
      auto made = txn.put_object(found->record, members::kReplies, docstore::ObjType::List);
      if (!made) return;
      replies = *made;
    }
    const Document& doc = txn.document();
    for (const auto& item : doc.list_items(*replies)) {
      auto r = item.as_map();
      if (r && read_string(doc, *r, members::kId) == a.id) return;  // already there: replies are idempotent
    }
    // Appended at the end, so replies keep the order they were added in.
    auto r = txn.insert_object(*replies, doc.length(*replies), docstore::ObjType::Map);
    if (!r) return;
    (void)txn.put(*r, members::kId, a.id);
    (void)txn.put(*r, members::kAuthor, a.author);
    (void)txn.put(*r, members::kBody, a.body);
  }

  void operator()(const A::DeleteComment& a) {
    // The typed comment is read to learn which annotation it is attached to before anything is
    // removed.
    const auto comments = read_comments(txn.document());
    auto it = std::find_if(comments.begin(), comments.end(), [&](const Comment& c) { return c.id == a.id; });
    if (it == comments.end()) return;
    // Deleting the annotation also removes every comment attached to it, this one included.
    if (it->anno) delete_annotation(txn, *it->anno);
    // Found only when the comment has no annotation, or its annotation was not found, so that the
    // step above removed nothing.
    if (auto found = find_record(txn.document(), keys::kComments, a.id)) remove_record(txn, keys::kComments, *found, a.id);
  }

  void operator()(const A::AddSignature& a) {
    const PagePositions positions = pages();
    auto m = append_record(txn, keys::kSignatures);
    if (!m) return;
    (void)txn.put(*m, members::kId, a.id);
    put_page(txn, *m, a.page, positions);
    // Strokes make the ink "drawn" and store them; without strokes the ink is "typed".
    put_signature(txn, *m, a.x, a.y, a.w, a.h, a.signer, a.date, a.strokes);
  }

  void operator()(const A::DeleteSignature& a) {
    if (auto found = find_record(txn.document(), keys::kSignatures, a.id)) {
      remove_record(txn, keys::kSignatures, *found, a.id);
    }
  }

  // ---- restoring what an undo or a redo brings back ----

  void operator()(const A::RestoreAnnotation& a) {
    // A blank id, or an id already in the list, makes the restore a no-op, so an undo or redo
    // applied twice writes one record.
    if (is_blank(a.id) || find_record(txn.document(), keys::kAnnotations, a.id)) return;
    write(a);
  }
  void write(const A::RestoreAnnotation& a) {
    auto m = append_record(txn, keys::kAnnotations);
    if (!m) return;
    (void)txn.put(*m, members::kId, a.id);
    // The stored page and page-id are written back as they were, not recomputed from the current
    // page plan.
    put_stored_page(txn, *m, a.page, a.page_id);
    (void)txn.put(*m, members::kKind, kind_of(a.geom));
    (void)txn.put(*m, members::kColor, canonical_color(a.color));
    (void)txn.put(*m, members::kAuthor, a.author);
    put_geometry(txn, *m, a.geom);
    put_origin(txn, *m, a.origin);
  }

  void operator()(const A::RestoreComment& a) {
    if (is_blank(a.id) || find_record(txn.document(), keys::kComments, a.id)) return;
    write(a);
  }
  void write(const A::RestoreComment& a) {
    auto m = append_record(txn, keys::kComments);
    if (!m) return;
    (void)txn.put(*m, members::kId, a.id);
    if (a.anno) (void)txn.put(*m, members::kAnno, *a.anno);
    put_stored_page(txn, *m, a.page, a.page_id);
    (void)txn.put(*m, members::kAuthor, a.author);
    (void)txn.put(*m, members::kBody, a.body);
    (void)txn.put(*m, members::kCreated, a.created);
    (void)txn.put(*m, members::kResolved, a.resolved);
    put_origin(txn, *m, a.origin);
    // A restored comment always gets a new replies list, filled only from the action's replies.
    auto replies = txn.put_object(*m, members::kReplies, docstore::ObjType::List);
    if (!replies) return;
    // Each unique reply is inserted at index written.size(), which appends it to the list. A blank
    // or repeated id is skipped, so replies with ids a, a, b give two replies.
    std::vector<std::string_view> written;  // replies are unique by id, as AddReply keeps them
    for (const auto& reply : a.replies) {
      if (is_blank(reply.id) || std::ranges::find(written, reply.id) != written.end()) continue;
      auto r = txn.insert_object(*replies, written.size(), docstore::ObjType::Map);
      if (!r) return;
      written.push_back(reply.id);
      (void)txn.put(*r, members::kId, reply.id);
      (void)txn.put(*r, members::kAuthor, reply.author);
      (void)txn.put(*r, members::kBody, reply.body);
    }
  }

  void operator()(const A::RestoreSignature& a) {
    if (is_blank(a.id) || find_record(txn.document(), keys::kSignatures, a.id)) return;
    write(a);
  }
  void write(const A::RestoreSignature& a) {
    auto m = append_record(txn, keys::kSignatures);
    if (!m) return;
    (void)txn.put(*m, members::kId, a.id);
    put_stored_page(txn, *m, a.page, a.page_id);
    put_signature(txn, *m, a.x, a.y, a.w, a.h, a.signer, a.date, a.strokes);
    put_origin(txn, *m, a.origin);
  }

  void operator()(const A::ImportFileReview& a) {
    if (!import_within_limits(a)) return;
    // Every marker set below is checked here, so a file whose marker is already set adds nothing.
    if (file_import_done(txn.document(), a.marker)) return;  // imported before, here or elsewhere
    auto map = get_or_create_root_map(txn, keys::kFileImports);
    if (!map) return;
    (void)txn.put(*map, a.marker, true);
    // Each list's ids are read once: an import may bring thousands of records.
    write_new(keys::kAnnotations, a.annotations);
    write_new(keys::kComments, a.comments);
    write_new(keys::kSignatures, a.signatures);
  }

  // Writes the records whose id is in neither the list nor earlier in `records`.
  template <class Record>
  void write_new(std::string_view list_key, const std::vector<Record>& records) {
    // The existing ids are collected once per list, then each record's id is inserted as it is
    // accepted. A later duplicate within `records` is therefore skipped too: with "a" already
    // stored and records a, a, b, only b is written.
    std::unordered_set<std::string> present;
    for_each_root_list_map(txn.document(), list_key, [&](const ListElement&, const RecordView& r) {
      if (auto id = r.text(members::kId)) present.emplace(*id);
    });
    for (const Record& r : records) {
      if (is_blank(r.id) || !present.insert(r.id).second) continue;
      write(r);
    }
  }

  // Refuses the whole import, writing nothing and not setting the marker, when the marker is blank
  // or too long, when any list holds more than its limit, or when any comment has too many
  // replies.
  static bool import_within_limits(const A::ImportFileReview& a) {
    if (is_blank(a.marker) || a.marker.size() > kImportMarkerLimit) return false;
    if (a.annotations.size() > kImportRecordLimit || a.comments.size() > kImportRecordLimit ||
        a.signatures.size() > kImportRecordLimit)
      return false;
    return std::ranges::all_of(a.comments, [](const A::RestoreComment& c) { return c.replies.size() <= kImportReplyLimit; });
  }

  void operator()(const A::RestorePagePlan& a) { apply_restore_page_plan(txn, a); }

  // Only the first reply with a matching id is removed. A missing comment, replies list or reply
  // makes this a no-op.
  void operator()(const A::DeleteReply& a) {
    auto found = find_record(txn.document(), keys::kComments, a.comment_id);
    if (!found) return;
    const Document& doc = txn.document();
    auto replies = read_list(doc, found->record, members::kReplies);
    if (!replies) return;
    std::optional<std::size_t> at;
    doc.for_each_map(*replies, [&](std::size_t index, const ObjId&, const docstore::MapView& r) {
      if (!at && RecordView(r).text(members::kId) == a.id) at = index;
    });
    if (at) (void)txn.remove(*replies, *at);
  }
};

}  // namespace

// The Applier is built for this call only; it keeps nothing between actions.
void apply_action(Transaction& txn, const PdfViewerAction& action) { std::visit(Applier{txn}, action.value); }

}  // namespace pdf_actions
