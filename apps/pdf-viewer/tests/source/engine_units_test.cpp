// Pure pieces of the engine: width snapping, render sizing, pixel conversion,
// the render cache, text layer character rules, text-only blocks, file names,
// the bounded read, PDFium candidate order, and how a page is shown.
#include <gtest/gtest.h>

#include "pdf_fixtures.h"
#include "source/bounded_read.h"
#include "source/document.h"
#include "source/open_document.h"
#include "source/page_render.h"
#include "source/page_frame.h"
#include "source/page_text.h"
#include "source/pdfium_library.h"

namespace pdf::source {
namespace {

using testing::TempDir;

// The table is consistent with snapping down to a multiple of 24 within 96 and 4096: 1000 is 41 ×
// 24 + 16 and drops to 984, 4103 drops to 4080, and 4104 is itself a multiple of 24 but is capped
// at 4096.
TEST(SnapWidth, Table) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 96}, {10, 96}, {100, 96}, {1000, 984}, {1224, 1224}, {4095, 4080}, {4103, 4080}, {4104, 4096}, {5000, 4096}};
  for (auto [in, out] : cases) EXPECT_EQ(snap_width(in), out) << in;
}

TEST(RenderPixelWidth, AreaBoundAndLimits) {
  // A 612-point-wide page asked for 1224 pixels gets exactly that; asked for 8192, it is capped at
  // 4096.
  EXPECT_EQ(render_pixel_width({612, 792}, 1224), 1224u);
  EXPECT_EQ(render_pixel_width({612, 792}, 4096), 4080u);  // zoom 4: 4096 snaps to 4080
  EXPECT_EQ(render_pixel_width({612, 792}, 8192), 4096u);
  // A page 100000 points tall is held to 453 pixels wide, well under the 4096 asked for.
  EXPECT_EQ(render_pixel_width({612, 100000}, 4096), 453u);
  EXPECT_EQ(render_pixel_width({1, 144000}, 4096), std::nullopt);  // max_w below 24
  EXPECT_EQ(render_pixel_width({0, 792}, 1224), std::nullopt);
  // A width of zero, or of 200000 points, gives no render size at all.
  EXPECT_EQ(render_pixel_width({200000, 100}, 1224), std::nullopt);
}

// For each turn, the display size and the top-left corner are checked. Four review points,
// including both corners, must then map into the crop box and come back through frame.map within
// 1e-9.
TEST(PageFrame, LayerPlacementIsTheInverseOfTheDisplayedPageMapping) {
  // A cropped page of 400 x 550 points whose box starts at (100, 150), turned
  // every way: a point drawn on a layer of the displayed size lands, in user
  // space, where the page shows that point.
  struct Case {
    int turns;
    double width, height;              // as displayed
    pdf_actions::Point user_top_left;  // what the displayed page's top-left corner is
  };
  // With a quarter turn, the displayed width and height swap. The user-space point at the top left
  // moves from box corner to box corner: (100,700), (100,150), (500,150), (500,700).
  const Case cases[] = {{0, 400, 550, {100, 700}},
                        {1, 550, 400, {100, 150}},
                        {2, 400, 550, {500, 150}},
                        {3, 550, 400, {500, 700}}};
  for (const Case& c : cases) {
    const PageFrame frame{PageBox{100, 150, 500, 700}, c.turns};
    EXPECT_EQ(frame.displayed_width(), c.width) << c.turns;
    EXPECT_EQ(frame.displayed_height(), c.height) << c.turns;
    const PageMatrix m = frame.layer_to_user();
    EXPECT_EQ(m.apply(0, c.height), c.user_top_left) << c.turns;
    for (const pdf_actions::Point review : {pdf_actions::Point{0, 0}, {c.width, c.height}, {12.5, 300}, {380, 7}}) {
      const pdf_actions::Point user = m.apply(review.x, c.height - review.y);
      EXPECT_GE(user.x, 100) << c.turns;
      EXPECT_LE(user.x, 500) << c.turns;
      EXPECT_GE(user.y, 150) << c.turns;
      EXPECT_LE(user.y, 700) << c.turns;
      const pdf_actions::Point back = frame.map(user.x, user.y);
      EXPECT_NEAR(back.x, review.x, 1e-9) << c.turns << " " << review.x << "," << review.y;
      EXPECT_NEAR(back.y, review.y, 1e-9) << c.turns << " " << review.x << "," << review.y;
    }
  }
}

TEST(BgraToRgba, ReordersChannelsAndDropsStridePadding) {
  // Each 8-byte row holds one 4-byte pixel followed by four padding bytes of 9.
  const std::uint8_t bgra[] = {1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9};  // 1x2 pixels, stride 8
  std::uint8_t rgba[8] = {};
  bgra_to_rgba(bgra, 8, 1, 2, rgba);
  // B and R swap in each pixel (1,2,3,4 becomes 3,2,1,4), alpha stays, and no padding byte
  // survives.
  const std::uint8_t expected[] = {3, 2, 1, 4, 7, 6, 5, 8};
  EXPECT_TRUE(std::equal(std::begin(rgba), std::end(rgba), std::begin(expected)));
}

// Buffers are 4 bytes a pixel, so a 10 x 10 image costs 400 bytes against the cache budget.
Image image_of(std::uint32_t w, std::uint32_t h) {
  return Image{w, h, std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4)};
}

// Keys are {0, page, 96}. With a 1000-byte budget, two 400-byte images fit (800), and a third
// would make 1200, so the least recently found or inserted entry goes.
TEST(RenderCache, EvictsLeastRecentlyUsedWithinBudget) {
  RenderCache cache(1000);
  cache.insert({0, 0, 96}, image_of(10, 10));  // 400 bytes
  cache.insert({0, 1, 96}, image_of(10, 10));
  ASSERT_TRUE(cache.find({0, 0, 96}));          // page 0 becomes most recent
  cache.insert({0, 2, 96}, image_of(10, 10));  // evicts page 1
  EXPECT_TRUE(cache.find({0, 0, 96}));
  EXPECT_FALSE(cache.find({0, 1, 96}));
  EXPECT_TRUE(cache.find({0, 2, 96}));
  EXPECT_EQ(cache.total_bytes(), 800u);
  cache.insert({0, 2, 96}, image_of(10, 10));  // same key replaces, no growth
  EXPECT_EQ(cache.total_bytes(), 800u);
  // An image over the whole budget is refused without evicting anything: size stays 2 and
  // total_bytes stays 800.
  cache.insert({0, 3, 96}, image_of(20, 20));  // 1600 bytes: larger than the budget, not cached
  EXPECT_FALSE(cache.find({0, 3, 96}));
  EXPECT_EQ(cache.size(), 2u);
}

TEST(TextLayerRules, DropsNulSurrogatesAndOutOfRangeKeepingOffsetsConsistent) {
  // FS_RECTF here is left, top, right, bottom. 'A' spans 10 to 20 across and 690 to 700 up, so on
  // a 792-point page its box is x 10, y 792 - 700 = 92, 10 x 10.
  std::vector<RawChar> chars = {
      {'A', FS_RECTF{10, 700, 20, 690}}, {0, std::nullopt}, {0xD800, std::nullopt},
      {0x110000, std::nullopt},          {0xE9, std::nullopt}, {'B', FS_RECTF{30, 700, 25, 710}}};
  TextLayer layer = build_text_layer(chars, 792);
  // NUL, the lone surrogate 0xD800 and 0x110000 (above U+10FFFF) are dropped. U+00E9 takes two
  // UTF-8 bytes, so 'B' sits at byte offset 3.
  EXPECT_EQ(layer.text, "A\xc3\xa9" "B");
  ASSERT_EQ(layer.boxes.size(), 3u);
  EXPECT_EQ(layer.boxes[0], (CharBox{10, 92, 10, 10, 0, 'A'}));
  EXPECT_EQ(layer.boxes[1], (CharBox{0, 0, 0, 0, 1, 0xE9}));    // no box: zeros, character kept
  EXPECT_EQ(layer.boxes[2], (CharBox{30, 92, 0, 0, 3, 'B'}));   // negative extents clamp to 0
  for (const CharBox& box : layer.boxes) EXPECT_LT(box.byte_offset, layer.text.size());
}

TEST(TextLayerRules, MoreThanTheCharacterLimitGivesAnEmptyLayer) {
  // Exactly kPageCharLimit characters are kept, but one more empties both the text and the boxes
  // instead of truncating.
  std::vector<RawChar> at_limit(kPageCharLimit, RawChar{'x', std::nullopt});
  EXPECT_EQ(build_text_layer(at_limit, 792).boxes.size(), kPageCharLimit);
  at_limit.push_back(RawChar{'y', std::nullopt});
  TextLayer over = build_text_layer(at_limit, 792);
  EXPECT_TRUE(over.text.empty());
  EXPECT_TRUE(over.boxes.empty());
}

TEST(TextOnlyBlocks, ClassifiesParagraphsTitlesAndHeadings) {
  const std::vector<std::string> pages = {
      "Word\n\nFirst line ends.\r\nSecond line too.\n\nShort heading\n",
      "Next page title\n" + std::string(70, 'x') + "\n",
      "",
  };
  Document doc = Document::from_text_pages("Stem", "", pages);
  using K = BlockKind;
  // "Word" alone is a Title. Each blank line is a Spacer of 6. The two CRLF- and LF-ended lines
  // join with a space into one Paragraph, and "Short heading" is a Heading.
  const std::vector<Block> page1 = {{K::Title, "Word", 0},     {K::Spacer, "", 6},
                                    {K::Paragraph, "First line ends. Second line too.", 0},
                                    {K::Spacer, "", 6},        {K::Heading, "Short heading", 0},
                                    {K::Spacer, "", 6}};
  EXPECT_EQ(doc.pages.at(0), page1);
  // Consecutive lines join into one paragraph; over 64 characters it is a Paragraph.
  ASSERT_EQ(doc.pages.at(1).size(), 2u);
  EXPECT_EQ(doc.pages[1][0].kind, K::Paragraph);
  // An empty page still yields one empty Paragraph, and an empty page list still yields one page.
  EXPECT_EQ(doc.pages.at(2), (std::vector<Block>{{K::Paragraph, "", 0}}));
  EXPECT_EQ(doc.page_width, 612);
  EXPECT_EQ(Document::from_text_pages("t", "", {}).pages.size(), 1u);
}

TEST(TextOnlyBlocks, LongShortLineAfterTitleIsAParagraph) {
  // The first line is the title. The 50-character line is past the 48-character bound and stays a
  // Paragraph, while the 40-character line within it becomes a Heading.
  auto blocks = blocks_from_page_text("Title\n\n" + std::string(50, 'y') + "\n\n" + std::string(40, 'z'));
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].kind, BlockKind::Title);
  EXPECT_EQ(blocks[2].kind, BlockKind::Paragraph);  // 50 > 48
  EXPECT_EQ(blocks[4].kind, BlockKind::Heading);
}

// A path with no extension keeps its last component as the stem. A bare "/" has no name, and a
// stem holding the byte 0xFF is not valid UTF-8; both fall back to "Document".
TEST(FileNames, StemAndNameFallbacks) {
  EXPECT_EQ(display_file_stem("/a/report.pdf"), "report");
  EXPECT_EQ(display_file_stem("/a/report"), "report");
  EXPECT_EQ(display_file_name("/a/report.pdf"), "report.pdf");
  EXPECT_EQ(display_file_name("/"), "Document");
  EXPECT_EQ(display_file_stem("/a/\xff.pdf"), "Document");
}

TEST(PageSizeValidity, Table) {
  EXPECT_TRUE(page_size_valid({612, 792}));
  // 144000 x 13000 stays within the 144000 side and is 1.872e9 in area, under 2e9. 144001 exceeds
  // the side, and 100000 x 30000 is 3e9 in area.
  EXPECT_TRUE(page_size_valid({144000, 13000}));
  EXPECT_FALSE(page_size_valid({144001, 10}));
  EXPECT_FALSE(page_size_valid({100000, 30000}));  // area above 2e9
  EXPECT_FALSE(page_size_valid({-1, 10}));
  EXPECT_FALSE(page_size_valid({std::numeric_limits<double>::infinity(), 10}));
}

TEST(BoundedRead, SizeLimitTextsAndMissingFile) {
  TempDir dir;
  // Sparse files reach the limit without using disk. A file exactly at the limit reads in full,
  // while one byte more is refused, and its size still prints as 128 MiB.
  testing::write_sparse_file(dir / "exact", kOpenSizeLimit);
  testing::write_sparse_file(dir / "over", kOpenSizeLimit + 1);
  testing::write_sparse_file(dir / "huge", 300ull * 1024 * 1024);
  auto exact = read_bounded(dir / "exact", kOpenSizeLimit);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), kOpenSizeLimit);
  EXPECT_EQ(read_bounded(dir / "over", kOpenSizeLimit).error().message,
            "file is 128 MiB; PDF Viewer opens files up to 128 MiB");
  EXPECT_EQ(read_bounded(dir / "huge", kOpenSizeLimit).error().message,
            "file is 300 MiB; PDF Viewer opens files up to 128 MiB");
  // A missing file reports only the path it tried to read.
  EXPECT_EQ(read_bounded(dir / "missing.pdf", kOpenSizeLimit).error().message,
            "reading " + (dir / "missing.pdf").string());
  testing::write_text_file(dir / "small", "12345");
  EXPECT_EQ(read_bounded(dir / "small", 64ull * 1024 * 1024)->size(), 5u);
}

TEST(BoundedRead, FileGrowingPastTheLimitIsCaught) {
  // /dev/zero reports length 0 but never ends: reading stops one byte past the limit.
  EXPECT_EQ(read_bounded("/dev/zero", 2 * 1024 * 1024).error().message,
            "file grew beyond the 2 MiB PDF Viewer open limit");
}

TEST(PdfiumCandidates, OrderAndHome) {
  PdfiumEnvironment env;
  // With no home set, only the four system paths are tried, in this order.
  const std::vector<std::string> fixed = {"/usr/lib64/libpdfium.so", "/usr/lib/libpdfium.so",
                                          "/usr/lib/x86_64-linux-gnu/libpdfium.so", "/app/lib/libpdfium.so"};
  EXPECT_EQ(pdfium_fixed_candidates(env), fixed);
  // Setting home, even to an empty string, appends a fifth candidate under it. An empty home gives
  // a path that starts at the root.
  env.home = "";
  auto with_empty_home = pdfium_fixed_candidates(env);
  EXPECT_EQ(with_empty_home.back(), "/.local/lib/pdfium/libpdfium.so");
  env.home = "/home/u";
  EXPECT_EQ(pdfium_fixed_candidates(env).back(), "/home/u/.local/lib/pdfium/libpdfium.so");
  EXPECT_EQ(pdfium_fixed_candidates(env).size(), 5u);
}

TEST(PdfiumBinding, RejectsMissingFilesAndLibrariesWithoutTheEntryPoints) {
  EXPECT_EQ(Pdfium::bind("/nonexistent/libpdfium.so"), nullptr);
  // Three ways binding must fail: no file, a real shared library without the FPDF entry points,
  // and a text file named like the library.
  EXPECT_EQ(Pdfium::bind("libm.so.6"), nullptr);  // opens, lacks every FPDF entry point
  TempDir dir;
  testing::write_text_file(dir / "libpdfium.so", "not a library");
  EXPECT_EQ(Pdfium::bind((dir / "libpdfium.so").string()), nullptr);
}

TEST(PdfiumDiscovery, FallsThroughABadVariableToTheHomeCandidate) {
  const char* real = std::getenv("VELYN_PDFIUM_LIB");
  // The test needs a working PDFium. It links that library into a temporary home so the home
  // candidate can be found when the variable is unusable.
  if (real == nullptr || Pdfium::bind(real) == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB";
  TempDir home;
  std::filesystem::create_directories(home / ".local/lib/pdfium");
  std::filesystem::create_symlink(real, home / ".local/lib/pdfium/libpdfium.so");
  for (const char* bad : {"libm.so.6", "/nonexistent/libpdfium.so", ""}) {
    PdfiumEnvironment env{std::string(bad), home.path().string()};
    auto found = discover_pdfium(env);
    ASSERT_NE(found, nullptr) << bad;
    // Either the home candidate or a system copy earlier in the list won.
    EXPECT_NE(found->path(), bad);
  }
  // A good variable with no home finds exactly the library it names.
  PdfiumEnvironment direct{std::string(real), std::nullopt};
  EXPECT_EQ(discover_pdfium(direct)->path(), real);
}

}  // namespace
}  // namespace pdf::source
