// The worker's answer to a request for a page's links: each link annotation's
// rectangle in page points (top-left origin) and where it leads, read from a
// generated PDF with every form of destination and action, including a
// destination naming a page the file lacks, addresses that are not valid, one
// too long to keep, and the same links after a page plan moved and dropped
// their pages.
#include <gtest/gtest.h>

#include <string>

#include "navigation_fixtures.h"
#include "pdf_fixtures.h"
#include "source/pdfium_library.h"
#include "source/source_jobs.h"

namespace pdf::source {
namespace {

using testing::NavLink;
using testing::NavTarget;
using Form = NavTarget::Form;

constexpr ClientId kClient = 3;
constexpr double kPageHeight = 792;
// The fixture's links: x 72 to 300, 20 high, the first with its bottom at
// y 600 (PDF space), each next 30 lower. Destinations are /XYZ 72 720.
constexpr double kDestinationY = kPageHeight - 720;

double link_top(int row) { return kPageHeight - (600 - 30 * row + 20); }

struct Expected {
  NavTarget target;
  LinkKind kind;
  std::optional<std::uint64_t> page_index;  // with the file's own page order
  std::string uri;
};

const std::string kLongUri = "https://example.org/" + std::string(kLinkUriLimit, 'a');

const std::vector<Expected> kCases = {
    {{Form::Explicit, 3, {}}, LinkKind::Internal, 2, {}},
    {{Form::GoToAction, 2, {}}, LinkKind::Internal, 1, {}},
    {{Form::NamedString, 2, "chapter-two"}, LinkKind::Internal, 1, {}},
    {{Form::PageNumber, 99, {}}, LinkKind::Internal, std::nullopt, {}},  // the file has 3 pages
    {{Form::Uri, 0, "https://example.org/guide?part=2"}, LinkKind::Uri, std::nullopt, "https://example.org/guide?part=2"},
    {{Form::Uri, 0, "mailto:team@example.org"}, LinkKind::Uri, std::nullopt, "mailto:team@example.org"},
    {{Form::Uri, 0, "javascript:alert(1)"}, LinkKind::Uri, std::nullopt, "javascript:alert(1)"},
    {{Form::Uri, 0, "ht tp://not an address\x01"}, LinkKind::Uri, std::nullopt, "ht tp://not an address\x01"},
    {{Form::Uri, 0, ""}, LinkKind::Uri, std::nullopt, ""},
    {{Form::Launch, 0, "/bin/sh"}, LinkKind::Launch, std::nullopt, {}},
};
// On page 2: two more kinds, and an address too long to keep.
const std::vector<Expected> kSecondPage = {
    {{Form::JavaScript, 0, "app.alert(1)"}, LinkKind::Unsupported, std::nullopt, {}},
    {{Form::Uri, 0, kLongUri}, LinkKind::Uri, std::nullopt, {}},
    {{Form::Explicit, 1, {}}, LinkKind::Internal, 0, {}},
};

class PageLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_home();
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    std::vector<NavLink> links;
    for (const auto& c : kCases) links.push_back({1, c.target});
    for (const auto& c : kSecondPage) links.push_back({2, c.target});
    testing::write_navigation_pdf(dir_ / "links.pdf", 3, {}, links);
    jobs_ = make_pdf_jobs(dir_ / "blobs");
    auto opened = jobs_->execute(kClient, OpenDocument{dir_ / "links.pdf", kDocument, std::nullopt});
    ASSERT_TRUE(opened && std::holds_alternative<Opened>(*opened));
  }

  LinkLayer links_of(std::uint64_t page_index) {
    auto reply = jobs_->execute(kClient, ReadPageLinks{kDocument, page_index});
    EXPECT_TRUE(reply && std::holds_alternative<PageLinksRead>(*reply));
    if (!reply || !std::holds_alternative<PageLinksRead>(*reply)) return {};
    const auto& read = std::get<PageLinksRead>(*reply);
    EXPECT_EQ(read.document, kDocument);
    EXPECT_EQ(read.page_index, page_index);
    return read.links ? *read.links : LinkLayer{};
  }

  static constexpr RasterDocumentId kDocument = 41;
  testing::TempDir dir_;
  std::unique_ptr<JobExecutor> jobs_;
};

void expect_links(const LinkLayer& layer, const std::vector<Expected>& cases) {
  ASSERT_EQ(layer.links.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("link " + std::to_string(i));
    const PageLink& link = layer.links[i];
    EXPECT_NEAR(link.x, 72, 0.01);
    EXPECT_NEAR(link.width, 228, 0.01);
    EXPECT_NEAR(link.y, link_top(static_cast<int>(i)), 0.01);
    EXPECT_NEAR(link.height, 20, 0.01);
    EXPECT_EQ(link.kind, cases[i].kind);
    EXPECT_EQ(link.page_index, cases[i].page_index);
    EXPECT_EQ(link.uri, cases[i].uri);
    if (link.page_index) {
      ASSERT_TRUE(link.target_y.has_value());
      EXPECT_NEAR(*link.target_y, kDestinationY, 0.01);
    } else {
      EXPECT_FALSE(link.target_y.has_value());
    }
  }
}

TEST_F(PageLinksTest, EveryLinkComesWithItsRectangleAndTarget) {
  expect_links(links_of(0), kCases);
  expect_links(links_of(1), kSecondPage);
  EXPECT_TRUE(links_of(2).links.empty());
  // An address past the limit is flagged, not cut.
  EXPECT_TRUE(links_of(1).links[1].uri_too_long);
  EXPECT_FALSE(links_of(0).links[4].uri_too_long);
}

TEST_F(PageLinksTest, PositionsOutsideThePlanHaveNoLinks) {
  EXPECT_TRUE(links_of(3).links.empty());
  EXPECT_TRUE(links_of(1u << 30).links.empty());
}

TEST_F(PageLinksTest, DestinationsFollowThePagePlan) {
  // The sequence shown becomes: file page 3, file page 1 (page 2 deleted).
  auto applied = jobs_->execute(kClient, ApplyPagePlan{kDocument, {{"source-3", 3, {}}, {"source-1", 1, {}}}});
  ASSERT_TRUE(applied && std::holds_alternative<PagePlanApplied>(*applied));
  const LinkLayer first = links_of(1);  // file page 1 now shows second
  ASSERT_EQ(first.links.size(), kCases.size());
  EXPECT_EQ(first.links[0].page_index, 0u);  // to file page 3, shown first now
  EXPECT_EQ(first.links[1].page_index, std::nullopt);  // to file page 2, no longer shown
  EXPECT_EQ(first.links[1].target_y, std::nullopt);
  EXPECT_EQ(first.links[0].target_y, std::optional(kDestinationY));
}

TEST_F(PageLinksTest, AnInactiveDocumentIsAnsweredWithAFailure) {
  auto reply = jobs_->execute(kClient, ReadPageLinks{kDocument + 1, 0});
  ASSERT_TRUE(reply && std::holds_alternative<PageLinksFailed>(*reply));
  EXPECT_EQ(std::get<PageLinksFailed>(*reply).message, kInactiveDocumentText);
}

}  // namespace
}  // namespace pdf::source
