// Searching a PDF whose matches arrive a slice of pages at a time from the
// worker: results join in page order, only the first moves the view, a jump
// waits for the last slice, and the store keeps layers while the search
// needs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/pdf_app.h"
#include "app/search_run.h"
#include "source/source_worker.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace {

namespace source = pdf::source;
using pdf_app::PdfApp;

// A worker that holds every job until released: its lanes fill up.
class GatedJobs final : public source::JobExecutor {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  explicit GatedJobs(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::optional<source::SourceReply> execute(source::ClientId, source::SourceRequest) override {
    std::unique_lock lock(gate_->mutex);
    gate_->cv.wait(lock, [&] { return gate_->open; });
    return std::nullopt;
  }
  void close_client(source::ClientId) override {}

 private:
  std::shared_ptr<Gate> gate_;
};

source::SharedTextLayer layer_of(std::string_view text) {
  auto layer = std::make_shared<source::TextLayer>();
  double x = 50;
  for (char c : text) {
    layer->boxes.push_back({x, 100, 6, 10, layer->text.size(), std::uint32_t(c)});
    layer->text.push_back(c);
    x += 6;
  }
  return layer;
}

// A private home, set before anything of the fixture starts a thread: the
// text renderer's font set-up reads the environment on a thread of its own,
// and changing the environment while it does is a crash.
struct PrivateHome {
  PrivateHome() {
    const auto dir = std::filesystem::temp_directory_path() / ("pdf-viewer-search-" + std::to_string(::getpid()));
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  }
};

class SearchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worker_ = source::SourceWorker::start(std::make_unique<GatedJobs>(gate_));
    app_ = std::make_unique<PdfApp>(*source::SourceClient::open(*worker_));
    app_->start_open("/tmp/long.pdf");
    source::Opened o;
    o.request_id = app_->pending_open->request_id;
    o.opened.document = source::Document::blank_pages("T", "", kPages, 612, 792);
    o.opened.file_name = "long.pdf";
    o.opened.raster_document = 7;
    o.opened.page_sizes.assign(kPages, source::PageSize{612, 792});
    app_->handle_reply(std::move(o));
    velyn_ui::FrameContext ctx{text_, theme_, 1, nullptr};
    app_->layout({0, 0, 1280, 800}, ctx);
  }
  void TearDown() override {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->cv.notify_all();
    app_.reset();
    worker_.reset();
  }
  void arrive(std::uint64_t page, std::string_view text) {
    app_->handle_reply(source::PageTextRead{7, page - 1, layer_of(text)});
  }
  // One slice of the worker's search `id` over plan positions [first, next).
  void slice(std::uint64_t id, std::uint64_t first, std::uint64_t next, std::vector<source::PageMatch> matches,
             bool complete) {
    app_->handle_reply(source::TextSearched{7, id, first, next, std::move(matches), complete, std::nullopt});
  }

  static constexpr std::size_t kPages = 80;
  PrivateHome home_;  // first: before the text renderer below
  std::shared_ptr<GatedJobs::Gate> gate_ = std::make_shared<GatedJobs::Gate>();
  std::unique_ptr<source::SourceWorker> worker_;
  std::unique_ptr<PdfApp> app_;
  velyn_ui::TextRenderer text_;
  velyn_ui::Theme theme_ = velyn_ui::Theme::light();
};

TEST_F(SearchRunTest, SlicesJoinInPageOrderAndOnlyTheFirstMatchMovesTheView) {
  pdf_app::open_search(*app_);
  app_->search.field.set_text("needle");
  pdf_app::run_search(*app_);
  EXPECT_FALSE(app_->status);
  EXPECT_FALSE(pdf_app::search_settled(*app_));
  const std::uint64_t id = app_->search.key;

  slice(id, 0, 20, {}, false);
  EXPECT_TRUE(app_->search_matches.empty());
  slice(id, 20, 50, {{40, 2, 6}}, false);
  ASSERT_EQ(app_->search_matches.size(), 1u);
  EXPECT_EQ(app_->current_page, 40u);  // the first result shows its page
  pdf_app::step_search(*app_, 1);      // the user moves on while the rest comes
  app_->go_to_page(12);
  slice(id, 50, kPages, {{60, 0, 6}, {60, 11, 6}}, true);
  ASSERT_EQ(app_->search_matches.size(), 3u);
  EXPECT_EQ(app_->search_matches[1], (source::PageMatch{60, 0, 6}));
  EXPECT_EQ(app_->current_page, 12u);  // later slices leave the view alone
  EXPECT_TRUE(pdf_app::search_settled(*app_));
  EXPECT_EQ(pdf_app::search_count_text(*app_, false), "1 of 3 matches");

  // Answers to an older search, or after the last slice, change nothing.
  slice(id - 1, 0, kPages, {{2, 0, 6}}, true);
  slice(id, 50, kPages, {{70, 0, 6}}, true);
  EXPECT_EQ(app_->search_matches.size(), 3u);
  EXPECT_FALSE(app_->status);
}

// A jump to "match 3 on page 60" from automation: the results are not in when
// it is asked, so it waits until the worker's last slice came.
TEST_F(SearchRunTest, AJumpToAResultWaitsForTheWholeDocument) {
  struct Case {
    std::size_t index;
    std::uint64_t page;
    bool retype;  // the user types another query before the search settles
    std::uint64_t lands_on;  // 0: "Find result is no longer available"
  };
  const Case cases[] = {{2, 60, false, 60}, {3, 60, false, 60}, {4, 60, false, 0}, {1, 60, false, 0}, {2, 60, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " on " << c.page << (c.retype ? " retyped" : ""));
    app_->status.reset();
    app_->go_to_page(1);
    pdf_app::search_for(*app_, "Needle", false, true);
    EXPECT_TRUE(app_->panels.search_open);
    EXPECT_TRUE(app_->search.field.focused());
    const std::uint64_t id = app_->search.key;
    pdf_app::jump_to_search_result(*app_, c.index, c.page);
    EXPECT_FALSE(pdf_app::search_settled(*app_));
    slice(id, 0, 50, {{5, 0, 6}, {5, 14, 6}}, false);
    if (c.retype) pdf_app::search_for(*app_, "hay", false, true);
    slice(id, 50, 70, {{60, 0, 6}, {60, 14, 6}}, false);
    EXPECT_FALSE(app_->status);  // pages 70 to 80 are still to come
    EXPECT_TRUE(app_->search.jump);
    slice(c.retype ? app_->search.key : id, c.retype ? 0 : 70, kPages, {}, true);
    EXPECT_TRUE(pdf_app::search_settled(*app_));
    if (c.lands_on) {
      EXPECT_EQ(app_->search.current, c.index);
      EXPECT_EQ(app_->current_page, c.lands_on);
      EXPECT_FALSE(app_->status);
    } else {
      EXPECT_EQ(app_->status, "Find result is no longer available");
    }
    EXPECT_FALSE(app_->search.jump);
  }
}

TEST_F(SearchRunTest, AnOpenSearchKeepsLayersWithoutMatchesAndClosingDropsThem) {
  pdf_app::open_search(*app_);
  app_->search.field.set_text("rare");
  pdf_app::run_search(*app_);
  for (std::uint64_t p = 1; p <= 5; ++p) arrive(p, "nothing to see");
  EXPECT_TRUE(app_->search_matches.empty());
  app_->refresh_text_layers(text_, theme_);  // what every frame does
  EXPECT_EQ(app_->page_texts.size(), 5u);
  // Layers already matched are not asked for again.
  for (std::uint64_t p = 0; p < 5; ++p) EXPECT_FALSE(app_->text_requested.contains(p));
  app_->tool = pdf_app::Tool::Draw;  // a tool that reads no text keeps none once the search closes
  pdf_app::close_search(*app_);
  app_->refresh_text_layers(text_, theme_);
  EXPECT_TRUE(app_->page_texts.empty());
}

TEST_F(SearchRunTest, MoreThanFiveHundredHitsKeepTheFirstFiveHundred) {
  pdf_app::open_search(*app_);
  app_->search.field.set_text("ab");
  pdf_app::run_search(*app_);
  std::vector<source::PageMatch> many;
  for (std::uint64_t i = 0; i < 300; ++i) many.push_back({2, 3 * i, 2});
  slice(app_->search.key, 0, 5, many, false);
  for (auto& m : many) m.page = 9;
  slice(app_->search.key, 5, 10, many, true);
  ASSERT_EQ(app_->search_matches.size(), source::kMaxMatches);
  EXPECT_EQ(app_->search_matches.front().page, 2u);
  EXPECT_EQ(app_->search_matches.back(), (source::PageMatch{9, 3 * 199, 2}));
}

}  // namespace
