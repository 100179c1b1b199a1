#pragma once
// The 64-bit FNV-1a hash: small, stable across runs, builds and machines, so
// it serves in keys that are stored or compared between processes (search and
// outline keys, avatar colours) and in cheap change fingerprints. Not for
// anything an adversary must not collide.
#include <cstdint>
#include <span>
#include <string_view>

namespace velyn {

class Fnv1a {
 public:
  static constexpr std::uint64_t kOffset = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;

  constexpr Fnv1a& add(std::string_view bytes) {
    for (const unsigned char c : bytes) add_byte(c);
    return *this;
  }
  Fnv1a& add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t c : bytes) add_byte(c);
    return *this;
  }
  // The eight bytes of `value`, least significant first.
  constexpr Fnv1a& add_number(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) add_byte(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  constexpr Fnv1a& add_byte(std::uint8_t byte) {
    hash_ = (hash_ ^ byte) * kPrime;
    return *this;
  }
  [[nodiscard]] constexpr std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kOffset;
};

}  // namespace velyn
