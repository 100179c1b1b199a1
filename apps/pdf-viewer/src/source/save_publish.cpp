/*
 * Moves a prepared save into place in four steps: flush the private file, flush its directory,
 * rename the file over the destination, then flush the destination's directory as far as it can.
 * Every system call goes through the FileSystemCalls table, and system_file_calls binds the real
 * open, fsync and rename. Fd closes each descriptor when it leaves scope, and the braced blocks
 * close one descriptor before the next step opens another.
 */
#include "source/save_publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pdf::source {
namespace {

int open_read_only(const char* path, bool directory) {
  // O_CLOEXEC keeps the descriptor out of programs started through exec; O_DIRECTORY makes the
  // open fail unless the path names a directory.
  return ::open(path, O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
}

// Closes on scope exit; close errors of a read-only descriptor carry no news.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileSystemCalls system_file_calls() { return {&open_read_only, &::fsync, &::rename}; }

std::filesystem::path destination_directory(const std::filesystem::path& destination) {
  std::filesystem::path parent = destination.parent_path();
  // For example "/tmp/out.pdf" gives "/tmp", while a bare "out.pdf" has an empty parent and gives
  // ".".
  return parent.empty() ? std::filesystem::path(".") : parent;
}

velyn::Result<void> publish_private_save(const std::filesystem::path& private_file,
                                         const std::filesystem::path& private_dir,
                                         const std::filesystem::path& destination, const FileSystemCalls& calls) {
  {
    // The braces close the file's descriptor before its directory is opened.
    Fd file{calls.open_read_only(private_file.c_str(), false)};
    if (file.fd < 0) return velyn::fail(fmt::format("opening private save {}", private_file.string()));
    if (calls.sync(file.fd) != 0) return velyn::fail(fmt::format("flushing private save {}", private_file.string()));
  }
  {
    // Syncing the directory makes the private file's entry durable before the rename moves it.
    Fd dir{calls.open_read_only(private_dir.c_str(), true)};
    if (dir.fd < 0) return velyn::fail(fmt::format("opening private save directory {}", private_dir.string()));
    if (calls.sync(dir.fd) != 0) {
      return velyn::fail(fmt::format("flushing private save directory {}", private_dir.string()));
    }
  }
  // The rename is the first step that changes the destination, so every failure above leaves it as
  // it was.
  if (calls.rename(private_file.c_str(), destination.c_str()) != 0) {
    return velyn::fail(fmt::format("publishing the saved PDF to {}", destination.string()));
  }
  // A bare destination name has an empty parent, so this final sync is not attempted.
  if (!destination.parent_path().empty()) {
    Fd parent{calls.open_read_only(destination.parent_path().c_str(), true)};
    if (parent.fd >= 0) calls.sync(parent.fd);  // the file is in place either way
  }
  return {};
}

}  // namespace pdf::source
