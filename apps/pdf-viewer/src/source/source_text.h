#pragma once
// What the worker knows of one page source's text: its content hash, worked
// out a slice at a time while the worker is idle, and the index of its pages'
// text — in memory until the hash is known, then the on-disk index of that
// content, which a later open of the same bytes (at any path) finds complete.
//
// States: hashing (memory index) -> hashed, on disk -> complete. A source
// whose disk index cannot be opened stays on its memory index: search still
// works, it is only read again next time. The text of a password-protected
// PDF never goes to disk: its index stays in memory. Worker thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "source/text_index.h"

namespace pdf::source {

// Bytes hashed per idle step: a few milliseconds, so that a request arriving
// meanwhile waits no longer than that.
inline constexpr std::size_t kHashSliceBytes = 4u << 20;

// Where a source's text may be kept: in the on-disk cache, or in memory only
// (a protected PDF, whose text would otherwise lie on disk unprotected).
enum class TextKeeping : std::uint8_t { Cached, MemoryOnly };

class SourceText {
 public:
  // `known_hash`: the content hash when it is known already (imported content
  // is stored under it).
  SourceText(std::size_t page_count, std::optional<std::string> known_hash,
             TextKeeping keeping = TextKeeping::Cached);
  SourceText(SourceText&&) noexcept;
  SourceText& operator=(SourceText&&) noexcept;
  ~SourceText();

  // None only when not even a memory index could be made (out of memory):
  // pages are then read for every search.
  TextIndex* index() { return index_ ? &*index_ : nullptr; }
  [[nodiscard]] const std::optional<std::string>& hash() const { return hash_; }

  // One slice of idle work over the source's `bytes`: hashing on, or moving
  // to the disk index once hashed. False when there was none left to do.
  bool advance(std::span<const std::uint8_t> bytes);
  // Finishes the hash and the move to disk at once: a search over the whole
  // source costs more than hashing it, and a complete index on disk saves
  // reading every page.
  void settle(std::span<const std::uint8_t> bytes);

 private:
  void move_to_disk();

  struct Hasher;
  std::unique_ptr<Hasher> hasher_;  // while hashing
  std::optional<std::string> hash_;
  bool on_disk_ = false;  // or given up on
  std::optional<TextIndex> index_;
};

}  // namespace pdf::source
