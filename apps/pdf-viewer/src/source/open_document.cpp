#include "source/open_document.h"

#include <glib.h>

#include "blobstore/blob_store.h"
#include "source/bounded_read.h"
#include "source/profile.h"
#include "velyn/try.h"
#include "velyn/utf8.h"

namespace pdf::source {
namespace {

bool blank(const std::string& text) {
  const char* p = text.c_str();
  while (*p != '\0') {
    if (!g_unichar_isspace(g_utf8_get_char(p))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

}  // namespace

std::string display_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !velyn::is_valid_utf8(name)) return "Document";
  return name;
}

std::string display_file_stem(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  if (!stem.empty() && path.has_extension() && velyn::is_valid_utf8(stem)) return stem;
  return display_file_name(path);
}

std::expected<OpenResult, OpenError> open_document(const std::filesystem::path& path, PdfiumLookup lookup,
                                                   const velyn::Secret* password) {
  ProfileStep read_step("fs::read");
  auto bytes = read_bounded(path, kOpenSizeLimit);
  read_step.finish();
  if (!bytes) return std::unexpected(OpenError(bytes.error()));
  const std::string content_hash = blobstore::hash_of(*bytes);
  const std::string file_name = display_file_name(path);
  const std::string stem = display_file_stem(path);

  // Timed from the lookup, so the first open includes library discovery.
  ProfileStep parse_step("Rasterizer::open (pdfium parse + page sizes)");
  const Pdfium* pdfium = lookup();
  std::expected<Rasterizer, LoadFailure> raster = std::unexpected(LoadFailure::Unusable);
  if (pdfium != nullptr) {
    const bool given = password != nullptr && !password->empty();
    raster = Rasterizer::load(*pdfium, std::move(*bytes), given ? password->c_str() : nullptr);
    // Decided here, before the text-only path: that path would only say
    // that the file is encrypted.
    if (!raster && raster.error() == LoadFailure::NeedsPassword) {
      parse_step.finish();
      if (given) return std::unexpected(OpenError(OpenFailureKind::WrongPassword, std::string(kWrongPasswordText)));
      return std::unexpected(OpenError(OpenFailureKind::PasswordRequired, std::string(kPasswordRequiredText)));
    }
  } else {
    bytes->clear();
    bytes->shrink_to_fit();
  }
  parse_step.finish();

  if (raster) {
    auto worker = std::make_unique<WorkerDocument>(std::move(*raster));
    const Rasterizer& source = worker->sources.front().rasterizer;

    ProfileStep meta_step("metadata");
    std::string title = source.meta_text("Title");
    std::string author = source.meta_text("Author");
    std::string subject = source.meta_text("Subject");
    meta_step.finish();
    if (title.empty() || blank(title)) title = stem;

    std::vector<PageSize> sizes = worker->plan_page_sizes();
    const PageSize first = sizes.empty() ? kDefaultPageSize : sizes.front();

    ProfileStep blank_step("Document::blank_pages");
    Document doc = Document::blank_pages(std::move(title), std::move(author), worker->plan.size(), first.width,
                                         first.height);
    doc.subject = std::move(subject);
    blank_step.finish();

    ProfileStep outline_step("outline (bookmarks)");
    doc.outline = source.outline();
    outline_step.finish();

    OpenResult result;
    result.opened.document = std::move(doc);
    result.opened.file_name = file_name;
    result.opened.content_hash = content_hash;
    result.opened.page_sizes = std::move(sizes);
    result.opened.protection = source.protection();
    result.worker = std::move(worker);
    return result;
  }

  // Text-only: the bytes went to PDFium (or were dropped), so read them again.
  auto again = read_bounded(path, kOpenSizeLimit);
  if (!again) return std::unexpected(again.error());
  auto document = open_text_only(*again, stem);
  if (!document) return std::unexpected(document.error());
  OpenResult result;
  result.opened.document = std::move(*document);
  result.opened.file_name = file_name;
  result.opened.content_hash = blobstore::hash_of(*again);
  return result;
}

}  // namespace pdf::source
