// Arbitrary bytes as the review a saved PDF embeds: reading must never crash,
// and whatever reads must write to JSON that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "source/carried_review.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto review = pdf::source::read_carried_review(std::span(data, size));
  if (!review) return 0;
  const std::string written = pdf::source::write_carried_review(*review);
  auto again = pdf::source::read_carried_review(
      std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
  if (!again || !(*again == *review)) std::abort();
  return 0;
}
