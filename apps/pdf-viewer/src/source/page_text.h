#pragma once
// Reading a plan page's text layer, or a source page's text alone, from
// PDFium, with the worker's layer cache and the sources' text indexes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source/page_image.h"
#include "source/worker_document.h"

namespace pdf::source {

inline constexpr std::size_t kPageCharLimit = 100000;

// One character as PDFium reports it: code point and loose box in page space
// (left, bottom, right, top), or no box when it could not be read.
struct RawChar {
  std::uint32_t code = 0;
  std::optional<FS_RECTF> box;
};

// The layer for `chars` on a page of height `page_height`: NUL, surrogates
// and values above U+10FFFF are left out; more than kPageCharLimit kept
// characters give an empty layer.
TextLayer build_text_layer(const std::vector<RawChar>& chars, double page_height);

// The text of the layer build_text_layer makes of `chars`, without its boxes.
std::string build_page_text(const std::vector<RawChar>& chars);

// The text layer of plan position `page_index`; empty when the page or its
// text cannot be loaded. Worker thread only.
// Its text goes into the source's text index too.
SharedTextLayer read_text_layer(WorkerDocument& doc, std::uint64_t page_index);

// The text of page `page` of source `source` (which exist), exactly as its
// layer would hold it: from the source's text index, a cached layer, or read
// from PDFium without boxes (and then kept in the index). Worker thread only.
std::string read_source_page_text(WorkerDocument& doc, std::size_t source, std::size_t page);

}  // namespace pdf::source
