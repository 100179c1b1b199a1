// Straight RGBA becomes the scene's premultiplied native ARGB, pixel for
// pixel, whether a run of pixels is opaque (the rendered page) or not.
#include "velyn_ui/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Premultiplies each colour channel by alpha with rounding, (c·a+127)/255; for example c=200 and
// a=128 give 25727/255 = 100. Alpha goes in the top byte, then red, green and blue.
std::uint32_t expected_argb(const std::uint8_t* px) {
  const std::uint32_t a = px[3];
  const auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (pm(px[0]) << 16) | (pm(px[1]) << 8) | pm(px[2]);
}

TEST(ImageTest, RgbaBecomesPremultipliedArgbWhateverTheAlpha) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::size_t translucent_every;  // 0: every pixel opaque
  };
  // translucent_every picks pixel indices divisible by it; those get alpha i % 255, so index 0 is
  // fully transparent.
  const Case cases[] = {
      {"opaque, not a whole number of runs", 37, 11, 0},
      {"one translucent pixel among opaque ones", 64, 3, 97},
      {"every pixel translucent", 9, 9, 1},
  };
  for (const auto& c : cases) {
    const std::size_t count = std::size_t{c.width} * c.height;
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      // The casts wrap around, so channels take many different values across the image.
      rgba[i * 4] = static_cast<std::uint8_t>(i * 7);
      rgba[i * 4 + 1] = static_cast<std::uint8_t>(i * 13 + 5);
      rgba[i * 4 + 2] = static_cast<std::uint8_t>(255 - i * 3);
      const bool translucent = c.translucent_every != 0 && i % c.translucent_every == 0;
      rgba[i * 4 + 3] = translucent ? static_cast<std::uint8_t>(i % 255) : 0xFF;
    }
    const auto image = velyn_ui::Image::from_rgba(c.width, c.height, rgba);
    ASSERT_EQ(image.argb().size(), count) << c.name;
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(image.argb()[i], expected_argb(&rgba[i * 4])) << c.name << ", pixel " << i;
    }
  }
}

TEST(ImageTest, SizesThatDisagreeGiveAnEmptyImage) {
  // One byte short of 4×4 pixels at four bytes each.
  const std::vector<std::uint8_t> rgba(4 * 4 * 4 - 1);
  EXPECT_TRUE(velyn_ui::Image::from_rgba(4, 4, rgba).empty());
  // A zero width gives an empty image even with matching empty data.
  EXPECT_TRUE(velyn_ui::Image::from_rgba(0, 4, {}).empty());
  EXPECT_TRUE(velyn_ui::Image::from_native(2, 2, std::vector<std::uint32_t>(3)).empty());
  // Native pixels are kept as given, with no further premultiplying.
  const auto native = velyn_ui::Image::from_native(2, 1, {0xFF102030u, 0x80402010u});
  ASSERT_EQ(native.argb().size(), 2u);
  EXPECT_EQ(native.argb()[1], 0x80402010u);
}

}  // namespace
