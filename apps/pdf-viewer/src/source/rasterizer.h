#pragma once
// The worker-side PDFium document of an opened (or imported) PDF with the size
// of each of its pages. Worker thread only.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/document.h"
#include "source/document_permissions.h"
#include "source/pdfium_handles.h"
#include "source/pdfium_library.h"

namespace pdf::source {

inline constexpr std::size_t kOpenPageLimit = 2048;
inline constexpr std::size_t kOutlineEntryLimit = 200;

// Why PDFium did not give a document: it asks for a password (none was
// given, or the one given is not the user's or the owner's), or anything else
// (not a PDF, damaged, out of the page or size limits).
enum class LoadFailure : std::uint8_t { NeedsPassword, Unusable };

class Rasterizer {
 public:
  // Loads `bytes` with `password` (NUL-terminated; nullptr: none) and reads
  // every page size.
  // Fails when PDFium cannot load it, it has 0 or more than `page_limit`
  // pages, or any page size cannot be read or is not valid.
  static std::expected<Rasterizer, LoadFailure> load(const Pdfium& pdfium, std::vector<std::uint8_t> bytes,
                                                      const char* password,
                                                      std::size_t page_limit = kOpenPageLimit);
  // The same over bytes shared with another reader (the file's hash is taken
  // from them meanwhile).
  static std::expected<Rasterizer, LoadFailure> load(const Pdfium& pdfium,
                                                      std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                      const char* password,
                                                      std::size_t page_limit = kOpenPageLimit);
  // load without a password, its failure's kind discarded (imported content).
  static std::optional<Rasterizer> open(const Pdfium& pdfium, std::vector<std::uint8_t> bytes,
                                        std::size_t page_limit = kOpenPageLimit);

  const Pdfium& pdfium() const { return *pdfium_; }
  const PdfiumApi& api() const { return pdfium_->api(); }
  FPDF_DOCUMENT handle() const { return document_.get(); }
  // The PDF as loaded; lives as long as this rasterizer.
  std::span<const std::uint8_t> bytes() const { return *bytes_; }
  const std::vector<PageSize>& page_sizes() const { return page_sizes_; }
  std::size_t page_count() const { return page_sizes_.size(); }
  // Whether it was opened through a security handler, and what that grants.
  const DocumentProtection& protection() const { return protection_; }

  // Information entry `tag` ("Title", "Author", ...): empty when absent.
  std::string meta_text(const char* tag) const;
  // The bookmark tree flattened depth first, level 0, at most 200 entries.
  std::vector<OutlineEntry> outline() const;

 private:
  Rasterizer() = default;
  const Pdfium* pdfium_ = nullptr;
  // PDFium reads from the buffer for as long as the document is open, so the
  // bytes live in a stable heap block owned here and are declared first
  // (destroyed last).
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  PdfiumDocument document_;
  std::vector<PageSize> page_sizes_;
  DocumentProtection protection_;
};

// UTF-16LE (as PDFium returns strings) to UTF-8; unpaired surrogates dropped.
std::string utf16le_to_utf8(const unsigned char* data, std::size_t bytes);

}  // namespace pdf::source
