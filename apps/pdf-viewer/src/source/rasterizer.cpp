/*
 * Loads a PDF from memory into a Rasterizer, recording its security handler permissions and every
 * page size up front, and reads text back out of the open document. The vector-taking load moves
 * its bytes into a shared heap block and hands off to the shared load; open is that load without a
 * password, with the failure kind dropped. meta_text and outline first ask PDFium for a length,
 * then fill a buffer of that size and convert its UTF-16LE to UTF-8.
 */
#include "source/rasterizer.h"

#include <glib.h>

#include <fmt/format.h>

#include "source/profile.h"

namespace pdf::source {
namespace {

// A larger reported length is treated like an absent string and yields nothing; it is never
// truncated.
constexpr unsigned long kTitleBufferLimit = 64 * 1024;  // bytes of UTF-16 per bookmark title / meta value

// Steps through UTF-8 code points, so the input must be valid UTF-8, which utf16le_to_utf8
// produces; an empty string counts as white space.
bool only_white_space(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (!g_unichar_isspace(g_utf8_get_char(p))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

}  // namespace

// An odd trailing byte is ignored, since only whole 16-bit units are read.
std::string utf16le_to_utf8(const unsigned char* data, std::size_t bytes) {
  std::string out;
  out.reserve(bytes / 2);
  const std::size_t units = bytes / 2;
  auto unit = [&](std::size_t i) { return static_cast<std::uint32_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = unit(i);
    if (c == 0) break;  // PDFium terminates its strings
    // A high surrogate in the last unit fails this test and is dropped by the branch below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        // Only the lone high surrogate is dropped; i is not advanced, so the following unit is
        // still decoded on the next pass.
        continue;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    // Six bytes hold the longest sequence g_unichar_to_utf8 writes.
    char buffer[6];
    int len = g_unichar_to_utf8(c, buffer);
    out.append(buffer, static_cast<std::size_t>(len));
  }
  return out;
}

std::expected<Rasterizer, LoadFailure> Rasterizer::load(const Pdfium& pdfium, std::vector<std::uint8_t> bytes,
                                                        const char* password, std::size_t page_limit) {
  return load(pdfium, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), password, page_limit);
}

std::expected<Rasterizer, LoadFailure> Rasterizer::load(const Pdfium& pdfium,
                                                        std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                        const char* password, std::size_t page_limit) {
  const PdfiumApi& api = pdfium.api();
  Rasterizer r;
  r.pdfium_ = &pdfium;
  // Set before the document is loaded so the buffer PDFium reads from is already owned by the
  // result.
  r.bytes_ = std::move(bytes);

  ProfileStep load("  FPDF_LoadMemDocument64 (parse from memory)");
  FPDF_DOCUMENT raw =
      api.FPDF_LoadMemDocument64(r.bytes_->data(), r.bytes_->size(), password);
  load.finish();
  if (raw == nullptr) {
    // Asked at once: the next PDFium call on this thread may reset it.
    return std::unexpected(api.FPDF_GetLastError() == kFpdfErrPassword ? LoadFailure::NeedsPassword
                                                                       : LoadFailure::Unusable);
  }
  // Wrapped before any later failure return, so the page checks below close the document when they
  // bail out.
  r.document_ = PdfiumDocument(raw, PdfiumDocumentCloser{&api});
  // The revision is -1 without a security handler.
  if (api.FPDF_GetSecurityHandlerRevision(raw) >= 0) {
    r.protection_ = DocumentProtection{true, static_cast<std::uint32_t>(api.FPDF_GetDocPermissions(raw))};
  }

  const int count = api.FPDF_GetPageCount(raw);
  // The sign check comes first so the size_t cast cannot turn a negative count into a huge one.
  if (count <= 0 || static_cast<std::size_t>(count) > page_limit) return std::unexpected(LoadFailure::Unusable);

  auto loop_start = std::chrono::steady_clock::now();
  r.page_sizes_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    FS_SIZEF size{};
    if (!api.FPDF_GetPageSizeByIndexF(raw, i, &size)) return std::unexpected(LoadFailure::Unusable);
    PageSize page{static_cast<double>(size.width), static_cast<double>(size.height)};
    if (!page_size_valid(page)) return std::unexpected(LoadFailure::Unusable);
    r.page_sizes_.push_back(page);
  }
  if (profiling_enabled()) {
    emit_profile_line(fmt::format("[pdf-profile]   page_size loop ({} pages): {:.1f}ms", count, elapsed_ms(loop_start)));
  }
  return r;
}

std::optional<Rasterizer> Rasterizer::open(const Pdfium& pdfium, std::vector<std::uint8_t> bytes,
                                           std::size_t page_limit) {
  auto loaded = load(pdfium, std::move(bytes), nullptr, page_limit);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

std::string Rasterizer::meta_text(const char* tag) const {
  const PdfiumApi& a = api();
  unsigned long needed = a.FPDF_GetMetaText(handle(), tag, nullptr, 0);
  // A length of 2 or less is at most the two-byte terminator, so absent and empty entries both
  // give an empty string.
  if (needed <= 2 || needed > kTitleBufferLimit) return {};
  std::vector<unsigned char> buffer(needed);
  unsigned long got = a.FPDF_GetMetaText(handle(), tag, buffer.data(), needed);
  // The smaller of the two lengths keeps conversion inside the buffer.
  return utf16le_to_utf8(buffer.data(), std::min<unsigned long>(got, needed));
}

std::vector<OutlineEntry> Rasterizer::outline() const {
  const PdfiumApi& a = api();
  std::vector<OutlineEntry> entries;
  // Explicit stack instead of recursion: a hostile file may nest deeply. Cycles
  // are bounded by the visit cap.
  constexpr std::size_t kVisitLimit = 100000;
  std::size_t visits = 0;
  std::vector<FPDF_BOOKMARK> stack;
  if (FPDF_BOOKMARK first = a.FPDFBookmark_GetFirstChild(handle(), nullptr)) stack.push_back(first);
  // Hitting either limit ends the walk early and returns the entries gathered so far.
  while (!stack.empty() && entries.size() < kOutlineEntryLimit && visits < kVisitLimit) {
    FPDF_BOOKMARK mark = stack.back();
    stack.pop_back();
    ++visits;
    // Depth first: the next sibling waits below the first child.
    if (FPDF_BOOKMARK next = a.FPDFBookmark_GetNextSibling(handle(), mark)) stack.push_back(next);
    if (FPDF_BOOKMARK child = a.FPDFBookmark_GetFirstChild(handle(), mark)) stack.push_back(child);

    unsigned long needed = a.FPDFBookmark_GetTitle(mark, nullptr, 0);
    // Skipping an untitled bookmark still keeps its sibling and child, already pushed, so its
    // subtree is visited.
    if (needed <= 2 || needed > kTitleBufferLimit) continue;
    std::vector<unsigned char> buffer(needed);
    unsigned long got = a.FPDFBookmark_GetTitle(mark, buffer.data(), needed);
    std::string title = utf16le_to_utf8(buffer.data(), std::min<unsigned long>(got, needed));
    if (title.empty() || only_white_space(title)) continue;

    // Page numbers are 1-based; no destination or a negative index leaves page 1.
    std::uint64_t page = 1;
    if (FPDF_DEST dest = a.FPDFBookmark_GetDest(handle(), mark)) {
      int index = a.FPDFDest_GetDestPageIndex(handle(), dest);
      if (index >= 0) page = static_cast<std::uint64_t>(static_cast<std::uint16_t>(index)) + 1;
    }
    entries.push_back(OutlineEntry{std::move(title), page, 0});
  }
  return entries;
}

}  // namespace pdf::source
