#pragma once
// Turning a file path into an opened document: PDFium when available and able,
// else the text-only path. Worker thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "source/document.h"
#include "source/source_protocol.h"
#include "source/worker_document.h"
#include "velyn/error.h"
#include "velyn/secret.h"

namespace pdf::source {

struct OpenResult {
  OpenedDocument opened;                   // what the interface receives
  std::unique_ptr<WorkerDocument> worker;  // PDFium path only; stays in the worker
};

// File name (last component, or "Document") and stem (name without extension,
// falling back to the name, then "Document") of `path`.
std::string display_file_name(const std::filesystem::path& path);
std::string display_file_stem(const std::filesystem::path& path);

// A failed open: one text, and its kind (source_protocol.h). Any velyn::Error
// converts to a failure of kind Other.
struct OpenError {
  OpenFailureKind kind = OpenFailureKind::Other;
  std::string message;

  OpenError(velyn::Error error) : message(std::move(error.message)) {}  // NOLINT: implicit by design
  OpenError(OpenFailureKind failure, std::string text) : kind(failure), message(std::move(text)) {}
};

inline constexpr std::string_view kPasswordRequiredText = "this PDF needs a password";
inline constexpr std::string_view kWrongPasswordText = "the password is not correct";

// Opens `path` with the process-wide PDFium (nullptr: text-only) and the
// given password (nullptr: none). Every failure is one text (see the read and
// text-only limits). A PDF that PDFium refuses for its password fails with
// PasswordRequired (no password given) or WrongPassword, never reaching the
// text-only path, which refuses encrypted files anyway.
// `lookup` is called after the file was read (tests pass one returning nullptr
// to force the text-only path).
using PdfiumLookup = const Pdfium* (*)();
std::expected<OpenResult, OpenError> open_document(const std::filesystem::path& path,
                                                   PdfiumLookup lookup = &shared_pdfium,
                                                   const velyn::Secret* password = nullptr);

// The bookmarks of the opened file (its first source), pages numbered from 1.
// Not part of the open: the first page is shown before they are read.
std::vector<OutlineEntry> read_outline(const WorkerDocument& document);

// The text-only path on bytes already read. `title` becomes the title.
inline constexpr std::size_t kTextBudgetTotal = 16ull * 1024 * 1024;
inline constexpr std::size_t kTextBudgetPerPage = 1024 * 1024;
inline constexpr std::size_t kTextInitialCapacity = 64 * 1024;
velyn::Result<Document> open_text_only(const std::vector<std::uint8_t>& bytes, std::string title);

// A sink with a byte limit: a write that does not fit is refused whole and
// marks the sink exceeded.
class BoundedTextSink {
 public:
  BoundedTextSink(std::size_t limit, std::size_t initial_capacity);
  velyn::Result<void> write(std::string_view bytes);
  bool exceeded() const { return exceeded_; }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::size_t limit_;
  std::string text_;
  bool exceeded_ = false;
};

}  // namespace pdf::source
