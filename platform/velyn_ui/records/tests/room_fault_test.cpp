// Writes under faults: a change the room cannot store stays in its document,
// is counted with its cause, is stored once by a later persist, and never
// damages what the room held before. Faults come from a VFS that fails writes
// on command and from a real tmpfs filled to the last byte.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "blobstore/blob_store.h"
#include "faulty_vfs.h"
#include "small_disk.h"
#include "annotation_changes.h"
#include "temp_home.h"
#include "velyn_ui/records/open_room.h"
#include "velyn_ui/records/sqlite_room.h"

namespace velyn_ui::persist {
namespace {

using docstore::ObjId;
using docstore::ObjType;
using record::Record;
using record::RecordId;
using testing::append_annotation;
using testing::annotation_count;
using testing::ArmedFaults;
using testing::FaultedCall;
using testing::FaultPlan;

// The one record every test writes to; the forked reader looks its document up by this same id.
const Record kRecord{RecordId::derived("annotations", "/doc.pdf"), "annotation-set", {{"marks-up", "/doc.pdf"}}};

// Asks the file itself, through SQLite's own unix VFS (never the shim).
std::string sql_text(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  // Naming "unix" keeps these checks out of the shim, so an armed plan cannot fail or skew them.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, "unix") == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // Replaced only when a row comes back; a failed prepare or an empty result leaves this text
    // for the assertion to show.
    out = "no answer";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(s, 0);
      out = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(s);
  }
  // Run even when the open failed, since sqlite3_open_v2 can hand back a handle that still has to
  // be released, and closing null does nothing.
  sqlite3_close_v2(db);
  return out;
}

std::string integrity(const std::filesystem::path& file) { return sql_text(file, "PRAGMA integrity_check"); }
// The tests expect one row per stored change, e.g. "2" after two appends were persisted.
std::string stored_rows(const std::filesystem::path& file) { return sql_text(file, "SELECT count(*) FROM changes"); }

// How many annotations another process reads from the room (-1: it could not).
int annotations_in_another_process(const std::filesystem::path& file) {
  // The child gets a copy of the plan as it is at fork time, so any shim calls it makes count only
  // against its own copy, never against the parent's failed_calls().
  const pid_t child = ::fork();
  if (child == 0) {
    auto opened = open(file);
    // _exit skips the child's copies of atexit and test-framework teardown; 255 and 254 mark an
    // open or read failure.
    if (!opened) ::_exit(255);
    auto doc = opened->records.read_document(kRecord.id);
    if (!doc || !*doc) ::_exit(254);
    ::_exit(static_cast<int>(annotation_count(**doc)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Codes of 250 and up and abnormal exits all become -1, so a real count has to stay below 250;
  // these tests reach at most 10.
  return WIFEXITED(status) && WEXITSTATUS(status) < 250 ? WEXITSTATUS(status) : -1;
}

struct FaultCase {
  const char* name;
  FaultPlan plan;
  // The text that unstored() must report for this plan.
  std::string cause;
};

TEST(RoomUnderFaults, ARefusedChangeStaysNamedAndIsStoredOnceWhenWritesSucceedAgain) {
  testing::FaultyVfs::install();
  // The third case sets after=1, so the first page write of the append gets through and every
  // later one fails.
  const FaultCase cases[] = {
      {"disk full on every write", {SQLITE_FULL, static_cast<std::uint8_t>(FaultedCall::Write), 0, -1}, "disk full"},
      {"write errors", {SQLITE_IOERR_WRITE, static_cast<std::uint8_t>(FaultedCall::Write), 0, -1}, "disk error"},
      {"disk full after the first page of the append",
       {SQLITE_FULL, static_cast<std::uint8_t>(FaultedCall::Write), 1, -1},
       "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const auto file = home.dir() / "room.sqlite3";
    auto opened = open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& set = opened->records;
    auto& doc = set.document_for(kRecord)->get();
    append_annotation(doc, "a");
    append_annotation(doc, "b");
    // Two stored changes give two rows and a clean unstored() before any fault is armed.
    ASSERT_EQ(*set.persist_local_changes(), 2u);
    EXPECT_FALSE(set.unstored());

    {
      ArmedFaults faults(c.plan);
      append_annotation(doc, "kept-1");
      auto written = set.persist_local_changes();
      ASSERT_FALSE(written);
      EXPECT_GT(testing::FaultyVfs::failed_calls(), 0);
      // The single refused change is counted and named by the plan's cause.
      EXPECT_EQ(set.unstored(), (record::UnstoredChanges{1, c.cause}));
      // The window keeps showing it: the document holds it.
      EXPECT_EQ(annotation_count(doc), 3u);
      // A second change waits behind the first; every retry fails alike.
      append_annotation(doc, "kept-2");
      EXPECT_FALSE(set.persist_local_changes());
      // The overload taking the document must fail the same way as the call persisting everything.
      EXPECT_FALSE(set.persist_local_changes(doc));
      EXPECT_EQ(set.unstored(), (record::UnstoredChanges{2, c.cause}));
      // Nothing earlier is damaged, and another process reads it all.
      EXPECT_EQ(integrity(file), "ok");
      // Still the two rows stored before arming: the refused appends left nothing in the file.
      EXPECT_EQ(stored_rows(file), "2");
      EXPECT_EQ(annotations_in_another_process(file), 2);
    }

    // Writes succeed again: the next persist stores both, once.
    auto written = set.persist_local_changes();
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 2u);
    EXPECT_FALSE(set.unstored());
    // A second persist finds nothing left, so the changes are stored once and not twice.
    EXPECT_EQ(*set.persist_local_changes(), 0u);
    EXPECT_EQ(stored_rows(file), "4");
    EXPECT_EQ(integrity(file), "ok");
    EXPECT_EQ(annotations_in_another_process(file), 4);
  }
}

TEST(RoomUnderFaults, AFailureAtAnyWriteOfAnAppendLeavesTheFileWhole) {
  testing::FaultyVfs::install();
  // The k-th write of the append fails, and every one after it, for each k
  // until an append needs fewer writes than k (it then succeeds).
  bool reached_success = false;
  // after=k lets k writes through before every later one fails. The loop stops at the first k
  // where the whole append fits in k writes, capped at 64 tries.
  for (std::int64_t k = 0; k < 64 && !reached_success; ++k) {
    SCOPED_TRACE("failing from write " + std::to_string(k));
    testing::TempHome home;
    const auto file = home.dir() / "room.sqlite3";
    auto opened = open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& set = opened->records;
    auto& doc = set.document_for(kRecord)->get();
    for (int i = 0; i < 5; ++i) append_annotation(doc, "before-" + std::to_string(i));
    ASSERT_EQ(*set.persist_local_changes(), 5u);
    for (int i = 0; i < 5; ++i) append_annotation(doc, "during-" + std::to_string(i));
    {
      ArmedFaults faults({SQLITE_IOERR_WRITE, static_cast<std::uint8_t>(FaultedCall::Write), k, -1});
      auto written = set.persist_local_changes();
      reached_success = written.has_value();
      if (!written) {
        ASSERT_TRUE(set.unstored());
        EXPECT_EQ(set.unstored()->cause, "disk error");
      }
    }
    // Whole changes only: what the room holds, another process reads, and
    // the document counts the rest as unstored.
    EXPECT_EQ(integrity(file), "ok");
    // Any count from 5 up to 10 is allowed, but only whole changes: e.g. 7 rows means 3 changes
    // still unstored.
    const int rows = std::stoi(stored_rows(file));
    EXPECT_GE(rows, 5);
    EXPECT_EQ(annotations_in_another_process(file), rows);
    EXPECT_EQ(set.unstored() ? set.unstored()->count : 0u, static_cast<std::size_t>(10 - rows));
    // Disarmed again, so the remaining changes must store and bring the total to exactly 10.
    ASSERT_TRUE(set.persist_local_changes());
    EXPECT_FALSE(set.unstored());
    EXPECT_EQ(stored_rows(file), "10");
    EXPECT_EQ(annotations_in_another_process(file), 10);
  }
  // Fails only if all 64 values of k still refused the append.
  EXPECT_TRUE(reached_success) << "no append ever got through: the plan never let writes pass";
}

TEST(RoomUnderFaults, AFullTmpfsRefusesAChangeThatIsStoredWhenSpaceIsFreed) {
  // The lambda returns "" on success or a message naming the first check that failed; run.ran
  // reports whether a small tmpfs could be made at all.
  const auto run = testing::run_on_small_disk(2 * 1024 * 1024, [](const std::filesystem::path& disk) -> std::string {
    ::setenv("XDG_DATA_HOME", disk.c_str(), 1);
    auto opened = open_room("org.example.viewer", "ws");
    if (!opened) return "opening: " + opened.error().message;
    auto& set = opened->records;
    auto doc = set.document_for(kRecord);
    if (!doc) return "record: " + doc.error().message;
    append_annotation(doc->get(), "before");
    if (auto w = set.persist_local_changes(); !w || *w != 1) return "the first change was not stored";
    // The returned filler path is removed later to free the space again.
    const auto filler = testing::fill_disk(disk);
    // Each needs pages the full disk no longer has.
    for (int i = 0; i < 3; ++i) append_annotation(doc->get(), std::string(3000, 'k') + std::to_string(i));
    if (set.persist_local_changes()) return "a full disk stored the changes";
    const auto unstored = set.unstored();
    if (!unstored || unstored->cause != "disk full" || unstored->count != 3) {
      return "unstored: " + (unstored ? unstored->cause + " x" + std::to_string(unstored->count) : "none");
    }
    // One stored change plus three held ones; a full disk must not drop any of them from the
    // document.
    if (annotation_count(doc->get()) != 4) return "the document lost kept changes";
    const auto& file = opened->companion.file;
    if (integrity(file) != "ok") return "integrity: " + integrity(file);
    // Only the change stored before the disk filled is in the file.
    if (annotations_in_another_process(file) != 1) return "another process cannot read the earlier change";
    std::filesystem::remove(filler);
    auto written = set.persist_local_changes();
    if (!written) {
      // On failure, lists each file's size on the disk so the message shows where the space went.
      std::string sizes;
      for (const auto& e : std::filesystem::recursive_directory_iterator(disk)) {
        if (e.is_regular_file()) sizes += " " + e.path().filename().string() + "=" + std::to_string(e.file_size());
      }
      return "after freeing space: " + written.error().message + " (unstored " +
             std::to_string(set.unstored() ? set.unstored()->count : 0) + ";" + sizes + ")";
    }
    if (set.unstored()) return "still unstored after freeing space";
    // The one earlier row plus the three held changes.
    if (stored_rows(file) != "4") return "rows: " + stored_rows(file);
    if (integrity(file) != "ok") return "integrity after: " + integrity(file);
    if (annotations_in_another_process(file) != 4) return "another process does not read all 4";
    return "";
  });
  if (!run.ran) GTEST_SKIP() << "no private tmpfs on this machine: " << run.skip_reason;
  EXPECT_EQ(run.failure, "");
}

TEST(BlobStoreUnderFaults, AFullTmpfsLeavesNoPartialBlobAndNamesTheCause) {
  const auto run = testing::run_on_small_disk(512 * 1024, [](const std::filesystem::path& disk) -> std::string {
    const blobstore::BlobStore store(disk / "blobs");
    std::vector<std::uint8_t> big(400 * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    auto small = store.put(std::vector<std::uint8_t>{1, 2, 3});
    if (!small) return "a small blob: " + small.error().message;
    const auto filler = testing::fill_disk(disk);
    // Trimming the filler by 200 KiB leaves room for the small writes but not for the 400 KiB
    // blob.
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 200 * 1024);  // 200 KiB free
    auto refused = store.put(big);
    if (refused) return "a 400 KiB blob fit in 200 KiB";
    if (refused.error().message != "disk full") return "cause: " + refused.error().message;
    // No partial blob, no temporary left; the earlier blob is intact.
    const auto hash = blobstore::hash_of(big);
    // The refused blob's hash must not be visible in the store at all.
    if (store.state(hash) != blobstore::BlobState::Missing) return "a partial blob is published";
    for (const auto& e : std::filesystem::recursive_directory_iterator(disk / "blobs")) {
      // The small blob's file is the only regular file allowed under the store.
      if (e.is_regular_file() && e.path().filename() != *small) return "left behind: " + e.path().string();
    }
    if (!store.verify_stored(*small)) return "the earlier blob was damaged";
    std::filesystem::remove(filler);
    auto stored = store.put(big);
    // put returns the blob's hash, which must match hash_of for the same bytes.
    if (!stored || *stored != hash) return "after freeing space: " + (stored ? *stored : stored.error().message);
    if (!store.verify_stored(hash)) return "the stored blob does not verify";
    return "";
  });
  // A machine that cannot mount a private tmpfs skips the test instead of failing it.
  if (!run.ran) GTEST_SKIP() << "no private tmpfs on this machine: " << run.skip_reason;
  EXPECT_EQ(run.failure, "");
}

}  // namespace
}  // namespace velyn_ui::persist
