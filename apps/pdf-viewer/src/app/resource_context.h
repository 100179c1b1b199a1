#pragma once
// The viewer as the automation surface sees it: the names it gives the shown
// document, shared with the search catalogue so that both hand out the same
// addresses. UI thread only.
#include <string>
#include <string_view>
#include <vector>

#include "actions/resource_address.h"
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

}  // namespace pdf_app
