#pragma once
// What a change touches in the shared review, and the state of those things at
// one moment: the records (annotations, comments, signatures) and page entries
// named by a gesture's actions, each read exactly as stored, or absent. The
// undo history keeps these states from just before and just after a gesture.
// Reading never writes and never fails.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "actions/viewer_action.h"
#include "docstore/document.h"

namespace pdf_actions {

// Of the entries shown before a page entry, this many (the nearest) are kept
// to put it back in its place.
inline constexpr std::size_t kPageAnchorCandidates = 64;

// An annotation as stored, with the comments anchored to it (another
// reviewer's comment on it is a change to it).
struct AnnotationState {
  PdfViewerAction::RestoreAnnotation record;
  std::vector<std::string> comments;
  friend bool operator==(const AnnotationState&, const AnnotationState&) = default;
};

// A page entry as shown, where it is and what lies on it.
struct PageState {
  PagePlanEntry entry;
  std::vector<std::string> before;  // the entries shown before it, nearest first
  docstore::ObjId element;          // the plan element showing it (its op names the writer)
  std::vector<std::string> markup;  // ids of the annotations, comments and signatures on it
  friend bool operator==(const PageState&, const PageState&) = default;
};

template <class State>
struct TargetState {
  std::string id;
  std::optional<State> state;  // absent: not in the review
  friend bool operator==(const TargetState&, const TargetState&) = default;
};

// The states of one set of targets; each list holds an id once.
struct TargetStates {
  std::vector<TargetState<AnnotationState>> annotations;
  std::vector<TargetState<PdfViewerAction::RestoreComment>> comments;
  std::vector<TargetState<PdfViewerAction::RestoreSignature>> signatures;
  std::vector<TargetState<PageState>> pages;
  friend bool operator==(const TargetStates&, const TargetStates&) = default;
};

// The targets of `actions`, read from `doc` as it is before they apply:
// a deletion also names what goes with the target (a note's comments, a
// page's markup), a creation names the records it will make.
[[nodiscard]] TargetStates read_targets(const docstore::Document& doc, std::span<const PdfViewerAction> actions);
// The same targets read again (ids from `targets`, states from `doc`).
[[nodiscard]] TargetStates reread_targets(const docstore::Document& doc, const TargetStates& targets);

// The states of single records and page entries.
[[nodiscard]] std::optional<AnnotationState> read_annotation_state(const docstore::Document& doc, std::string_view id);
[[nodiscard]] std::optional<PdfViewerAction::RestoreComment> read_comment_state(const docstore::Document& doc,
                                                                              std::string_view id);
[[nodiscard]] std::optional<PdfViewerAction::RestoreSignature> read_signature_state(const docstore::Document& doc,
                                                                                  std::string_view id);
[[nodiscard]] std::optional<PageState> read_page_state(const docstore::Document& doc, std::string_view id);

}  // namespace pdf_actions
