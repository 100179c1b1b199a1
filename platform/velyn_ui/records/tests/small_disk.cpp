/*
 * Runs a test body in a forked child that gets its own mount namespace with a size-limited tmpfs,
 * and hands the child's verdict back to the parent through a pipe. The verdict is one text: "S"
 * plus a reason when the machine refused the namespace or the mount, "F" plus text on failure, "P"
 * on a pass. The parent turns that text into a SmallDiskRun. fill_disk writes 4096-byte blocks
 * until the disk refuses more, so a body can run against a full disk.
 */
#include "small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velyn_ui::testing {
namespace {

// Loops over partial writes until the whole text is out, and stops quietly at the first write that
// returns 0 or an error, so the parent may get a truncated verdict.
void write_text(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

SmallDiskRun run_on_small_disk(std::size_t bytes,
                               const std::function<std::string(const std::filesystem::path&)>& body) {
  int out[2];
  // Without a pipe there is no way to get a verdict back, so the run counts as not run.
  if (::pipe(out) != 0) return SmallDiskRun{false, "no pipe", ""};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // "S" + reason: skipped; "F" + text: failed; "P": passed.
    if (::unshare(CLONE_NEWNS) != 0) {
      // The child always exits 0, so the parent reads its verdict from the pipe and not from the
      // exit status.
      write_text(out[1], std::string("Sunshare(CLONE_NEWNS): ") + std::strerror(errno));
      ::_exit(0);
    }
    // Nothing mounted here may reach the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      write_text(out[1], std::string("Smaking mounts private: ") + std::strerror(errno));
      ::_exit(0);
    }
    // mkdtemp replaces the trailing XXXXXX in place, so after the call pattern holds the new
    // directory's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "small-disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      write_text(out[1], std::string("Fmkdtemp: ") + std::strerror(errno));
      ::_exit(0);
    }
    // For bytes = 262144 this gives "size=262144,mode=0700".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      write_text(out[1], std::string("Smounting a tmpfs: ") + std::strerror(errno));
      ::rmdir(pattern.c_str());
      ::_exit(0);
    }
    // The body returns an empty string when everything it checked held.
    std::string result = body(pattern);
    ::umount2(pattern.c_str(), MNT_DETACH);
    ::rmdir(pattern.c_str());
    write_text(out[1], result.empty() ? std::string("P") : "F" + result);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Reads until end of file, which comes once the child exits and its write end closes; a read cut
  // short by a signal is retried.
  while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // No text means the child died before writing a verdict, for example when the body crashed, so
  // this counts as a failure.
  if (text.empty()) return SmallDiskRun{true, "", "the child ended without a verdict (status " + std::to_string(status) + ")"};
  if (text[0] == 'S') return SmallDiskRun{false, text.substr(1), ""};
  if (text[0] == 'F') return SmallDiskRun{true, "", text.substr(1)};
  // Any other first letter, "P" included, counts as a pass.
  return SmallDiskRun{true, "", ""};
}

std::filesystem::path fill_disk(const std::filesystem::path& dir) {
  const auto filler = dir / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // If the file cannot be created, the path is still returned even though nothing was written
  // there.
  if (fd < 0) return filler;
  const std::vector<char> block(4096, 'x');
  while (true) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // Stops on ENOSPC, on any other error, and on a zero-length write.
    if (n <= 0) break;
  }
  ::close(fd);
  return filler;
}

}  // namespace velyn_ui::testing
