// Crash safety of saving over an existing file: a child process saves again and
// again and is killed with SIGKILL at a random moment of its first or second
// save. Whatever the moment, the destination is the old file byte for byte or
// a complete new one: qpdf --check passes, every page is there and it carries
// the whole review the child saved. Once the child has reported a commit, the
// old file never comes back. The private directories killed children leave
// are swept by the saves that follow: after the last trial, one more save
// leaves the folder without any.
//
// The number of trials comes from the build (a quick run by default, a long
// one labelled slow). Kill moments are drawn uniformly over the time of two
// saves, measured at the start. The seed and that time are printed; running
// with SAVE_CRASH_SEED and SAVE_CRASH_SAVE_US set replays the same draws.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "pdf_fixtures.h"
#include "save_crash_review.h"
#include "save_fixtures.h"
#include "source/file_review.h"
#include "source/private_save_dir.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

extern char** environ;

namespace pdf::source {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReady = "ready\n";
constexpr std::string_view kSaved = "saved\n";
constexpr int kCalibrationSaves = 3;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t private_dir_count(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    count += is_private_save_dir_name(entry.path().filename().string()) ? 1 : 0;
  }
  return count;
}

// A running save_crash_child with its standard output on `out`.
struct Child {
  pid_t pid = -1;
  int out = -1;

  Child(const std::filesystem::path& source, const std::filesystem::path& destination) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::string program = SAVE_CRASH_CHILD, source_arg = source.string(), destination_arg = destination.string();
    char* args[] = {program.data(), source_arg.data(), destination_arg.data(), nullptr};
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out = pipe_fds[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    kill_and_wait();
    if (out >= 0) ::close(out);
  }

  // Exactly `size` bytes of output (fewer at its end).
  std::string read_exactly(std::size_t size) const {
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(out, text.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
  }
  std::string read_rest() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  // The wait status; 0 when there was no child.
  int kill_and_wait() {
    if (pid < 0) return 0;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

std::size_t count_saved(std::string_view output) {
  std::size_t count = 0;
  for (std::size_t at = output.find(kSaved); at != std::string_view::npos; at = output.find(kSaved, at + 1)) ++count;
  return count;
}

// How long one save of the crash-trial review takes here and now: a child is
// let run a few saves.
std::chrono::microseconds measure_save_time(const std::filesystem::path& source,
                                            const std::filesystem::path& destination) {
  Child child(source, destination);
  if (child.pid < 0 || child.read_exactly(kReady.size()) != kReady) return {};
  const auto start = Clock::now();
  if (child.read_exactly(kSaved.size() * kCalibrationSaves) != std::string(kSaved) + std::string(kSaved) +
                                                                    std::string(kSaved)) {
    return {};
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / kCalibrationSaves;
}

std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text ? std::strtoull(text, nullptr, 10) : otherwise;
}

TEST(SaveCrash, SAVE_CRASH_TEST_NAME) {
  testing::isolate_home();
  if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
  testing::TempDir dir;
  const std::filesystem::path source = dir / "source.pdf";
  testing::write_numbered_pdf(source, testing::kCrashReviewPages);
  const std::filesystem::path destination = dir / "out.pdf";
  const std::string old_bytes = read_all(source);
  const auto review = testing::crash_trial_review();

  const std::uint64_t seed = env_number("SAVE_CRASH_SEED", std::random_device{}());
  const std::uint64_t save_us =
      env_number("SAVE_CRASH_SAVE_US", static_cast<std::uint64_t>(measure_save_time(source, destination).count()));
  ASSERT_GT(save_us, 0u) << "the child could not save";
  std::printf("crash trials: %d, seed %llu, one save %llu us\n", SAVE_CRASH_TRIALS,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(save_us));
  std::fflush(stdout);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::uint64_t> delay_us(0, 2 * save_us);

  const auto started = Clock::now();
  int old_seen = 0, new_seen = 0;
  std::size_t most_private_dirs = 0;
  for (int trial = 0; trial < SAVE_CRASH_TRIALS; ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", one save " + std::to_string(save_us) + " us, trial " +
                 std::to_string(trial));
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing);
    const std::uint64_t delay = delay_us(rng);
    Child child(source, destination);
    ASSERT_GE(child.pid, 0) << "the child could not be started";
    ASSERT_EQ(child.read_exactly(kReady.size()), kReady) << "the child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    const int status = child.kill_and_wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;
    const std::size_t commits = count_saved(child.read_rest());

    const std::string now = read_all(destination);
    if (now == old_bytes) {
      ASSERT_EQ(commits, 0u) << "the old file is back after a reported commit (kill after " << delay << " us)";
      ++old_seen;
    } else {
      std::string report;
      ASSERT_TRUE(testing::qpdf_check_ok(destination, &report)) << "kill after " << delay << " us\n" << report;
      ASSERT_EQ(testing::qpdf_page_count(destination), testing::kCrashReviewPages);
      const FileReview carried = read_file_review(
          std::span(reinterpret_cast<const std::uint8_t*>(now.data()), now.size()), std::string(64, '0'));
      ASSERT_TRUE(carried.carried.has_value()) << "the new file carries no review (kill after " << delay << " us)";
      ASSERT_EQ(carried.carried->review.annotations, review->annotations);
      ++new_seen;
    }
    most_private_dirs = std::max(most_private_dirs, private_dir_count(dir.path()));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("crash trials: %d kept the old file, %d found a complete new one, in %.1f s; at most %zu private "
              "directories were left at once\n",
              old_seen, new_seen, seconds, most_private_dirs);

  // The next save sweeps what the killed children left and removes its own.
  auto state = testing::open_state(source, dir / "blobs");
  ASSERT_NE(state, nullptr);
  SaveRequest request{review, destination, 999'999, testing::kDocument};
  SourceReply prepared = run_prepare_save(*state, testing::kClient, PrepareSave{request});
  ASSERT_TRUE(std::holds_alternative<SavePrepared>(prepared));
  ASSERT_TRUE(std::holds_alternative<SaveCommitted>(
      run_commit_save(*state, testing::kClient, CommitSave{request, std::get<SavePrepared>(prepared).private_file})));
  EXPECT_TRUE(testing::qpdf_check_ok(destination));
  EXPECT_EQ(private_dir_count(dir.path()), 0u);
}

}  // namespace
}  // namespace pdf::source
