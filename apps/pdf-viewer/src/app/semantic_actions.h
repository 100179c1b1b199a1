#pragma once
// Semantic actions on the viewer's accessibility nodes (ids in access_ids.h):
// what assistive technology and automation ask of a control by its id. Each
// goes the road the pointer takes for the same control: commands through the
// executor, operations through apply_operation, review changes dispatched as
// one change and read back at once, pickers through the file operations.
// Unknown and stale ids, and kinds a node does not take, are not handled and
// change nothing. UI thread only.
#include "velyn_ui/a11y/semantic_action.h"
#include "velyn_ui/widget.h"

namespace docstore {
class Document;
}

namespace pdf_app {

struct PdfApp;

// The rules are tried in a fixed order; the first whose id test matches
// decides. True when the action was handled (a redraw is then requested).
bool perform_semantic_action(PdfApp& app, const velyn_ui::a11y::SemanticAction& action, docstore::Document& document,
                             velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
