/*
 * Keeps one page source's content hash and its page-text index. The SHA-256 digest is worked out
 * with OpenSSL, one slice for each `advance` call. Once the hex digest is known, the memory index
 * is swapped for the on-disk index opened under that digest, carrying along the pages already
 * read. `settle` calls `advance` until it returns false. `on_disk_` marks both a finished move and
 * any point where hashing or the move was given up.
 */
#include "source/source_text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace pdf::source {

// Owns the OpenSSL digest context and the count of bytes already fed to it; a null `context` means
// no digest can be made, and `advance` then gives up hashing.
struct SourceText::Hasher {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t done = 0;  // bytes hashed so far

  Hasher() {
    // A context that fails to initialise is freed and nulled here, so null is the only failure
    // sign `advance` has to check.
    if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(std::exchange(context, nullptr));
    }
  }
  ~Hasher() { EVP_MD_CTX_free(context); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
};

namespace {

// An empty path opens the in-memory index; a failure leaves the source with no index at all.
std::optional<TextIndex> memory_index(std::size_t page_count) {
  auto index = TextIndex::open({}, page_count);
  if (!index) return std::nullopt;
  return std::move(*index);
}

}  // namespace

SourceText::SourceText(std::size_t page_count, std::optional<std::string> known_hash, TextKeeping keeping)
    : hash_(std::move(known_hash)), index_(memory_index(page_count)) {
  // A memory-only source never gets a `Hasher`, so `advance` finds nothing to do from its first
  // call.
  if (keeping == TextKeeping::MemoryOnly) {
    on_disk_ = true;  // given up on from the start: nothing to hash for
    return;
  }
  if (!hash_) hasher_ = std::make_unique<Hasher>();
}

SourceText::SourceText(SourceText&&) noexcept = default;
SourceText& SourceText::operator=(SourceText&&) noexcept = default;
SourceText::~SourceText() = default;

bool SourceText::advance(std::span<const std::uint8_t> bytes) {
  if (hasher_) {
    Hasher& h = *hasher_;
    if (h.context == nullptr) {  // no digest to be had: stay in memory
      hasher_.reset();
      on_disk_ = true;
      return true;
    }
    // Example: 10 MiB of bytes with 8 MiB done gives n = min(4 MiB, 2 MiB) = 2 MiB. The inner min
    // keeps the subtraction from wrapping when `bytes` is shorter than what was already hashed.
    const std::size_t n = std::min(kHashSliceBytes, bytes.size() - std::min(h.done, bytes.size()));
    if (n > 0 && EVP_DigestUpdate(h.context, bytes.data() + h.done, n) != 1) {
      hasher_.reset();
      on_disk_ = true;
      return true;
    }
    h.done += n;
    // Returns true while bytes remain, so `settle` keeps calling.
    if (h.done < bytes.size()) return true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(h.context, digest, &size) == 1) {
      std::string hex;
      hex.reserve(2 * size);
      for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
      hash_ = std::move(hex);
    } else {
      // A failed final step counts as given up: the index stays in memory.
      on_disk_ = true;
    }
    hasher_.reset();
    return true;
  }
  // No work is left once the move is done or given up on.
  if (on_disk_ || !hash_) return false;
  move_to_disk();
  return true;
}

void SourceText::settle(std::span<const std::uint8_t> bytes) {
  while (advance(bytes)) {
  }
}

void SourceText::move_to_disk() {
  // Set before the open is tried, so a disk index that fails to open is not tried again.
  on_disk_ = true;
  if (!index_) return;
  auto disk = TextIndex::open(text_index_path(*hash_), index_->page_count());
  if (!disk) return;  // stays in memory
  // Pages read before the hash was known go along (the disk may have them).
  for (std::size_t page = 0; page < index_->page_count(); ++page) {
    // Pages the disk index already holds keep its text; only pages missing there are copied.
    if (!index_->contains(page) || disk->contains(page)) continue;
    if (auto text = index_->text(page)) disk->store(page, std::move(*text));
  }
  index_ = std::move(*disk);
}

}  // namespace pdf::source
