#pragma once
// A real small disk for tests: a tmpfs of a few hundred KiB mounted in a
// private mount namespace of a child process (unshare), where `body` runs and
// fills it for real. Machines that allow no mounting skip, saying why.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace velyn_ui::testing {

struct SmallDiskRun {
  bool ran = false;     // false: the machine allows no private mount (see skip_reason)
  std::string skip_reason;
  std::string failure;  // what `body` reported; empty when it passed
};

// Runs `body(mount point)` in a child process with a tmpfs of `bytes` mounted
// there; `body` returns "" when all held, else what failed.
SmallDiskRun run_on_small_disk(std::size_t bytes, const std::function<std::string(const std::filesystem::path&)>& body);

// Writes a filler file until the disk refuses (ENOSPC); returns its path.
std::filesystem::path fill_disk(const std::filesystem::path& dir);

}  // namespace velyn_ui::testing
