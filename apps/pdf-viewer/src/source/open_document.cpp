#include "source/open_document.h"

#include <glib.h>

#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "blobstore/blob_store.h"
#include "source/bounded_read.h"
#include "source/file_review.h"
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

using FileReviewReading = std::future<std::shared_ptr<const FileReview>>;

std::shared_ptr<const FileReview> read_reviews(const std::vector<std::uint8_t>& bytes, const std::string& hash) {
  FileReview review = read_file_review(bytes, hash);
  if (review.empty()) return nullptr;
  return std::make_shared<const FileReview>(std::move(review));
}

// What is read of the file beside PDFium's parse, on a helper thread (all
// only read the bytes): its SHA-256, which the open waits for, then what it
// holds of reviews (file_review.h; the hash names its records), which the open
// hands on unread, so neither adds to the open on a machine with a second
// core. Small files, or a system that refuses the thread, are hashed in place
// and their reviews read when first asked for.
class SideReadingTask {
 public:
  explicit SideReadingTask(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {
    if (bytes_->size() < kConcurrentReadingBytes) return;
    auto hashed = std::make_shared<std::promise<std::string>>();
    try {
      hash_ = hashed->get_future();
      reviews_ = std::async(std::launch::async, [bytes = bytes_, hashed] {
        std::string hash = blobstore::hash_of(*bytes);
        hashed->set_value(hash);
        return read_reviews(*bytes, hash);
      });
    } catch (const std::system_error&) {
      hash_.reset();
      reviews_.reset();
    }
  }
  // A reading not handed on is waited for (the future's own destructor): the
  // bytes it reads are shared, so only the wait matters.
  SideReadingTask(const SideReadingTask&) = delete;
  SideReadingTask& operator=(const SideReadingTask&) = delete;

  std::string hash() {
    if (!hash_) return blobstore::hash_of(*bytes_);
    std::string hash = hash_->get();
    hash_.reset();
    return hash;
  }
  // The reading of the file's reviews, to wait for later; without a helper
  // thread it runs on the thread that first waits for it.
  FileReviewReading reviews(const std::string& hash) {
    if (reviews_) {
      FileReviewReading reading = std::move(*reviews_);
      reviews_.reset();
      return reading;
    }
    return std::async(std::launch::deferred, [bytes = bytes_, hash] { return read_reviews(*bytes, hash); });
  }

 private:
  // Below this a thread costs about what the reading does.
  static constexpr std::size_t kConcurrentReadingBytes = 256 * 1024;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::optional<std::future<std::string>> hash_;
  std::optional<FileReviewReading> reviews_;
};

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

std::vector<OutlineEntry> read_outline(const WorkerDocument& document) {
  ProfileStep step("outline (bookmarks)");
  return document.sources.front().rasterizer.outline();
}

std::expected<OpenResult, OpenError> open_document(const std::filesystem::path& path, PdfiumLookup lookup,
                                                   const velyn::Secret* password) {
  ProfileStep read_step("fs::read");
  auto bytes = read_bounded(path, kOpenSizeLimit);
  read_step.finish();
  if (!bytes) return std::unexpected(OpenError(bytes.error()));
  const std::string file_name = display_file_name(path);
  const std::string stem = display_file_stem(path);
  const auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  SideReadingTask side_reading(shared);

  // Timed from the lookup, so the first open includes library discovery.
  ProfileStep parse_step("Rasterizer::open (pdfium parse + page sizes)");
  const Pdfium* pdfium = lookup();
  std::expected<Rasterizer, LoadFailure> raster = std::unexpected(LoadFailure::Unusable);
  if (pdfium != nullptr) {
    const bool given = password != nullptr && !password->empty();
    raster = Rasterizer::load(*pdfium, shared, given ? password->c_str() : nullptr);
    // Decided here, before the text-only path: that path would only say
    // that the file is encrypted.
    if (!raster && raster.error() == LoadFailure::NeedsPassword) {
      parse_step.finish();
      if (given) return std::unexpected(OpenError(OpenFailureKind::WrongPassword, std::string(kWrongPasswordText)));
      return std::unexpected(OpenError(OpenFailureKind::PasswordRequired, std::string(kPasswordRequiredText)));
    }
  }
  parse_step.finish();
  ProfileStep hash_step("content hash (SHA-256, waited for)");
  const std::string content_hash = side_reading.hash();
  hash_step.finish();

  if (raster) {
    auto worker = std::make_unique<WorkerDocument>(std::move(*raster));
    worker->opened_hash = content_hash;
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

    OpenResult result;
    result.opened.document = std::move(doc);
    result.opened.file_name = file_name;
    result.opened.content_hash = content_hash;
    result.opened.page_sizes = std::move(sizes);
    result.opened.protection = source.protection();
    // Kept even for a protected file, whose reviews are never answered
    // (file_review_now): a reading already under way finishes on its thread.
    worker->file_review_reading = side_reading.reviews(content_hash);
    result.worker = std::move(worker);
    return result;
  }

  auto document = open_text_only(*shared, stem);
  if (!document) return std::unexpected(OpenError(document.error()));
  OpenResult result;
  result.opened.document = std::move(*document);
  result.opened.file_name = file_name;
  result.opened.content_hash = content_hash;
  return result;
}

}  // namespace pdf::source
