#include "source/private_save_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace pdf::source {
namespace {

// Owns a descriptor; close errors of these carry no news.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

char random_name_char(std::mt19937_64& rng) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  return kAlphabet[pick(rng)];
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Opens (creating) the lock file of the directory open as `dir_fd` and takes
// its lock without waiting: the locked descriptor, or -errno (EWOULDBLOCK when
// someone holds it, ENOENT when the directory is gone).
int lock_private_dir(int dir_fd) {
  Fd lock{::openat(dir_fd, kPrivateSaveLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) return -errno;
  return lock.release();
}

// Unlinks every entry of the directory open as `dir_fd`, emptying
// subdirectories first; at the top level the lock file is kept for last.
// Errors are ignored: what stays is taken by a later sweep.
void unlink_entries(int dir_fd, int depth) {
  std::vector<std::string> names;
  {
    int listing_fd = ::dup(dir_fd);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
      ::close(listing_fd);
      return;
    }
    ::rewinddir(listing);  // the duplicate shares the position of `dir_fd`
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || (depth == 0 && name == kPrivateSaveLockName)) continue;
      names.emplace_back(name);
    }
    ::closedir(listing);
  }
  for (const std::string& name : names) {
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno != EISDIR || depth >= kPrivateDirDepthLimit) continue;
    Fd sub{::openat(dir_fd, name.c_str(), kDirOpenFlags)};
    if (sub.fd < 0) continue;
    unlink_entries(sub.fd, depth + 1);
    ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the locked directory open as `dir_fd`, named `name` relative to
// `parent_fd`, in the order that keeps a new owner safe (see the header).
void remove_locked_dir(int parent_fd, const char* name, int dir_fd) {
  unlink_entries(dir_fd, 0);
  ::unlinkat(dir_fd, kPrivateSaveLockName, 0);
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

}  // namespace

PrivateSaveDir::PrivateSaveDir(PrivateSaveDir&& other) noexcept
    : path_(std::move(other.path_)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

PrivateSaveDir& PrivateSaveDir::operator=(PrivateSaveDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
  }
  return *this;
}

PrivateSaveDir::~PrivateSaveDir() { remove(); }

void PrivateSaveDir::remove() {
  if (dir_fd_ >= 0 && lock_fd_ >= 0) remove_locked_dir(AT_FDCWD, path_.c_str(), dir_fd_);
  // The lock goes last: until the directory is gone, no sweep may take it.
  if (dir_fd_ >= 0) ::close(std::exchange(dir_fd_, -1));
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
  path_.clear();
}

velyn::Result<PrivateSaveDir> create_private_save_dir(const std::filesystem::path& dir, std::uint64_t save_id) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const std::string prefix = fmt::format("{}{}-", kPrivateSaveDirPrefix, save_id);
  int error = EEXIST;
  for (std::uint32_t attempt = 0; attempt < kPrivateDirAttempts && error == EEXIST; ++attempt) {
    std::string name = prefix;
    for (std::size_t i = 0; i < kPrivateDirRandomChars; ++i) name += random_name_char(rng);
    std::filesystem::path candidate = dir / name;
    if (::mkdir(candidate.c_str(), 0700) != 0) {
      error = errno;
      continue;
    }
    Fd dir_fd{::open(candidate.c_str(), kDirOpenFlags)};
    Fd lock{dir_fd.fd < 0 ? -errno : lock_private_dir(dir_fd.fd)};
    struct stat lock_stat {};
    if (lock.fd == -ENOENT || lock.fd == -EWOULDBLOCK ||
        (lock.fd >= 0 && ::fstat(lock.fd, &lock_stat) == 0 && lock_stat.st_nlink == 0)) {
      // A concurrent sweep took the fresh directory, holds it, or removed it
      // before we locked: it is the sweep's to finish. Another name is ours.
      continue;
    }
    if (lock.fd < 0) {
      error = -lock.fd;
      if (dir_fd.fd >= 0) ::unlinkat(dir_fd.fd, kPrivateSaveLockName, 0);
      ::rmdir(candidate.c_str());
      break;
    }
    PrivateSaveDir made;
    made.path_ = std::move(candidate);
    made.dir_fd_ = dir_fd.release();
    made.lock_fd_ = lock.release();
    return made;
  }
  if (error == EEXIST) return velyn::fail("too many temporary files exist");
  return velyn::fail(fmt::format("creating a private save directory in {}", dir.string()));
}

bool is_private_save_dir_name(std::string_view name) {
  if (!name.starts_with(kPrivateSaveDirPrefix)) return false;
  name.remove_prefix(kPrivateSaveDirPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 20) return false;  // a uint64 has at most 20 digits
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
  }
  const std::string_view random = name.substr(dash + 1);
  if (random.size() != kPrivateDirRandomChars) return false;
  for (char c : random) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

std::size_t sweep_abandoned_save_dirs(const std::filesystem::path& dir) {
  Fd parent{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (parent.fd < 0) return 0;
  std::vector<std::string> candidates;
  {
    int listing_fd = ::dup(parent.fd);
    if (listing_fd < 0) return 0;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
      ::close(listing_fd);
      return 0;
    }
    while (const dirent* entry = ::readdir(listing)) {
      if (is_private_save_dir_name(entry->d_name)) candidates.emplace_back(entry->d_name);
    }
    ::closedir(listing);
  }
  const uid_t user = ::geteuid();
  std::size_t removed = 0;
  for (const std::string& name : candidates) {
    // O_NOFOLLOW | O_DIRECTORY: a symbolic link or a plain file of that name
    // is not ours to look into.
    Fd private_dir{::openat(parent.fd, name.c_str(), kDirOpenFlags)};
    struct stat st {};
    if (private_dir.fd < 0 || ::fstat(private_dir.fd, &st) != 0 || st.st_uid != user) continue;
    Fd lock{lock_private_dir(private_dir.fd)};
    if (lock.fd < 0) continue;  // its owner lives (or another sweep has it)
    remove_locked_dir(parent.fd, name.c_str(), private_dir.fd);
    struct stat gone {};
    if (::fstatat(parent.fd, name.c_str(), &gone, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
  }
  return removed;
}

}  // namespace pdf::source
