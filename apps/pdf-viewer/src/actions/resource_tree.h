#pragma once
// The viewer as addressable resources: the document, its pages, outline, the
// current search and its matches, annotations with their comments, comments
// of their own, replies and signatures, each with the actions the interface
// offers for it. Navigation and file commands carry a PdfOperation, changes to
// the shared review a PdfViewerAction; invoking one dispatches exactly that.
//
// Everything is built from a ResourceContext, a snapshot the caller takes on
// every request; nothing is kept between requests. Lists are windows of
// kResourceWindow entries: the tree stays small however long the document,
// and resolve_resource still finds what lies beyond a window.
//
//   auto tree = pdf_actions::resource_tree(context);
//   auto page = pdf_actions::resolve_resource(context, "pdf.page:doc:source-3");
//   auto action = velyn_actions::invocation(*page->find_action("open"), args);
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action_ids.h"
#include "actions/resource_address.h"
#include "actions/review_model.h"
#include "actions/viewer_action.h"
#include "velyn_actions/resource.h"

namespace pdf_actions {

// At most this many pages, outline entries, matches, annotations, comments
// without an annotation, signatures, and replies per comment.
inline constexpr std::size_t kResourceWindow = 32;

// Where a note added through automation sits on its page, in points.
inline constexpr double kAutomationNoteX = 64;
inline constexpr double kAutomationNoteY = 64;
// The box of a typed signature added through automation, in points.
inline constexpr double kTypedSignatureX = 330;
inline constexpr double kTypedSignatureY = 654;
inline constexpr double kTypedSignatureWidth = 218;
inline constexpr double kTypedSignatureHeight = 74;

// What the resources are made of: the viewer at one moment.
struct ResourceContext {
  std::string document_key;                 // the bound record's id, "sample" or "document"
  std::string display_name;                 // the document's name, or empty
  std::vector<PagePlanEntry> pages;         // the displayed sequence, in order
  std::uint64_t current_page = 1;           // from 1
  std::uint64_t page_count = 0;
  std::string author;                       // written into new markup
  std::string today;                        // "YYYY-MM-DD" in UTC, the date of new signatures
  std::string search_query;                 // as typed
  SearchFlags search_flags;
  std::vector<std::uint64_t> match_pages;   // the page of each match of the current search, in order
  std::vector<OutlineItem> outline;
  ReviewModel review;
  std::int64_t note_counter = NoteSequence::kStart;  // the note sequence now; a note made now gets one more
  bool can_undo = false;  // this viewer has a change of its own to take back
  bool can_redo = false;  // ... or one it took back to make again
  // The import that restores the review the opened PDF carries, while it is
  // offered (not restored yet, not dismissed).
  std::optional<PdfViewerAction::ImportFileReview> restore_review;
};

// Where new ids come from. The default makes fresh version 4 UUIDs; tests
// pass their own to get known ids. It is copied into the actions that make
// ids when invoked.
using IdSource = std::function<std::string()>;

// The document root in a list of one: its actions, then its pages (from the
// current one), outline, search with its matches, annotations with their
// comments, comments without an annotation, and signatures.
//
// An action with a text input or a path parameter carries what its
// derivation makes of empty text. An action whose encoding fails (text that
// is not UTF-8) is left out of its resource.
[[nodiscard]] std::vector<velyn_actions::Resource> resource_tree(const ResourceContext& context,
                                                                 const IdSource& new_id = new_uuid);

// The one resource with `address`, built as in the tree, or none. Pages,
// outline entries, annotations, comments and signatures are found beyond the
// tree's windows; an annotation comes without its comments. A match's address
// resolves only while its search key is the current one and the match at its
// index still lies on its page.
[[nodiscard]] std::optional<velyn_actions::Resource> resolve_resource(const ResourceContext& context,
                                                                      std::string_view address,
                                                                      const IdSource& new_id = new_uuid);

}  // namespace pdf_actions
