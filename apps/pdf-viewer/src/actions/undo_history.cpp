/*
 * Keeps undo and redo stacks of entries, each holding a gesture's label and the states of its
 * targets before and after it. begin reads the targets before the actions apply, and record reads
 * them again afterwards, pushing an entry only when something changed. plan checks that the
 * document still holds the state the step starts from, then uses Transition to derive the actions
 * that reach the other state. Once the caller has applied them, finish moves the entry to the
 * opposite stack. It also renames page ids that were brought back under new ids throughout both
 * stacks, and rereads the side the step produced.
 */
#include "actions/undo_history.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "actions/action_ids.h"
#include "actions/page_plan.h"

namespace pdf_actions {

using docstore::Document;
using A = PdfViewerAction;

std::string refusal_text(HistoryStep step, StepRefusal refusal) {
  const std::string_view verb = step == HistoryStep::Undo ? "undo" : "redo";
  switch (refusal) {
    case StepRefusal::NothingThere: return fmt::format("Nothing to {}", verb);
    case StepRefusal::ChangedByOthers: return fmt::format("Can't {}: someone else has changed it since", verb);
    case StepRefusal::DeletedByOthers: return fmt::format("Can't {}: someone else has deleted it since", verb);
  }
  // This return is reached only for a refusal value outside the listed cases.
  return {};
}

// The label comes from the gesture's first action; restores and any type not listed read as
// "restore".
std::string gesture_label(const PdfViewerAction& first) {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::AddAnnotation>) {
          if (std::holds_alternative<AnnoGeom::Highlight>(a.geom.value)) return "highlight";
          if (std::holds_alternative<AnnoGeom::Ink>(a.geom.value)) return "ink stroke";
          return "note";
        } else if constexpr (std::is_same_v<T, A::CreateNote>) {
          return "note";
        } else if constexpr (std::is_same_v<T, A::SetAnnotationColor>) {
          return "colour change";
        } else if constexpr (std::is_same_v<T, A::SetAnnotationPosition>) {
          return "note move";
        } else if constexpr (std::is_same_v<T, A::DeleteAnnotation>) {
          return "deletion";
        } else if constexpr (std::is_same_v<T, A::SetCommentBody>) {
          return "comment edit";
        } else if constexpr (std::is_same_v<T, A::SetCommentResolved>) {
          return a.resolved ? "resolve" : "reopen";
        } else if constexpr (std::is_same_v<T, A::AddReply>) {
          return "reply";
        } else if constexpr (std::is_same_v<T, A::DeleteReply>) {
          return "reply deletion";
        } else if constexpr (std::is_same_v<T, A::DeleteComment>) {
          return "comment deletion";
        } else if constexpr (std::is_same_v<T, A::AddSignature>) {
          return "signature";
        } else if constexpr (std::is_same_v<T, A::DeleteSignature>) {
          return "signature deletion";
        } else if constexpr (std::is_same_v<T, A::DuplicatePagePlan>) {
          return "page duplicate";
        } else if constexpr (std::is_same_v<T, A::ImportPages>) {
          return "page import";
        } else if constexpr (std::is_same_v<T, A::DeletePagePlan>) {
          return "page deletion";
        } else if constexpr (std::is_same_v<T, A::MovePagePlan>) {
          return "page move";
        } else if constexpr (std::is_same_v<T, A::ImportFileReview>) {
          return "review import";
        } else {
          return "restore";
        }
      },
      first.value);
}

namespace {

// Old page entry id → the id of the entry that took its place.
class Renames {
 public:
  explicit Renames(std::span<const std::pair<std::string, std::string>> pairs) : pairs_(pairs.begin(), pairs.end()) {}
  // The result may be a reference to the argument itself, so it must not outlive it.
  [[nodiscard]] const std::string& operator()(const std::string& id) const {
    // The first matching pair wins, and chains are not followed: with a→b and b→c added, a still
    // maps to b.
    for (const auto& [from, to] : pairs_)
      if (from == id) return to;
    return id;
  }
  void add(std::string from, std::string to) { pairs_.emplace_back(std::move(from), std::move(to)); }
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

void rename_optional(std::optional<std::string>& id, const Renames& rn) {
  if (id) id = rn(*id);
}

// Renames page ids wherever a state mentions them: record page ids, page state ids and entry ids,
// and the anchors in "before". Plan elements and markup lists are left as stored.
void rename_states(TargetStates& states, const Renames& rn) {
  for (auto& t : states.annotations)
    if (t.state) rename_optional(t.state->record.page_id, rn);
  for (auto& t : states.comments)
    if (t.state) rename_optional(t.state->page_id, rn);
  for (auto& t : states.signatures)
    if (t.state) rename_optional(t.state->page_id, rn);
  for (auto& t : states.pages) {
    t.id = rn(t.id);
    if (!t.state) continue;
    t.state->entry.id = rn(t.state->entry.id);
    for (auto& b : t.state->before) b = rn(b);
  }
}

// Sorting makes the markup comparison ignore order: the same ids in any order are equal.
std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::ranges::sort(ids);
  return ids;
}

// Whether every target is as `from` has it; the first difference refuses the step.
std::optional<StepRefusal> differs(const Document& doc, const TargetStates& from, const TargetStates& to,
                                   const docstore::ActorId& actor) {
  // An expected record that is now gone refuses as deleted. Any other mismatch, including a record
  // that appeared where none was expected, refuses as changed.
  const auto compare = [](const auto& expected, const auto& current) -> std::optional<StepRefusal> {
    if (current == expected) return std::nullopt;
    return expected && !current ? StepRefusal::DeletedByOthers : StepRefusal::ChangedByOthers;
  };
  for (const auto& t : from.annotations)
    if (auto r = compare(t.state, read_annotation_state(doc, t.id))) return r;
  for (const auto& t : from.comments)
    if (auto r = compare(t.state, read_comment_state(doc, t.id))) return r;
  for (const auto& t : from.signatures)
    if (auto r = compare(t.state, read_signature_state(doc, t.id))) return r;
  // The page lists of `from` and `to` hold the same ids at the same indexes, since both come from
  // one id list.
  for (std::size_t i = 0; i < from.pages.size(); ++i) {
    const auto& expected = from.pages[i].state;
    if (!expected) continue;  // deleted ids stay deleted whoever else touched them
    const auto current = read_page_state(doc, from.pages[i].id);
    if (!current) return StepRefusal::DeletedByOthers;
    if (current->entry != expected->entry) return StepRefusal::ChangedByOthers;
    // Moving a page writes a new element: one this viewer did not write
    // means another reviewer moved it since.
    if (current->element != expected->element && current->element.op.actor != actor)
      return StepRefusal::ChangedByOthers;
    // Taking the page away takes its markup: only the markup the step expects.
    const bool removed = i < to.pages.size() && !to.pages[i].state;
    // Here `removed` means the step takes this page away.
    if (removed && sorted(current->markup) != sorted(expected->markup)) return StepRefusal::ChangedByOthers;
  }
  return std::nullopt;
}

// Gives null both when the id is not listed and when it is listed as absent.
template <class T>
const T* state_of(const std::vector<TargetState<T>>& states, std::string_view id) {
  for (const auto& t : states)
    if (t.id == id) return t.state ? &*t.state : nullptr;
  return nullptr;
}

// The actions that bring every target from `from` (the document now) to `to`.
class Transition {
 public:
  Transition(const Document& doc, const TargetStates& from, const TargetStates& to,
             const UndoHistory::IdSource& new_id)
      : doc_(doc), from_(from), to_(to), new_id_(new_id), renames_({}) {
    // Snapshot of the displayed ids when the step is planned; restore_pages adds to it, and moves
    // do not reorder it.
    for (const auto& e : derive_page_plan(doc)) shown_.push_back(e.id);
  }

  std::vector<A> run() {
    restore_pages();
    move_pages();
    remove_records();
    restore_records();
    change_records();
    remove_pages();
    return std::move(actions_);
  }
  [[nodiscard]] const Renames& renames() const { return renames_; }

 private:
  bool shown(std::string_view id) const { return std::ranges::find(shown_, id) != shown_.end(); }

  // The nearest of `before` still shown (a page brought back in this step
  // counts), none when none is: the front.
  std::optional<std::string> anchor(const std::vector<std::string>& before, std::string_view self) const {
    for (const auto& b : before) {
      const std::string& id = renames_(b);
      if (id != self && shown(id)) return id;
    }
    return std::nullopt;
  }

  // A wanted page that is not shown under its id or its renamed id comes back as a new entry under
  // a fresh id. The rename pair lets later actions and the stored history find it. Pushing the id
  // onto shown_ lets pages restored later in this loop anchor on it.
  void restore_pages() {
    for (const auto& t : to_.pages) {
      if (!t.state || shown(renames_(t.id))) continue;
      // Named like a copy of the page, or an import of it.
      const auto& entry = t.state->entry;
      std::string id = std::string(entry.imported ? kImportEntryPrefix : kDuplicateEntryPrefix) + new_id_();
      actions_.push_back(A::RestorePagePlan{id, anchor(t.state->before, id), entry.source_page, entry.imported});
      renames_.add(t.id, id);
      shown_.push_back(id);
    }
  }

  // Only pages present both now and in the target may move. A move is written only when the wanted
  // anchor differs from the entry now just before the page; the front is the empty anchor.
  void move_pages() {
    for (const auto& t : to_.pages) {
      if (!t.state || !state_of(from_.pages, t.id)) continue;
      const auto at = std::ranges::find(shown_, t.id);
      if (at == shown_.end()) continue;
      const std::optional<std::string> now = at == shown_.begin() ? std::nullopt : std::optional(*(at - 1));
      auto wanted = anchor(t.state->before, t.id);
      if (wanted != now) actions_.push_back(A::MovePagePlan{t.id, std::move(wanted)});
    }
  }

  // Deletes records that exist now but are absent in the target. The ids of deleted notes are
  // gathered so that comments leaving with them are not deleted a second time.
  void remove_records() {
    std::unordered_set<std::string> removed_notes;
    for (const auto& t : to_.annotations) {
      if (t.state || !state_of(from_.annotations, t.id)) continue;
      actions_.push_back(A::DeleteAnnotation{t.id});
      removed_notes.insert(t.id);
    }
    for (const auto& t : to_.comments) {
      const auto* now = state_of(from_.comments, t.id);
      if (t.state || !now) continue;
      // Removing a note removes its comments; a comment on a note that
      // stays has no action that removes it alone.
      if (now->anno && (removed_notes.contains(*now->anno) || read_annotation_state(doc_, *now->anno))) continue;
      actions_.push_back(A::DeleteComment{t.id});
    }
    for (const auto& t : to_.signatures) {
      if (!t.state && state_of(from_.signatures, t.id)) actions_.push_back(A::DeleteSignature{t.id});
    }
  }

  // Records absent now but present in the target are written back whole, with their page id moved
  // to any page restored under a new id.
  void restore_records() {
    for (const auto& t : to_.annotations) {
      if (!t.state || state_of(from_.annotations, t.id)) continue;
      auto record = t.state->record;
      if (record.page_id) record.page_id = renames_(*record.page_id);
      actions_.push_back(std::move(record));
    }
    for (const auto& t : to_.comments) {
      if (!t.state || state_of(from_.comments, t.id)) continue;
      auto record = *t.state;
      if (record.page_id) record.page_id = renames_(*record.page_id);
      actions_.push_back(std::move(record));
    }
    for (const auto& t : to_.signatures) {
      if (!t.state || state_of(from_.signatures, t.id)) continue;
      auto record = *t.state;
      if (record.page_id) record.page_id = renames_(*record.page_id);
      actions_.push_back(std::move(record));
    }
  }

  // For records present both now and in the target, annotations get only a colour change and, for
  // notes, a position change. Comments get body, resolved flag and reply changes. Replies are
  // matched by id: those missing from the target are deleted before new ones are added.
  void change_records() {
    for (const auto& t : to_.annotations) {
      const auto* now = state_of(from_.annotations, t.id);
      if (!t.state || !now) continue;
      const auto& want = t.state->record;
      if (want.color != now->record.color) actions_.push_back(A::SetAnnotationColor{t.id, want.color});
      const auto* note = std::get_if<AnnoGeom::Note>(&want.geom.value);
      if (note && want.geom != now->record.geom) actions_.push_back(A::SetAnnotationPosition{t.id, note->x, note->y});
    }
    for (const auto& t : to_.comments) {
      const auto* now = state_of(from_.comments, t.id);
      if (!t.state || !now) continue;
      if (t.state->body != now->body) actions_.push_back(A::SetCommentBody{t.id, t.state->body});
      if (t.state->resolved != now->resolved) actions_.push_back(A::SetCommentResolved{t.id, t.state->resolved});
      const auto has = [](const auto& replies, const std::string& id) {
        return std::ranges::any_of(replies, [&](const auto& r) { return r.id == id; });
      };
      for (const auto& r : now->replies)
        if (!has(t.state->replies, r.id)) actions_.push_back(A::DeleteReply{t.id, r.id});
      for (const auto& r : t.state->replies)
        if (!has(now->replies, r.id)) actions_.push_back(A::AddReply{t.id, r.id, r.author, r.body});
    }
  }

  // Pages present now but absent in the target are deleted.
  void remove_pages() {
    for (const auto& t : to_.pages) {
      if (!t.state && state_of(from_.pages, t.id)) actions_.push_back(A::DeletePagePlan{t.id});
    }
  }

  const Document& doc_;
  const TargetStates& from_;
  const TargetStates& to_;
  const UndoHistory::IdSource& new_id_;
  Renames renames_;
  std::vector<std::string> shown_;  // the displayed sequence, with pages brought back so far
  std::vector<A> actions_;
};

}  // namespace

// Must be called before the actions apply, since the states read here become the entry's "before".
// An empty action list gives an empty label.
PendingGesture UndoHistory::begin(const Document& doc, std::span<const PdfViewerAction> actions) {
  return {actions.empty() ? std::string() : gesture_label(actions.front()), read_targets(doc, actions)};
}

// Once the stack exceeds kUndoHistoryLimit, the oldest entries are dropped from the front.
void UndoHistory::push(std::deque<Entry>& stack, Entry entry) {
  stack.push_back(std::move(entry));
  while (stack.size() > kUndoHistoryLimit) stack.pop_front();
}

void UndoHistory::record(const Document& doc, PendingGesture pending) {
  // The same ids are read again, so `after` lines up with `before`.
  TargetStates after = reread_targets(doc, pending.before);
  if (after == pending.before) return;  // nothing changed: nothing to take back
  push(undo_, Entry{std::move(pending.label), std::move(pending.before), std::move(after)});
  // A new change discards everything that could have been redone.
  redo_.clear();
}

std::optional<std::string_view> UndoHistory::next_label(HistoryStep step) const {
  if (stack(step).empty()) return std::nullopt;
  return stack(step).back().label;
}

// Undo goes from "after" to "before", and redo goes the other way. Nothing here changes the
// history; the caller applies the actions and then calls finish.
std::expected<StepPlan, StepRefusal> UndoHistory::plan(const Document& doc, HistoryStep step,
                                                       const docstore::ActorId& actor, const IdSource& new_id) const {
  if (stack(step).empty()) return std::unexpected(StepRefusal::NothingThere);
  const Entry& entry = stack(step).back();
  const TargetStates& from = step == HistoryStep::Undo ? entry.after : entry.before;
  const TargetStates& to = step == HistoryStep::Undo ? entry.before : entry.after;
  if (auto refused = differs(doc, from, to, actor)) return std::unexpected(*refused);
  Transition transition(doc, from, to, new_id);
  // The rename pairs travel with the plan so that finish can update the stored history.
  StepPlan out{step, entry.label, transition.run(), transition.renames().pairs()};
  return out;
}

// Pops the top of the stack the plan came from; with that stack empty, nothing happens. Rename
// pairs are applied to every stored entry, so later steps name a restored page by its new id.
void UndoHistory::finish(const Document& doc, const StepPlan& plan) {
  auto& source = stack(plan.step);
  if (source.empty()) return;
  Entry entry = std::move(source.back());
  source.pop_back();
  if (!plan.renamed_pages.empty()) {
    const Renames rn(plan.renamed_pages);
    for (auto* s : {&undo_, &redo_}) {
      for (auto& e : *s) {
        rename_states(e.before, rn);
        rename_states(e.after, rn);
      }
    }
    rename_states(entry.before, rn);
    rename_states(entry.after, rn);
  }
  // The state the step left is the one the step back starts from.
  if (plan.step == HistoryStep::Undo) {
    // After an undo, "before" now holds the document as the undo left it; a later redo is checked
    // against that state.
    entry.before = reread_targets(doc, entry.before);
    push(redo_, std::move(entry));
  } else {
    entry.after = reread_targets(doc, entry.after);
    push(undo_, std::move(entry));
  }
}

// Discards the next entry of that stack without touching the document; an empty stack is left as
// it is.
void UndoHistory::drop(HistoryStep step) {
  if (!stack(step).empty()) stack(step).pop_back();
}

// Empties both stacks; the document is not touched.
void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
}

}  // namespace pdf_actions
