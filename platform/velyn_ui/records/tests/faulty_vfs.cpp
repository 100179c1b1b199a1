/*
 * Wraps the process's default SQLite VFS in a shim whose file methods forward to the wrapped file.
 * xWrite, xTruncate and xSync first ask should_fail whether the armed plan claims that call.
 * install() builds the shim once, copying limits from the wrapped VFS, and registers it as the new
 * default. arm(), disarm() and failed_calls() change or read the one shared plan under plan_mutex,
 * so they may run while other threads do I/O. Each opened file is a ShimFile with the wrapped
 * file's bytes placed right after it, which is why the shim's szOsFile adds the two sizes.
 */
#include "faulty_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace velyn_ui::testing {
namespace {

// One plan serves every connection and thread, and each should_fail call consumes it under this
// mutex, so after and count drop exactly once per matching call.
std::mutex plan_mutex;
FaultPlan plan;               // guarded by plan_mutex
// Reset by arm() but not by disarm(), so a test can still read the total after its ArmedFaults
// scope has ended.
std::int64_t failed = 0;      // guarded by plan_mutex

sqlite3_vfs* base = nullptr;  // the wrapped default, set once by install()
// Static storage, because SQLite keeps using the registered VFS object for as long as it stays
// registered.
sqlite3_vfs shim{};

// Whether this call fails now, counting it against the plan.
bool should_fail(FaultedCall call, int& code) {
  std::lock_guard lock(plan_mutex);
  // Calls pass when the plan is disarmed (result code 0), when the call is outside the mask, or
  // when the count is used up. Example: after=1 and count=2 let the first matching write through,
  // fail the next two, then pass every later one.
  if (plan.result_code == 0 || (plan.calls & static_cast<std::uint8_t>(call)) == 0 || plan.count == 0) return false;
  if (plan.after > 0) {
    --plan.after;
    return false;
  }
  // A count of -1 is never decremented, so it never reaches 0 and every later matching call fails
  // until the next arm() or disarm().
  if (plan.count > 0) --plan.count;
  ++failed;
  code = plan.result_code;
  return true;
}

// Our file: the methods table, then the wrapped file in the bytes after it.
struct ShimFile {
  // Must stay the first member: SQLite passes this sqlite3_file pointer to every shim method, and
  // real_of casts it back to the whole ShimFile.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

int shim_close(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
// Reads, size queries, locks, file controls and shared-memory calls never consult the plan, so
// only writes, truncates and syncs can be failed.
int shim_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
}
int shim_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  if (int code = 0; should_fail(FaultedCall::Write, code)) return code;
  return real_of(f)->pMethods->xWrite(real_of(f), buf, amount, offset);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int code = 0; should_fail(FaultedCall::Truncate, code)) return code;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int shim_sync(sqlite3_file* f, int flags) {
  if (int code = 0; should_fail(FaultedCall::Sync, code)) return code;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int shim_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int shim_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int shim_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int shim_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
// Memory-mapped reads are left off (version 2 methods): every page goes
// through xRead/xWrite, where the faults are.

const sqlite3_io_methods kMethods = {
    2,           shim_close,       shim_read,        shim_write,      shim_truncate,
    shim_sync,   shim_file_size,   shim_lock,        shim_unlock,     shim_check_reserved,
    shim_file_control, shim_sector_size, shim_device_characteristics, shim_shm_map, shim_shm_lock,
    shim_shm_barrier,  shim_shm_unmap,   nullptr,          nullptr,
};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<ShimFile*>(f);
  // Points into the trailing bytes of the block SQLite allocated, sized in install() as the
  // ShimFile plus the wrapped VFS's szOsFile.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  // Zeroed so that a wrapped xOpen which fails before installing methods leaves real->pMethods
  // null, which the line below tests.
  std::memset(file->real, 0, static_cast<std::size_t>(base->szOsFile));
  const int rc = base->xOpen(base, name, file->real, flags, out_flags);
  // Without methods SQLite will not call xClose: neither may we.
  file->base.pMethods = file->real->pMethods ? &kMethods : nullptr;
  return rc;
}
// VFS-level calls pass straight through, so deleting, probing and naming files are never faulted.
int shim_delete(sqlite3_vfs*, const char* name, int sync_dir) { return base->xDelete(base, name, sync_dir); }
int shim_access(sqlite3_vfs*, const char* name, int flags, int* out) { return base->xAccess(base, name, flags, out); }
int shim_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return base->xFullPathname(base, name, n, out);
}
void* shim_dl_open(sqlite3_vfs*, const char* name) { return base->xDlOpen(base, name); }
void shim_dl_error(sqlite3_vfs*, int n, char* out) { base->xDlError(base, n, out); }
void (*shim_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return base->xDlSym(base, h, sym); }
void shim_dl_close(sqlite3_vfs*, void* h) { base->xDlClose(base, h); }
int shim_randomness(sqlite3_vfs*, int n, char* out) { return base->xRandomness(base, n, out); }
int shim_sleep(sqlite3_vfs*, int micros) { return base->xSleep(base, micros); }
int shim_current_time(sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); }
int shim_last_error(sqlite3_vfs*, int n, char* out) { return base->xGetLastError(base, n, out); }
int shim_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return base->xCurrentTimeInt64(base, out); }

}  // namespace

void FaultyVfs::install() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Taken while it is still the default, before the shim replaces it; call_once keeps a later
    // install() from ever wrapping the shim itself.
    base = sqlite3_vfs_find(nullptr);
    shim.iVersion = 2;
    // A wrapped file of N bytes gets sizeof(ShimFile) + N bytes, the layout shim_open relies on
    // when it places the real file after the ShimFile.
    shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + base->szOsFile;
    shim.mxPathname = base->mxPathname;
    shim.zName = "velyn-faulty";
    shim.xOpen = shim_open;
    shim.xDelete = shim_delete;
    shim.xAccess = shim_access;
    shim.xFullPathname = shim_full_pathname;
    shim.xDlOpen = shim_dl_open;
    shim.xDlError = shim_dl_error;
    shim.xDlSym = shim_dl_sym;
    shim.xDlClose = shim_dl_close;
    shim.xRandomness = shim_randomness;
    shim.xSleep = shim_sleep;
    shim.xCurrentTime = shim_current_time;
    shim.xGetLastError = shim_last_error;
    shim.xCurrentTimeInt64 = shim_current_time64;
    // The 1 makes the shim the default, so connections that name no VFS use it, while opens that
    // name another VFS bypass it.
    sqlite3_vfs_register(&shim, 1);
  });
}

void FaultyVfs::arm(FaultPlan next) {
  std::lock_guard lock(plan_mutex);
  // Replaces any earlier plan whole, including whatever after and count it had left.
  plan = next;
  failed = 0;
}

void FaultyVfs::disarm() {
  std::lock_guard lock(plan_mutex);
  // A default plan has result code 0, which should_fail treats as off, while the failure tally is
  // kept for failed_calls().
  plan = FaultPlan{};
}

std::int64_t FaultyVfs::failed_calls() {
  std::lock_guard lock(plan_mutex);
  return failed;
}

}  // namespace velyn_ui::testing
