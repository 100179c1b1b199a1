// Private directories of saves and the sweep of those whose owner is gone: a
// live save's directory (held by another process, or by another save of this
// one) survives every sweep and its save still commits; a killed save's is
// removed by the next save to that folder; what is not ours (another name, a
// plain file, a symbolic link, another user's directory) is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "pdf_fixtures.h"
#include "save_crash_review.h"
#include "save_fixtures.h"
#include "source/private_save_dir.h"
#include "source/save_publish.h"
#include "source/source_jobs.h"

extern char** environ;

namespace pdf::source {
namespace {

using testing::TempDir;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::filesystem::path> private_dirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (is_private_save_dir_name(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

// `save_crash_child --hold`: a save prepared in another process, committed
// when told.
struct HoldingChild {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::filesystem::path private_dir;

  HoldingChild(const std::filesystem::path& source, const std::filesystem::path& destination) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::string program = SAVE_CRASH_CHILD, hold = "--hold", source_arg = source.string(),
                destination_arg = destination.string();
    char* args[] = {program.data(), hold.data(), source_arg.data(), destination_arg.data(), nullptr};
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    private_dir = line;
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  ~HoldingChild() {
    if (pid >= 0) kill_and_wait();
    ::close(in);
    ::close(out);
  }
  // Tells the child to commit; its exit status.
  int commit() {
    const char go = '\n';
    if (::write(in, &go, 1) != 1) return -1;
    int status = 0;
    ::waitpid(std::exchange(pid, -1), &status, 0);
    return status;
  }
  void kill_and_wait() {
    ::kill(pid, SIGKILL);
    ::waitpid(std::exchange(pid, -1), nullptr, 0);
  }
};

class PrivateSaveDirSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_home();
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    testing::write_numbered_pdf(source_, testing::kCrashReviewPages);
    state_ = testing::open_state(source_, dir_ / "blobs");
    ASSERT_NE(state_, nullptr);
  }

  // A whole save in this process; true when it committed.
  bool save(const std::filesystem::path& destination, std::uint64_t id) {
    SaveRequest request{testing::crash_trial_review(), destination, id, testing::kDocument};
    SourceReply prepared = run_prepare_save(*state_, testing::kClient, PrepareSave{request});
    if (!std::holds_alternative<SavePrepared>(prepared)) return false;
    return std::holds_alternative<SaveCommitted>(run_commit_save(
        *state_, testing::kClient, CommitSave{request, std::get<SavePrepared>(prepared).private_file}));
  }

  TempDir dir_;
  std::filesystem::path source_ = dir_ / "source.pdf";
  std::unique_ptr<WorkerState> state_;
};

TEST_F(PrivateSaveDirSweep, LiveSaveOfAnotherProcessSurvivesAndKilledOneGoesWithTheNextSave) {
  // Another process has prepared a save in this folder and not committed it.
  HoldingChild live(source_, dir_ / "held.pdf");
  ASSERT_GE(live.pid, 0);
  ASSERT_TRUE(is_private_save_dir_name(live.private_dir.filename().string())) << live.private_dir;
  const std::string prepared_bytes = read_all(live.private_dir / kPrivateSaveFileName);
  ASSERT_FALSE(prepared_bytes.empty());

  // Saves of this process to the same folder leave it alone, and so does a
  // second save prepared here while the first waits for its commit.
  ASSERT_TRUE(save(dir_ / "out.pdf", 1));
  SaveRequest waiting{testing::crash_trial_review(), dir_ / "later.pdf", 2, testing::kDocument};
  SourceReply prepared = run_prepare_save(*state_, testing::kClient, PrepareSave{waiting});
  ASSERT_TRUE(std::holds_alternative<SavePrepared>(prepared));
  ASSERT_TRUE(save(dir_ / "out.pdf", 3));
  EXPECT_EQ(read_all(live.private_dir / kPrivateSaveFileName), prepared_bytes);
  EXPECT_TRUE(std::holds_alternative<SaveCommitted>(run_commit_save(
      *state_, testing::kClient, CommitSave{waiting, std::get<SavePrepared>(prepared).private_file})));

  // The live save commits its file; its directory is gone with it.
  const int status = live.commit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_all(dir_ / "held.pdf"), prepared_bytes);
  EXPECT_TRUE(testing::qpdf_check_ok(dir_ / "held.pdf"));
  EXPECT_TRUE(testing::qpdf_check_ok(dir_ / "later.pdf"));
  EXPECT_TRUE(private_dirs(dir_.path()).empty());

  // A save killed before its commit leaves its directory, until the next save
  // to the folder finds its lock free.
  HoldingChild killed(source_, dir_ / "held.pdf");
  ASSERT_TRUE(std::filesystem::exists(killed.private_dir / kPrivateSaveFileName)) << killed.private_dir;
  killed.kill_and_wait();
  EXPECT_EQ(private_dirs(dir_.path()), std::vector<std::filesystem::path>{killed.private_dir});
  ASSERT_TRUE(save(dir_ / "out.pdf", 4));
  EXPECT_TRUE(private_dirs(dir_.path()).empty());
  EXPECT_EQ(read_all(dir_ / "held.pdf"), prepared_bytes);
}

TEST(PrivateSaveDir, SweepTakesOnlyOurAbandonedDirectories) {
  TempDir dir;
  enum class Kind { AbandonedDir, LocklessDir, PlainFile, Symlink, ForeignDir };
  struct Case {
    std::string name;
    Kind kind;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".velyn-pdf-12-Ab3dE9", Kind::AbandonedDir, true},
      {".velyn-pdf-13-Zz0000", Kind::LocklessDir, true},  // killed before it made its lock file
      {".velyn-pdf-12-Ab3d", Kind::AbandonedDir, false},
      {".velyn-pdf-x1-Ab3dE9", Kind::AbandonedDir, false},
      {".velyn-pdf--Ab3dE9", Kind::AbandonedDir, false},
      {"velyn-pdf-12-Ab3dE9", Kind::AbandonedDir, false},
      {".velyn-pdf-12-Ab3dE9.old", Kind::AbandonedDir, false},
      {".velyn-pdf-14-Ab3dE_", Kind::AbandonedDir, false},
      {".velyn-pdf-123456789012345678901-Ab3dE9", Kind::AbandonedDir, false},
      {".velyn-pdf-15-PlainF", Kind::PlainFile, false},
      {".velyn-pdf-16-Linked", Kind::Symlink, false},
      {".velyn-pdf-17-Others", Kind::ForeignDir, false},
  };
  std::filesystem::create_directory(dir / "target");
  write_text(dir / "target" / "keep.txt", "kept");
  const bool can_chown = ::geteuid() == 0;
  for (const Case& c : cases) {
    const std::filesystem::path path = dir / c.name;
    switch (c.kind) {
      case Kind::AbandonedDir:
        std::filesystem::create_directory(path);
        write_text(path / kPrivateSaveLockName, "");
        write_text(path / kPrivateSaveFileName, "%PDF-1.7 half");
        break;
      case Kind::LocklessDir:
        std::filesystem::create_directories(path / "nested");
        write_text(path / "nested" / "part", "x");
        break;
      case Kind::PlainFile:
        write_text(path, "not a directory");
        break;
      case Kind::Symlink:
        std::filesystem::create_directory_symlink(dir / "target", path);
        break;
      case Kind::ForeignDir:
        if (!can_chown) continue;
        std::filesystem::create_directory(path);
        write_text(path / kPrivateSaveFileName, "someone else's");
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        break;
    }
  }
  auto live = create_private_save_dir(dir.path(), 18);
  ASSERT_TRUE(live);
  write_text(live->path() / kPrivateSaveFileName, "%PDF-1.7 being written");

  EXPECT_EQ(sweep_abandoned_save_dirs(dir.path()), 2u);
  for (const Case& c : cases) {
    if (c.kind == Kind::ForeignDir && !can_chown) continue;
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(dir / c.name)), c.removed) << c.name;
    if (c.kind == Kind::ForeignDir) {
      EXPECT_EQ(read_all(dir / c.name / kPrivateSaveFileName), "someone else's");
    }
    if (c.kind == Kind::AbandonedDir && !c.removed) {
      EXPECT_EQ(read_all(dir / c.name / kPrivateSaveFileName), "%PDF-1.7 half") << c.name;
    }
  }
  EXPECT_EQ(read_all(dir / "target" / "keep.txt"), "kept");
  EXPECT_EQ(read_all(live->path() / kPrivateSaveFileName), "%PDF-1.7 being written");
  if (!can_chown) GTEST_SKIP() << "another user's directory needs root to make: that case was left out";
}

TEST(PrivateSaveDir, ConcurrentSweepsNeverTakeALiveDirectory) {
  // Owners come and go while another thread sweeps without pause; each owner
  // writes into its directory and must find its file there until it lets go.
  TempDir dir;
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done.load()) sweep_abandoned_save_dirs(dir.path());
  });
  int lost = 0;
  for (std::uint64_t id = 1; id <= 400; ++id) {
    auto owned = create_private_save_dir(dir.path(), id);
    if (!owned) {
      ADD_FAILURE() << owned.error().message;
      break;
    }
    const std::filesystem::path file = owned->path() / kPrivateSaveFileName;
    write_text(file, "mine");
    std::this_thread::yield();
    if (read_all(file) != "mine") ++lost;
  }
  done = true;
  sweeper.join();
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(private_dirs(dir.path()).empty());
}

}  // namespace
}  // namespace pdf::source
