#pragma once
// Reading a plan page's links from PDFium: the link annotations' rectangles
// and where each leads, with the destination mapped onto the page sequence
// the worker renders now. Worker thread only.
#include <cstdint>

#include "source/link_layer.h"
#include "source/worker_document.h"

namespace pdf::source {

// The links of plan position `page_index`; an empty layer when the position
// is outside the plan, awaits content, or its page cannot be loaded. Each
// source page is read once and kept (kLinkCachePages); destinations are
// placed in the current plan on every call. Worker thread only.
SharedLinkLayer read_page_links(WorkerDocument& doc, std::uint64_t page_index);

}  // namespace pdf::source
