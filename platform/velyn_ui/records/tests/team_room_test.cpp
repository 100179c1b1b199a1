// The team room against a real PostgreSQL server: convergence of rooms on
// different computers (separate local files), offline edits merged on
// reconnect, a crash right after an edit, row-level security, and hostile rows.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <span>
#include <thread>

#include "blobstore/blob_store.h"
#include "faulty_vfs.h"
#include "team_server.h"
#include "annotation_changes.h"
#include "temp_home.h"
#include "velyn_ui/records/record_set.h"
#include "velyn_ui/records/team_room.h"

namespace velyn_ui::persist {
namespace {

using docstore::ObjId;
using docstore::ObjType;
using record::Record;
using record::RecordId;
using testing::append_annotation;
using testing::eventually;
using testing::exec_sql;

const Record kRecord{RecordId::derived("annotations", "content:abc"), "annotation-set", {}};

// A unique workspace per test, so tests never see each other's rows.
std::string fresh_workspace(const std::string& name) {
  static std::atomic<int> n{0};
  return name + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// An INSERT of one change row as a member would send it, bytes given in hex;
// the hash is the server's SHA-256 of them unless one is given.
std::string change_row(const std::string& ws, const RecordId& record, const std::string& bytes_hex,
                       const std::string& hash_sql = "") {
  const std::string bytes = "'\\x" + bytes_hex + "'::bytea";
  return "INSERT INTO velyn.changes(workspace, record, hash, bytes) VALUES ('" + ws + "', '\\x" +
         hex_of(record.bytes()) + "'::bytea, " + (hash_sql.empty() ? "sha256(" + bytes + ")" : hash_sql) + ", " +
         bytes + ")";
}

std::vector<std::string> annotation_ids(const docstore::Document& doc) {
  std::vector<std::string> out;
  auto list = doc.get(ObjId::root(), "annotations");
  if (!list || !list->as_list()) return out;
  for (const auto& v : doc.list_items(*list->as_list())) {
    if (auto m = v.as_map()) {
      auto id = doc.get(*m, "id");
      out.push_back(id && id->as_string() ? std::string(*id->as_string()) : "?");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One computer: its own local room file, shared with the server under `role`.
struct Peer {
  std::filesystem::path file;
  blobstore::BlobStore blobs;
  record::RecordSet set = record::RecordSet::in_memory();
  TeamRoom* room = nullptr;
  docstore::Document* doc = nullptr;
  std::atomic<int> notified{0};

  Peer(const std::filesystem::path& dir, const std::string& url, const std::string& workspace)
      : file(dir / "room.sqlite3"), blobs(dir / "blobs") {
    std::filesystem::create_directories(dir);
    auto r = TeamRoom::open(file, TeamServer{url, workspace, blobs.root()});
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    room = r->get();
    room->set_notifier([this] { ++notified; });
    set = *record::RecordSet::with_room(std::move(*r));
    doc = &set.document_for(kRecord)->get();
  }
  void edit(const std::string& id) {
    append_annotation(*doc, id);
    ASSERT_TRUE(set.persist_local_changes());
  }
  std::vector<std::string> ids() {
    (void)set.poll();
    return annotation_ids(*doc);
  }
  [[nodiscard]] SyncState state() const { return *room->sync_state(); }
};

class TeamRoomTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::TeamServer server = testing::TeamServer::from_fixture();
  std::filesystem::path dir(const std::string& name) { return home.dir() / name; }
  // The server must be up again whatever a test did to it.
  void TearDown() override { server.start(); }
};

TEST_F(TeamRoomTest, TwoComputersConvergeLiveThroughTheServer) {
  const auto ws = fresh_workspace("live");
  server.grant("member_live", ws);
  Peer a(dir("a"), server.url("member_live"), ws);
  Peer b(dir("b"), server.url("member_live"), ws);
  ASSERT_TRUE(eventually([&] { return a.state() == SyncState::Synced && b.state() == SyncState::Synced; }));
  EXPECT_EQ(sync_state_text(a.state()), "Synced");

  const int before = b.notified.load();
  a.edit("from-a");
  // B's reader is woken (not polled) when the change has arrived.
  ASSERT_TRUE(eventually([&] { return b.notified.load() > before; }));
  EXPECT_EQ(b.ids(), std::vector<std::string>{"from-a"});

  // Concurrent edits on both sides end in one state with the same heads.
  for (int i = 0; i < 20; ++i) {
    a.edit("a" + std::to_string(i));
    b.edit("b" + std::to_string(i));
  }
  ASSERT_TRUE(eventually([&] { return a.ids().size() == 41 && b.ids().size() == 41; }));
  EXPECT_EQ(a.ids(), b.ids());
  EXPECT_EQ(a.doc->heads(), b.doc->heads());
  // Nothing went to the server twice and nothing came back twice. (The
  // counters move once the link has its answer, which may be after the other
  // computer already has the change.)
  ASSERT_TRUE(eventually([&] { return a.room->stats().pushed >= 21 && b.room->stats().pulled >= 21; }));
  EXPECT_EQ(a.room->stats().pushed, 21u);
  EXPECT_EQ(b.room->stats().pulled, 21u);
  EXPECT_EQ(a.room->stats().rejected + b.room->stats().rejected, 0u);
}

// CPU time of the whole process so far, in milliseconds.
double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

TEST_F(TeamRoomTest, AnIdleRoomSleepsUntilTheServerSpeaks) {
  const auto ws = fresh_workspace("idle");
  server.grant("member_idle", ws);
  Peer a(dir("a"), server.url("member_idle"), ws);
  Peer b(dir("b"), server.url("member_idle"), ws);
  ASSERT_TRUE(eventually([&] { return a.state() == SyncState::Synced && b.state() == SyncState::Synced; }));
  // Idle: no thread of the process works while nothing happens.
  const int notified = b.notified.load();
  const double before = process_cpu_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_LT(process_cpu_ms() - before, 15.0);
  EXPECT_EQ(b.notified.load(), notified);
  // ...and wakes at once when another computer writes.
  a.edit("wake up");
  ASSERT_TRUE(eventually([&] { return b.notified.load() > notified; }, std::chrono::seconds(2)));
}

TEST_F(TeamRoomTest, EditsMadeWhileTheServerIsDownMergeWhenItReturns) {
  const auto ws = fresh_workspace("offline");
  server.grant("member_off", ws);
  Peer a(dir("a"), server.url("member_off"), ws);
  Peer b(dir("b"), server.url("member_off"), ws);
  a.edit("before");
  ASSERT_TRUE(eventually([&] { return b.ids().size() == 1; }));

  server.stop();
  ASSERT_TRUE(eventually([&] { return a.state() == SyncState::Offline && b.state() == SyncState::Offline; }));
  EXPECT_EQ(sync_state_text(a.state()), "Offline — changes are kept on this computer");
  // Edits go on and show at once on their own computer.
  a.edit("a-offline");
  b.edit("b-offline");
  EXPECT_EQ(a.ids(), (std::vector<std::string>{"a-offline", "before"}));
  EXPECT_EQ(b.ids(), (std::vector<std::string>{"b-offline", "before"}));

  server.start();
  ASSERT_TRUE(eventually([&] { return a.ids().size() == 3 && b.ids().size() == 3; }, std::chrono::seconds(30)));
  EXPECT_EQ(a.ids(), (std::vector<std::string>{"a-offline", "b-offline", "before"}));
  EXPECT_EQ(a.doc->heads(), b.doc->heads());
  ASSERT_TRUE(eventually([&] { return a.state() == SyncState::Synced; }));
}

TEST_F(TeamRoomTest, AnEditCommittedLocallyBeforeACrashIsPushedOnRestart) {
  const auto ws = fresh_workspace("crash");
  server.grant("member_crash", ws);
  const auto url = server.url("member_crash");
  // The server is down, so the edit cannot have left the computer when the
  // process dies.
  server.stop();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Peer p(dir("a"), url, ws);
    p.edit("survivor");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  server.start();

  Peer b(dir("b"), url, ws);
  Peer a(dir("a"), url, ws);  // the same computer, restarted
  EXPECT_EQ(a.ids(), std::vector<std::string>{"survivor"});
  ASSERT_TRUE(eventually([&] { return b.ids().size() == 1; }));
  EXPECT_EQ(b.ids(), std::vector<std::string>{"survivor"});
  ASSERT_TRUE(eventually([&] { return !a.set.has_unsent_changes() && a.room->stats().pushed >= 1; }));
  EXPECT_EQ(a.room->stats().pushed, 1u);
}

TEST_F(TeamRoomTest, ARoleReadsAndWritesOnlyItsOwnWorkspace) {
  // Role a's change in ws-a, and a row of ws-b written by b.
  auto a = server.connect("member_a");
  auto b = server.connect("member_b");
  auto row = [](const std::string& ws, const std::string& text) {
    return "INSERT INTO velyn.changes(workspace, record, hash, bytes) VALUES ('" + ws +
           "', decode(repeat('ab', 16), 'hex'), sha256('" + text + "'), '" + text + "') ON CONFLICT DO NOTHING";
  };
  ASSERT_EQ(exec_sql(a.get(), row("ws-a", "a1")), "");
  ASSERT_EQ(exec_sql(b.get(), row("ws-b", "b1")), "");
  // Writing into the other workspace fails outright (not an empty no-op).
  EXPECT_EQ(exec_sql(a.get(), row("ws-b", "a-into-b")), "42501");
  EXPECT_EQ(exec_sql(b.get(), row("ws-a", "b-into-a")), "42501");
  EXPECT_EQ(exec_sql(a.get(), "INSERT INTO velyn.blobs VALUES ('ws-b', encode(sha256('x'), 'hex'), 'x')"), "42501");
  // Reading sees only the own workspace's rows and memberships.
  auto count = [](PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    return n;
  };
  EXPECT_EQ(count(a.get(), "SELECT count(*) FROM velyn.changes WHERE workspace = 'ws-b'"), 0);
  EXPECT_GE(count(a.get(), "SELECT count(*) FROM velyn.changes WHERE workspace = 'ws-a'"), 1);
  EXPECT_EQ(count(a.get(), "SELECT count(*) FROM velyn.memberships WHERE role <> current_user"), 0);
  // The member role owns nothing: no schema changes, no deletes, no updates.
  EXPECT_EQ(exec_sql(a.get(), "DELETE FROM velyn.changes"), "42501");
  EXPECT_EQ(exec_sql(a.get(), "UPDATE velyn.changes SET bytes = 'x'"), "42501");
  EXPECT_EQ(exec_sql(a.get(), "ALTER TABLE velyn.changes DISABLE ROW LEVEL SECURITY"), "42501");
  EXPECT_EQ(exec_sql(a.get(), "CREATE TABLE velyn.mine(x int)"), "42501");
  EXPECT_EQ(exec_sql(a.get(), "INSERT INTO velyn.memberships VALUES ('ws-b', current_user)"), "42501");
  // The owner is held to the policies too (FORCE): it reads no changes.
  auto owner = server.connect("velyn_owner");
  EXPECT_EQ(count(owner.get(), "SELECT count(*) FROM velyn.changes"), 0);

  // The viewer's room says so instead of showing an empty review.
  Peer intruder(dir("intruder"), server.url("member_a"), "ws-b");
  ASSERT_TRUE(eventually([&] { return intruder.state() == SyncState::NoAccess; }));
  EXPECT_EQ(sync_state_text(intruder.state()), "No access to this workspace on the server");
  intruder.edit("local-only");
  Peer reader(dir("reader"), server.url("member_b"), "ws-b");
  ASSERT_TRUE(eventually([&] { return reader.state() == SyncState::Synced; }));
  EXPECT_TRUE(reader.ids().empty());
}

// Asks a local room file itself, through SQLite's own unix VFS.
std::string local_integrity(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, "unix") == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close_v2(db);
  return out;
}

TEST_F(TeamRoomTest, TheOutboxKeepsWhatAFullDiskRefusedAndSendsItOnceWritesSucceed) {
  // Every SQLite file of this process (both computers' rooms and their
  // links' connections) goes through the shim from here on.
  testing::FaultyVfs::install();
  const auto ws = fresh_workspace("faults");
  server.grant("member_faults", ws);
  Peer a(dir("a"), server.url("member_faults"), ws);
  Peer b(dir("b"), server.url("member_faults"), ws);
  a.edit("before");
  ASSERT_TRUE(eventually([&] { return b.ids() == std::vector<std::string>{"before"}; }));
  auto watcher = server.connect("member_faults");
  auto rows = [&] {
    PGresult* r = PQexec(watcher.get(), ("SELECT count(*) FROM velyn.changes WHERE workspace = '" + ws + "'").c_str());
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    return n;
  };
  // A third computer that has seen "before" adds to the same list.
  docstore::Document elsewhere;
  const auto seen = a.doc->encoded_change_at(0);
  const std::vector<std::vector<std::uint8_t>> history{{seen.begin(), seen.end()}};
  ASSERT_TRUE(elsewhere.apply_encoded(history));
  append_annotation(elsewhere, "from-server");

  {
    testing::ArmedFaults faults({SQLITE_FULL, static_cast<std::uint8_t>(testing::FaultedCall::Write), 0, -1});
    append_annotation(*a.doc, "kept");
    EXPECT_FALSE(a.set.persist_local_changes());
    EXPECT_EQ(a.set.unstored(), (record::UnstoredChanges{1, "disk full"}));
    EXPECT_EQ(a.room->append_fault(), "disk full");
    EXPECT_EQ(annotation_ids(*a.doc), (std::vector<std::string>{"before", "kept"}));
    // A change another computer sends meanwhile cannot be stored here either.
    ASSERT_EQ(exec_sql(watcher.get(), change_row(ws, kRecord.id, hex_of(elsewhere.encoded_change_at(1)))), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(testing::FaultyVfs::failed_calls(), 0);
    EXPECT_EQ(rows(), 2);  // "before" and "from-server": nothing unstored went out
  }

  // Writes succeed again: the kept change goes into the outbox, then out, once.
  auto written = a.set.persist_local_changes();
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, 1u);
  EXPECT_FALSE(a.set.unstored());
  const std::vector<std::string> all{"before", "from-server", "kept"};
  ASSERT_TRUE(eventually([&] { return a.ids() == all && b.ids() == all; }, std::chrono::seconds(30)))
      << "a: " << ::testing::PrintToString(a.ids()) << " b: " << ::testing::PrintToString(b.ids()) << " server rows "
      << rows() << " a " << sync_state_text(a.state()) << " b " << sync_state_text(b.state());
  ASSERT_TRUE(eventually([&] { return !a.room->has_unsent() && a.state() == SyncState::Synced; }));
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(a.room->stats().pushed, 2u);
  EXPECT_EQ(local_integrity(a.file), "ok");
  EXPECT_EQ(local_integrity(b.file), "ok");
}

TEST_F(TeamRoomTest, RowsCommittedOutOfCursorOrderAreNotSkipped) {
  const auto ws = fresh_workspace("order");
  server.grant("member_order", ws);
  Peer reader(dir("reader"), server.url("member_order"), ws);
  ASSERT_TRUE(eventually([&] { return reader.state() == SyncState::Synced; }));

  // Two changes made elsewhere; the first takes the lower cursor but commits last.
  docstore::Document source;
  append_annotation(source, "slow");
  append_annotation(source, "fast");
  auto insert = [&](PGconn* c, std::size_t i) {
    return exec_sql(c, change_row(ws, kRecord.id, hex_of(source.encoded_change_at(i))));
  };
  auto slow = server.connect("member_order");
  auto fast = server.connect("member_order");
  ASSERT_EQ(exec_sql(slow.get(), "BEGIN"), "");
  ASSERT_EQ(insert(slow.get(), 0), "");
  ASSERT_EQ(insert(fast.get(), 1), "");  // commits at once, with the higher cursor
  ASSERT_TRUE(eventually([&] { return reader.room->stats().pulled == 1; }));
  EXPECT_EQ(reader.ids(), std::vector<std::string>{});  // "fast" waits for the change it depends on
  EXPECT_EQ(reader.doc->waiting_count(), 1u);
  ASSERT_EQ(exec_sql(slow.get(), "COMMIT"), "");
  ASSERT_TRUE(eventually([&] { return reader.ids().size() == 2; }));
  EXPECT_EQ(reader.ids(), (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(TeamRoomTest, LargeChangesArriveInBatchesWithinTheByteBudget) {
  const auto ws = fresh_workspace("large");
  server.grant("member_large", ws);
  Peer writer(dir("writer"), server.url("member_large"), ws);
  // Three changes of 40% of a batch's byte budget each: a batch takes two.
  const std::string big(kPullBatchBytes * 2 / 5, 'x');
  for (int i = 0; i < 3; ++i) {
    auto tx = writer.doc->begin();
    ASSERT_TRUE(tx.put(ObjId::root(), "big-" + std::to_string(i), big));
    tx.commit();
  }
  ASSERT_TRUE(writer.set.persist_local_changes());
  ASSERT_TRUE(eventually([&] { return !writer.set.has_unsent_changes(); }, std::chrono::seconds(60)));
  Peer reader(dir("reader"), server.url("member_large"), ws);
  ASSERT_TRUE(eventually(
      [&] {
        (void)reader.set.poll();
        return reader.doc->change_count() == 3;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(reader.doc->get(ObjId::root(), "big-2")->as_string()->size(), big.size());
  EXPECT_EQ(reader.doc->heads(), writer.doc->heads());
}

TEST_F(TeamRoomTest, HostileRowsAreSkippedAndTheRestKeepsSyncing) {
  const auto ws = fresh_workspace("hostile");
  server.grant("member_hostile", ws);
  Peer reader(dir("reader"), server.url("member_hostile"), ws);
  Peer writer(dir("writer"), server.url("member_hostile"), ws);
  writer.edit("first");
  ASSERT_TRUE(eventually([&] { return reader.ids().size() == 1; }));

  auto evil = server.connect("member_hostile");
  // Garbage bytes under their true hash: the server cannot tell, the reader can.
  ASSERT_EQ(exec_sql(evil.get(), change_row(ws, kRecord.id, "deadbeef00ff")), "");
  // A well-formed change that depends on a change nobody will ever send.
  docstore::Change orphan;
  orphan.actor = docstore::ActorId::random();
  orphan.seq = 1;
  orphan.start_op = 1;
  orphan.deps = {docstore::hash_bytes(std::vector<std::uint8_t>{1, 2, 3})};
  orphan.ops.push_back(docstore::Op{docstore::OpAction::Put, ObjId::root(), std::string("orphan"), false,
                                    docstore::Value("x"), {}});
  ASSERT_EQ(exec_sql(evil.get(), change_row(ws, kRecord.id, hex_of(docstore::encode_change(orphan)))), "");
  // The server itself refuses a row whose hash is not that of its bytes...
  EXPECT_EQ(exec_sql(evil.get(), change_row(ws, kRecord.id, "0102", "sha256('\\x03'::bytea)")), "23514");
  // ...and a server that lacks the check (an older or altered schema) still
  // cannot get such a row past the reader.
  auto owner = server.connect("velyn_owner");
  ASSERT_EQ(exec_sql(owner.get(), "ALTER TABLE velyn.changes DROP CONSTRAINT changes_hash_matches"), "");
  const auto wrong = exec_sql(evil.get(), change_row(ws, kRecord.id, "0102", "sha256('\\x03'::bytea)"));
  ASSERT_EQ(exec_sql(owner.get(), "ALTER TABLE velyn.changes ADD CONSTRAINT changes_hash_matches "
                                  "CHECK (hash = sha256(bytes)) NOT VALID"),
            "");
  ASSERT_EQ(wrong, "");

  // The good changes after them still arrive, in both directions.
  writer.edit("second");
  reader.edit("from-reader");
  ASSERT_TRUE(eventually([&] { return reader.ids().size() == 3 && writer.ids().size() == 3; }));
  EXPECT_EQ(reader.ids(), (std::vector<std::string>{"first", "from-reader", "second"}));
  EXPECT_EQ(reader.ids(), writer.ids());
  EXPECT_EQ(reader.room->stats().rejected, 2u);  // garbage and the wrong hash
  EXPECT_EQ(reader.doc->waiting_count(), 1u);    // the orphan, held back, invisible
  EXPECT_FALSE(reader.doc->get(ObjId::root(), "orphan"));
}

TEST_F(TeamRoomTest, ImportedBlobsTravelOnDemandAndAreVerified) {
  const auto ws = fresh_workspace("blobs");
  server.grant("member_blobs", ws);
  Peer a(dir("a"), server.url("member_blobs"), ws);
  Peer b(dir("b"), server.url("member_blobs"), ws);
  const std::vector<std::uint8_t> picture(300'000, 0x5a);
  const std::string hash = *a.blobs.put(picture);

  // B's page awaits the blob before A has offered it: it comes once A does.
  b.set.use_blobs({hash});
  ASSERT_TRUE(eventually([&] { return b.state() == SyncState::Synced; }));
  EXPECT_EQ(b.blobs.state(hash), blobstore::BlobState::Missing);
  a.set.use_blobs({hash});
  ASSERT_TRUE(eventually([&] { return b.blobs.state(hash) == blobstore::BlobState::Present; }));
  EXPECT_EQ(b.blobs.get(hash), picture);
  ASSERT_TRUE(eventually([&] { return a.room->stats().blobs_sent >= 1 && b.room->stats().blobs_fetched >= 1; }));
  EXPECT_EQ(a.room->stats().blobs_sent, 1u);
  EXPECT_EQ(b.room->stats().blobs_fetched, 1u);

  // A blob whose bytes are not those of its hash never lands (a server
  // without the check, as in the hostile rows test).
  auto owner = server.connect("velyn_owner");
  auto evil = server.connect("member_blobs");
  const std::string fake = std::string(64, 'c');
  ASSERT_EQ(exec_sql(owner.get(), "ALTER TABLE velyn.blobs DROP CONSTRAINT blobs_hash_matches"), "");
  const auto inserted =
      exec_sql(evil.get(), "INSERT INTO velyn.blobs VALUES ('" + ws + "', '" + fake + "', '\\x0102'::bytea)");
  ASSERT_EQ(exec_sql(owner.get(), "ALTER TABLE velyn.blobs ADD CONSTRAINT blobs_hash_matches "
                                  "CHECK (hash = encode(sha256(bytes), 'hex')) NOT VALID"),
            "");
  ASSERT_EQ(inserted, "");
  const auto second = *a.blobs.put(std::vector<std::uint8_t>{1, 2, 3});
  a.set.use_blobs({hash, second});
  b.set.use_blobs({hash, fake, second});
  ASSERT_TRUE(eventually([&] { return b.blobs.state(second) == blobstore::BlobState::Present; }));
  EXPECT_EQ(b.blobs.state(fake), blobstore::BlobState::Missing);
}

}  // namespace
}  // namespace velyn_ui::persist
