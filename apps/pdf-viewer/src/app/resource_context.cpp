#include "app/resource_context.h"

#include "app/pdf_app.h"

namespace pdf_app {

std::string document_key(const PdfApp& app) {
  if (app.record) return app.record->id.to_string();
  // Only the built-in sample is shown without a file behind it.
  if (app.doc && app.doc->path.empty()) return std::string(kSampleDocumentKey);
  return std::string(kUnboundDocumentKey);
}

std::vector<pdf_actions::OutlineItem> outline_items(const std::vector<pdf::source::OutlineEntry>& outline) {
  std::vector<pdf_actions::OutlineItem> items;
  items.reserve(outline.size());
  for (const auto& e : outline) items.push_back({e.title, e.page, e.level});
  return items;
}

}  // namespace pdf_app
