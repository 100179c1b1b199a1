// A change the disk refuses: the viewer keeps showing it, the status names the
// cause, an idle window keeps asking for frames to retry, and once writes
// succeed again the change is in the room once and the status says so.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/launch.h"
#include "app/pdf_app.h"
#include "actions/page_plan.h"
#include "app/store_status.h"
#include "faulty_vfs.h"
#include "pdf_fixtures.h"
#include "velyn_ui/headless.h"
#include "velyn_ui/records/open_room.h"

namespace {

namespace source = pdf::source;
using pdf_app::PdfApp;
using velyn_ui::testing::ArmedFaults;
using velyn_ui::testing::FaultedCall;

constexpr std::string_view kWorkspace = "00000000-0000-0000-0000-0000000000fa";
constexpr double kDeadlineSeconds = 30;

class StoreFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    velyn_ui::testing::FaultyVfs::install();
    dir_ = std::filesystem::temp_directory_path() / ("pdf-viewer-faults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    pdf_ = dir_ / "doc.pdf";
    source::testing::FixtureSpec spec;
    for (int i = 0; i < 2; ++i) {
      source::testing::FixturePage page;
      page.lines = {"Page " + std::to_string(i + 1)};
      spec.pages.push_back(page);
    }
    source::testing::write_pdf(pdf_, spec);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  velyn_ui::headless::FrameHarness viewer() {
    auto room = velyn_ui::persist::open_room(pdf_app::kApplicationId, kWorkspace);
    EXPECT_TRUE(room) << (room ? "" : room.error().message);
    room_file_ = room->companion.file;
    auto app = std::make_unique<PdfApp>();
    app->start_open(pdf_.string());
    auto harness = velyn_ui::headless::FrameHarness::new_with_theme(velyn_ui::state::State(), std::move(app), 1280,
                                                                    800, velyn_ui::Theme::light());
    harness.with_records(std::move(room->records), docstore::Document());
    harness.with_registry(*pdf_app::make_action_registry());
    return harness;
  }

  // Page count of the review as the room holds it, read by a fresh opener.
  std::size_t stored_page_count() {
    auto room = velyn_ui::persist::open_room(pdf_app::kApplicationId, kWorkspace);
    if (!room) return 0;
    auto doc = room->records.read_document(pdf_app::record_for_path(pdf_.string()).id);
    if (!doc || !*doc) return 0;
    return pdf_actions::derive_page_plan(**doc).size();
  }

  std::filesystem::path dir_, pdf_, room_file_;
};

// Duplicates page 1 from the page rail's menu, as a user does.
void duplicate_first_page(velyn_ui::headless::FrameHarness& harness, PdfApp& app) {
  const auto thumbs = app.rail.thumb_rects();
  ASSERT_FALSE(thumbs.empty());
  harness.send(velyn_ui::PointerPress{thumbs[0].rect.center(), velyn_ui::PointerButton::Secondary});
  ASSERT_TRUE(app.rail.menu_open());
  harness.send(velyn_ui::PointerPress{app.rail.menu_entry_rect(0).center()});
}

TEST_F(StoreFaults, AChangeTheDiskRefusesIsKeptShownNamedAndStoredWhenWritesSucceed) {
  struct Case {
    int code;
    const char* status;
  };
  for (const Case& c : {Case{SQLITE_FULL, "Your change is kept in this window but could not be stored: disk full"},
                        Case{SQLITE_IOERR_WRITE, "Your change is kept in this window but could not be stored: disk error"}}) {
    SCOPED_TRACE(c.status);
    std::filesystem::remove_all(dir_ / "data");
    auto harness = viewer();
    ASSERT_TRUE(harness.wait_for_visuals(kDeadlineSeconds, false));
    auto& app = static_cast<PdfApp&>(harness.widget());
    ASSERT_TRUE(app.document_loaded && app.panels.thumbnails_open);
    ASSERT_EQ(app.page_count(), 2u);
    const std::size_t stored_before = stored_page_count();
    {
      ArmedFaults faults({c.code, static_cast<std::uint8_t>(FaultedCall::Write), 0, -1});
      duplicate_first_page(harness, app);
      harness.frame();
      EXPECT_EQ(app.page_count(), 3u);  // kept in this window
      EXPECT_EQ(app.status, c.status);
      // An idle window still comes back to retry.
      const auto due = app.frame_due_in();
      ASSERT_TRUE(due);
      EXPECT_LE(*due, pdf_app::kStoreRetrySeconds);
      // Frames that retry under the same fault change nothing and say it again
      // when something else took the status.
      harness.frame();
      app.status.reset();
      harness.frame();
      EXPECT_EQ(app.status, c.status);
      EXPECT_EQ(stored_page_count(), stored_before);
    }
    harness.frame();  // stores it
    harness.frame();  // shows that it did
    EXPECT_EQ(app.status, pdf_app::kChangesStoredText);
    EXPECT_FALSE(app.unstored_status);
    EXPECT_EQ(app.page_count(), 3u);
    EXPECT_EQ(stored_page_count(), 3u);
  }
}

}  // namespace
