#pragma once
// This viewer's history of its own changes to the shared review, and the
// changes that take one back or make it again.
//
// An entry holds the targets of one gesture (review_targets.h) as they were
// just before it and just after it. Undoing brings every target from its
// after state to its before state with ordinary viewer actions, which go out
// as one change like any other, so every replica sees the undo; redoing goes
// the other way. A step is refused whole when a target is no longer in the
// state the step starts from: this viewer's later steps were taken back
// first, so whoever moved it since was another reviewer, and their change is
// never undone. A page entry whose id was deleted never returns: bringing the
// page back makes a new entry, and from then on every entry of the history
// that named the old id names the new one.
//
// Invariants: each stack holds at most kUndoHistoryLimit entries (the oldest
// goes first); recording a gesture empties the redo stack; a refused step
// leaves its stack; a gesture that changed nothing is not recorded.
// UI thread only, like the document it reads.
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/review_targets.h"
#include "actions/viewer_action.h"
#include "docstore/document.h"

namespace pdf_actions {

inline constexpr std::size_t kUndoHistoryLimit = 200;

enum class HistoryStep { Undo, Redo };

// Why a step cannot be taken.
enum class StepRefusal {
  NothingThere,     // the stack is empty
  ChangedByOthers,  // a target differs from the state the step starts from
  DeletedByOthers,  // a target the step starts from is gone
};

// The status texts, verbatim: "Nothing to undo", "Can't redo: someone else
// has deleted it since"...
[[nodiscard]] std::string refusal_text(HistoryStep step, StepRefusal refusal);

// A gesture's targets read before its actions go out.
struct PendingGesture {
  std::string label;
  TargetStates before;
};

// What one step dispatches, and what it renames.
struct StepPlan {
  HistoryStep step = HistoryStep::Undo;
  std::string label;
  std::vector<PdfViewerAction> actions;
  std::vector<std::pair<std::string, std::string>> renamed_pages;  // deleted id, the new entry's id
};

// How a gesture is named in the status after a step: "highlight", "page move".
[[nodiscard]] std::string gesture_label(const PdfViewerAction& first);

class UndoHistory {
 public:
  using IdSource = std::function<std::string()>;

  // Reads what `actions` touch, before they are dispatched.
  [[nodiscard]] static PendingGesture begin(const docstore::Document& doc, std::span<const PdfViewerAction> actions);
  // After the gesture's change went out: keeps it unless it changed nothing,
  // and empties the redo stack when it is kept.
  void record(const docstore::Document& doc, PendingGesture pending);

  [[nodiscard]] bool can(HistoryStep step) const { return !stack(step).empty(); }
  [[nodiscard]] std::size_t size(HistoryStep step) const { return stack(step).size(); }
  // The label of the entry the step would take.
  [[nodiscard]] std::optional<std::string_view> next_label(HistoryStep step) const;

  // The actions that take the step on `doc`, whose own changes are made by
  // `actor`; a page brought back is a new entry, "page-" (or for an
  // imported page "import-") followed by `new_id()`.
  [[nodiscard]] std::expected<StepPlan, StepRefusal> plan(const docstore::Document& doc, HistoryStep step,
                                                          const docstore::ActorId& actor,
                                                          const IdSource& new_id) const;
  // After the plan's change went out: the entry moves to the other stack with
  // the state it left behind, and renamed pages are renamed everywhere.
  void finish(const docstore::Document& doc, const StepPlan& plan);
  // The step was refused: its entry can never be taken and leaves.
  void drop(HistoryStep step);
  void clear();

 private:
  struct Entry {
    std::string label;
    TargetStates before, after;
  };
  [[nodiscard]] const std::deque<Entry>& stack(HistoryStep step) const {
    return step == HistoryStep::Undo ? undo_ : redo_;
  }
  [[nodiscard]] std::deque<Entry>& stack(HistoryStep step) { return step == HistoryStep::Undo ? undo_ : redo_; }
  static void push(std::deque<Entry>& stack, Entry entry);

  std::deque<Entry> undo_;
  std::deque<Entry> redo_;
};

}  // namespace pdf_actions
