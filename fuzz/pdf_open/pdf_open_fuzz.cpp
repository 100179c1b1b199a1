// A PDF a user opens, through both ways the worker reads one:
//  - PDFium, as an open runs: the file read from disk, its metadata and page
//    sizes, then what the viewer asks for next: page 1 rendered, its text
//    layer, the outline walk;
//  - the text-only path (poppler), as an open runs when PDFium is absent or
//    refuses the file: encryption check, pages, text, blocks.
// Both run on every input: a file either reader takes is a file a user may
// open, and one corpus seeds both. Nothing may crash; every failure is a value.
//
// PDFium and poppler are not instrumented: coverage guides only our code
// around them. Without PDFium (no library found) only the text-only path runs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "source/open_document.h"
#include "source/page_render.h"
#include "source/page_text.h"

namespace {

using namespace pdf::source;

// A width the viewer asks for at its usual zoom, kept small: the render
// exercises the same code at any width.
constexpr std::uint32_t kRenderWidth = 240;

const std::filesystem::path& input_path() {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("pdf_open_fuzz." + std::to_string(::getpid()) + ".pdf");
  return path;
}

const Pdfium* no_pdfium() { return nullptr; }

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "pdf_open: %s\n", what);
  std::abort();
}

void read_like_the_viewer(OpenResult& opened) {
  const Document& doc = opened.opened.document;
  check(!doc.pages.empty(), "an opened document has no page slot");
  if (!opened.worker) return;
  WorkerDocument& worker = *opened.worker;
  check(opened.opened.page_sizes.size() == doc.pages.size(), "page sizes and page slots differ");
  if (auto image = render_page(worker, 0, kRenderWidth)) {
    check(image->rgba && image->rgba->size() == image->byte_size(), "a rendered image holds the wrong byte count");
  }
  if (SharedTextLayer layer = read_text_layer(worker, 0)) {
    for (const CharBox& box : layer->boxes) check(box.byte_offset < layer->text.size(), "a box past the text");
  }
  (void)read_outline(worker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return 0;
  }
  if (auto opened = open_document(input_path())) read_like_the_viewer(*opened);
  if (auto text_only = open_document(input_path(), &no_pdfium)) {
    check(!text_only->worker && !text_only->opened.document.pages.empty(), "a text-only open without pages");
  }
  std::error_code ignored;
  std::filesystem::remove(input_path(), ignored);
  return 0;
}
