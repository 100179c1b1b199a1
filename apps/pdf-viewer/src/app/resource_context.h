#pragma once
// The viewer as the automation surface sees it: the snapshot its resource
// tree is built from, and the names it gives the shown document, shared with
// the search catalogue so that both hand out the same addresses. UI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/resource_address.h"
#include "actions/resource_tree.h"
#include "source/document.h"

namespace pdf_app {

struct PdfApp;

// The name of the built-in sample in addresses, which has no record.
inline constexpr std::string_view kSampleDocumentKey = "sample";
// The name of any other document without a record.
inline constexpr std::string_view kUnboundDocumentKey = "document";

// The text of the record the viewer is bound to; else kSampleDocumentKey for
// the built-in sample, kUnboundDocumentKey otherwise.
[[nodiscard]] std::string document_key(const PdfApp& app);

// The outline entries as their keys see them.
[[nodiscard]] std::vector<pdf_actions::OutlineItem> outline_items(const std::vector<pdf::source::OutlineEntry>& outline);

// The snapshot of the viewer now. None while no document is shown, or while
// the viewer waits for the record of the document it shows: until then its
// review belongs to another record.
[[nodiscard]] std::optional<pdf_actions::ResourceContext> resource_context(const PdfApp& app);

}  // namespace pdf_app
