#pragma once
// A save's private directory beside its destination, owned through a lock,
// and the sweep that removes those whose owner is gone.
//
// ".velyn-pdf-{save id}-XXXXXX" (mode 0700) holds the prepared file and the
// lock file ".lock". Its owner holds an exclusive flock on the lock file for
// the save's whole life; the kernel lets go of it when the owner's process
// ends, however it ends. A directory whose lock can be taken therefore has no
// living owner: it is what a killed save left behind.
//
// Ownership is safe against a sweep running at the same moment in another
// process (or another descriptor of this one: flock locks open files, not
// processes):
// - an owner makes the directory, opens (creating) the lock file through the
//   directory's descriptor and takes the lock without waiting; it keeps the
//   directory only if the lock file it holds is still linked, and otherwise
//   leaves it and tries a fresh name;
// - whoever removes a directory (its owner when the save ends, or a sweep)
//   holds its lock while it unlinks every other entry, unlinks the lock file
//   last and then removes the directory; should a new owner have created a
//   lock file in between, that removal fails and the directory stays its own.
// A sweep looks only at directories named exactly like ours, owned by this
// user and not reached through a symbolic link; it creates the lock file of a
// directory that has none (an owner killed before making it). Worker thread
// only.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "velyn/error.h"

namespace pdf::source {

inline constexpr std::string_view kPrivateSaveDirPrefix = ".velyn-pdf-";
inline constexpr const char* kPrivateSaveLockName = ".lock";
inline constexpr std::uint32_t kPrivateDirAttempts = 65536;
inline constexpr std::size_t kPrivateDirRandomChars = 6;
// How deep removal follows subdirectories of a private directory (a save
// makes none; this only bounds what a stranger could have put there).
inline constexpr int kPrivateDirDepthLimit = 16;

// One private directory, locked by this object from creation to destruction.
// Destroying it removes the directory and everything in it.
class PrivateSaveDir {
 public:
  PrivateSaveDir() = default;
  PrivateSaveDir(PrivateSaveDir&& other) noexcept;
  PrivateSaveDir& operator=(PrivateSaveDir&& other) noexcept;
  PrivateSaveDir(const PrivateSaveDir&) = delete;
  PrivateSaveDir& operator=(const PrivateSaveDir&) = delete;
  ~PrivateSaveDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend velyn::Result<PrivateSaveDir> create_private_save_dir(const std::filesystem::path&, std::uint64_t);
  void remove();

  std::filesystem::path path_;
  int dir_fd_ = -1;
  int lock_fd_ = -1;
};

// Creates and locks ".velyn-pdf-{save_id}-" plus six random letters and
// digits in `dir`, retrying collisions (and names a concurrent sweep took).
// Errors: "too many temporary files exist", "creating a private save
// directory in {dir}".
velyn::Result<PrivateSaveDir> create_private_save_dir(const std::filesystem::path& dir, std::uint64_t save_id);

// True for the names of private directories: the prefix, a save id in
// decimal, "-" and six ASCII letters or digits.
bool is_private_save_dir_name(std::string_view name);

// Removes from `dir` every private directory of this user whose lock is free,
// with its contents, and returns how many it removed. Directories that are
// locked, named otherwise, owned by someone else or symbolic links are left
// alone; errors only leave a directory for a later sweep.
std::size_t sweep_abandoned_save_dirs(const std::filesystem::path& dir);

}  // namespace pdf::source
