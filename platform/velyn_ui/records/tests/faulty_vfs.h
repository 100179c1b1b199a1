#pragma once
// A SQLite VFS for tests that fails writes on command, deterministically.
//
// It wraps the default VFS (unix) and forwards everything; while armed it
// fails the chosen file calls (xWrite, xSync, xTruncate) with the chosen
// result code, the next N of them or every one until disarmed. Installed, it
// is the default VFS, so every connection opened after (rooms, the team room's
// link, other code under test) goes through it. Calls from any thread.
#include <cstdint>

namespace velyn_ui::testing {

enum class FaultedCall : std::uint8_t { Write = 1, Sync = 2, Truncate = 4 };

struct FaultPlan {
  int result_code = 0;        // SQLITE_FULL, SQLITE_IOERR_WRITE, ...
  std::uint8_t calls = 0;     // a mask of FaultedCall
  std::int64_t after = 0;     // planned calls let through before the first failure
  std::int64_t count = -1;    // how many calls fail; -1 every one until disarmed
};

class FaultyVfs {
 public:
  // Registers the shim as the default VFS (once per process).
  static void install();
  // Fails the planned calls from now on.
  static void arm(FaultPlan plan);
  static void disarm();
  // Calls failed since the last arm().
  static std::int64_t failed_calls();
};

// Arms for a scope (a test), disarming at its end whatever happens.
class ArmedFaults {
 public:
  explicit ArmedFaults(FaultPlan plan) {
    FaultyVfs::install();
    FaultyVfs::arm(plan);
  }
  ~ArmedFaults() { FaultyVfs::disarm(); }
  ArmedFaults(const ArmedFaults&) = delete;
  ArmedFaults& operator=(const ArmedFaults&) = delete;
};

}  // namespace velyn_ui::testing
