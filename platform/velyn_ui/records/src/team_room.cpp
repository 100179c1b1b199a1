// The team room: the UI side (a local SQLite room that also wakes the link)
// and the link thread that keeps the local file in step with the server.
// Invariants and states are listed in velyn_ui/records/team_room.h.
#include "velyn_ui/records/team_room.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "blobstore/blob_store.h"
#include "pg_conn.h"
#include "velyn/try.h"
#include "velyn_ui/records/sqlite_room.h"
#include "velyn_ui/records/sqlite_statement.h"

namespace velyn_ui::persist {

std::string_view sync_state_text(SyncState state) {
  switch (state) {
    case SyncState::Connecting: return "Connecting to the team room…";
    case SyncState::Offline: return "Offline — changes are kept on this computer";
    case SyncState::Syncing: return "Syncing…";
    case SyncState::Synced: return "Synced";
    case SyncState::NoAccess: return "No access to this workspace on the server";
  }
  return "Synced";
}

velyn::Result<VerifiedRow> verify_server_row(const ServerRow& row) {
  if (row.record.size() != 16) return velyn::fail("the record id is not 16 bytes");
  if (row.hash.size() != 32) return velyn::fail("the hash is not 32 bytes");
  const auto actual = docstore::hash_bytes(row.bytes);
  if (!std::equal(row.hash.begin(), row.hash.end(), actual.bytes.begin())) {
    return velyn::fail("the hash does not match the change's bytes");
  }
  auto change = docstore::decode_change(row.bytes);
  if (!change) return std::unexpected(change.error().prefixed("decoding the change"));
  std::array<std::uint8_t, 16> id{};
  std::memcpy(id.data(), row.record.data(), 16);
  return VerifiedRow{record::RecordId(id), std::move(*change), {row.bytes.begin(), row.bytes.end()}};
}

namespace {

// Local bookkeeping of the link, beside the room's own tables: per server, the
// local cursor up to which everything was pushed, where reading the server
// left off, and the local rows that came from that server since the mark (they
// need no push).
constexpr const char* kLocalSchema = R"sql(
CREATE TABLE IF NOT EXISTS team_marks(
  server TEXT PRIMARY KEY NOT NULL,
  pushed INTEGER NOT NULL DEFAULT 0,
  read_cursor INTEGER NOT NULL DEFAULT 0,
  read_xmin TEXT NOT NULL DEFAULT '0');
CREATE TABLE IF NOT EXISTS team_received(
  server TEXT NOT NULL,
  cursor INTEGER NOT NULL,
  PRIMARY KEY(server, cursor)) WITHOUT ROWID;
)sql";

constexpr const char* kChannel = "velyn_changes";
constexpr std::string_view kInsufficientPrivilege = "42501";

void log_warning(const std::string& text) { std::fprintf(stderr, "[warning] team room: %s\n", text.c_str()); }

// A failed step that ends the connection (Offline) or means the server refuses
// the workspace (NoAccess).
struct LinkFailure {
  std::string message;
  bool no_access = false;
};

}  // namespace

struct TeamRoom::Link {
  TeamServer server;
  std::filesystem::path local_file;
  int event_fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<SyncState> state{SyncState::Connecting};
  std::mutex notify_mutex;
  std::function<void()> notify;
  std::atomic<std::uint64_t> pushed{0}, pulled{0}, rejected{0}, connects{0};
  // Local appends (UI thread) and how many of them a completed push covered.
  std::atomic<std::uint64_t> appended{0}, sent{0};
  std::atomic<std::uint64_t> blobs_sent{0}, blobs_fetched{0};
  // The blobs the records refer to, set by the UI thread.
  std::mutex blobs_mutex;
  std::vector<std::string> blobs_wanted;
  std::thread thread;

  // --- link thread only ---
  sqlite3* db = nullptr;
  std::string key;                  // this server and workspace, in the local marks
  std::set<std::string> logged;     // messages already logged
  std::unordered_set<docstore::ChangeHash, docstore::ChangeHashHash> handled;  // server rows done with
  std::set<std::string> blobs_in_step;  // on the server and here, this session

  ~Link() {
    if (event_fd >= 0) ::close(event_fd);
  }

  void wake_link() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(event_fd, &one, sizeof one);
  }

  void tell_readers() {
    std::function<void()> f;
    {
      std::lock_guard lock(notify_mutex);
      f = notify;
    }
    if (f) f();
  }

  void set_state(SyncState s) {
    if (state.exchange(s) != s) tell_readers();
  }

  void log_once(const std::string& text) {
    if (logged.insert(text).second) log_warning(text);
  }

  // Waits up to `ms` (-1: forever) for the event fd or `fd`; drains the event
  // fd. Returns whether `fd` is readable.
  bool wait_for(int fd, short events, int ms) {
    pollfd fds[2] = {{event_fd, POLLIN, 0}, {fd, events, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, ms);
    if (n > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t v;
      [[maybe_unused]] auto r = ::read(event_fd, &v, sizeof v);
    }
    return n > 0 && fd >= 0 && (fds[1].revents & (events | POLLHUP | POLLERR));
  }

  void sleep_ms(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      wait_for(-1, 0, static_cast<int>(left));
    }
  }

  // --- the local file ---
  velyn::Result<void> open_local() {
    if (db) return {};
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(local_file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      auto e = sqlite_error(db, "opening the local room");
      sqlite3_close_v2(db);
      db = nullptr;
      return std::unexpected(e);
    }
    sqlite3_busy_timeout(db, kRoomBusyTimeoutMs);
    // As the room's own connection: a crash loses nothing committed.
    VELYN_TRY_VOID(sqlite_exec(db, "PRAGMA synchronous=NORMAL", "setting synchronous"));
    VELYN_TRY_VOID(sqlite_exec(db, kLocalSchema, "preparing the sync marks"));
    return {};
  }

  velyn::Result<void> ensure_marks() {
    Statement s(db, "INSERT OR IGNORE INTO team_marks(server) VALUES(?)");
    s.bind(1, key);
    if (s.step() != SQLITE_DONE) return std::unexpected(sqlite_error(db, "storing the sync marks"));
    return {};
  }

  struct Marks {
    std::int64_t pushed = 0;
    std::int64_t read_cursor = 0;
    std::string read_xmin = "0";
  };
  velyn::Result<Marks> marks() {
    Statement s(db, "SELECT pushed, read_cursor, read_xmin FROM team_marks WHERE server = ?");
    s.bind(1, key);
    if (s.step() != SQLITE_ROW) return std::unexpected(sqlite_error(db, "reading the sync marks"));
    return Marks{s.integer(0), s.integer(1), s.text(2)};
  }

  // --- the server ---
  std::expected<pg::Conn, std::string> connect() {
    // Keepalives first: settings in the room's URL come later and win.
    const char* keys[] = {"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"1", "5", "2", "3", "pdf-viewer", server.conninfo.c_str(), nullptr};
    pg::Conn conn(PQconnectStartParams(keys, values, 1));
    if (!conn) return std::unexpected(std::string("out of memory"));
    if (PQstatus(conn.get()) == CONNECTION_BAD) return std::unexpected(pg::message_of(conn.get(), nullptr));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    auto polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
      if (polling == PGRES_POLLING_FAILED) return std::unexpected(pg::message_of(conn.get(), nullptr));
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (stopping) return std::unexpected(std::string("stopped"));
      if (left <= 0) return std::unexpected(std::string("timed out connecting to the server"));
      const short events = polling == PGRES_POLLING_READING ? POLLIN : POLLOUT;
      if (wait_for(PQsocket(conn.get()), events, static_cast<int>(left))) polling = PQconnectPoll(conn.get());
    }
    return conn;
  }

  // Whether the server lets this role into the workspace.
  std::expected<void, LinkFailure> check_access(PGconn* c) {
    pg::Params p;
    p.text(server.workspace);
    auto r = pg::exec(c, "SELECT 1 FROM velyn.memberships WHERE workspace = $1 AND role = current_user", p);
    if (!r) {
      if (PQstatus(c) == CONNECTION_BAD) return std::unexpected(LinkFailure{r.error().message, false});
      return std::unexpected(LinkFailure{r.error().message, true});
    }
    if (PQntuples(r->get()) == 0) {
      return std::unexpected(LinkFailure{"the role " + std::string(PQuser(c)) + " is not a member of workspace \"" +
                                             server.workspace + "\"",
                                         true});
    }
    return {};
  }

  std::unexpected<LinkFailure> failed(PGconn* c, const pg::Failure& f) {
    const bool refused = f.sqlstate == kInsufficientPrivilege && PQstatus(c) == CONNECTION_OK;
    return std::unexpected(LinkFailure{f.message, refused});
  }

  // Sends local rows the server does not have yet, oldest first (so a change
  // reaches the server after the changes it depends on). Returns how many.
  std::expected<std::size_t, LinkFailure> push(PGconn* c) {
    // Every append counted before this point is in the local file before the
    // scan below reads it.
    const std::uint64_t covered = appended.load();
    std::size_t total = 0;
    for (;;) {
      auto m = marks();
      if (!m) return std::unexpected(LinkFailure{m.error().message, false});
      struct Row {
        std::int64_t cursor;
        std::vector<std::uint8_t> record, hash, bytes;
      };
      std::vector<Row> rows;
      std::int64_t scanned_to = 0;  // the newest local row when the scan ran
      {
        // One read snapshot: when the scan finds less than a batch, every row
        // up to `scanned_to` is in it or was received from this server.
        if (auto b = sqlite_exec(db, "BEGIN", "reading local changes"); !b) {
          return std::unexpected(LinkFailure{b.error().message});
        }
        struct EndRead {
          sqlite3* db;
          ~EndRead() { (void)sqlite_exec(db, "COMMIT", "reading local changes"); }
        } end_read{db};
        Statement s(db,
                    "SELECT cursor, record_id, hash, bytes FROM changes WHERE cursor > ? AND cursor NOT IN "
                    "(SELECT cursor FROM team_received WHERE server = ?) ORDER BY cursor LIMIT ?");
        s.bind(1, m->pushed).bind(2, key).bind(3, static_cast<std::int64_t>(kPushBatchRows));
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
          auto a = s.blob(1), b = s.blob(2), d = s.blob(3);
          rows.push_back(Row{s.integer(0), {a.begin(), a.end()}, {b.begin(), b.end()}, {d.begin(), d.end()}});
        }
        if (rc != SQLITE_DONE) return std::unexpected(LinkFailure{sqlite_error(db, "reading local changes").message});
        s.reset();
        Statement newest(db, "SELECT coalesce(max(cursor), 0) FROM changes");
        if (newest.step() != SQLITE_ROW) {
          return std::unexpected(LinkFailure{sqlite_error(db, "reading local changes").message});
        }
        scanned_to = newest.integer(0);
      }
      // Even when nothing is left to send, rows received since the mark may
      // move it on (the scan above skips them).
      std::int64_t last = m->pushed;
      if (!rows.empty()) {
        std::string sql = "INSERT INTO velyn.changes(workspace, record, hash, bytes) VALUES ";
        pg::Params p;
        p.text(server.workspace);
        for (std::size_t i = 0; i < rows.size(); ++i) {
          const int b = 2 + static_cast<int>(i) * 3;
          sql += (i ? ",($1,$" : "($1,$") + std::to_string(b) + ",$" + std::to_string(b + 1) + ",$" +
                 std::to_string(b + 2) + ")";
          p.binary(rows[i].record).binary(rows[i].hash).binary(rows[i].bytes);
        }
        sql += " ON CONFLICT DO NOTHING";
        if (auto r = pg::exec(c, sql.c_str(), p); !r) {
          if (PQstatus(c) != CONNECTION_OK || r.error().sqlstate == kInsufficientPrivilege) return failed(c, r.error());
          // One bad row (a damaged local file) must not hold back the others:
          // send them one by one and leave out what the server refuses.
          for (const auto& row : rows) {
            pg::Params one;
            one.text(server.workspace).binary(row.record).binary(row.hash).binary(row.bytes);
            auto single = pg::exec(c,
                                   "INSERT INTO velyn.changes(workspace, record, hash, bytes) VALUES ($1,$2,$3,$4) "
                                   "ON CONFLICT DO NOTHING",
                                   one);
            if (!single) {
              if (PQstatus(c) != CONNECTION_OK || single.error().sqlstate == kInsufficientPrivilege) {
                return failed(c, single.error());
              }
              log_once("the server refused a local change: " + single.error().message);
            }
          }
        }
        last = rows.back().cursor;
        total += rows.size();
        pushed += rows.size();
      }
      const std::int64_t mark = rows.size() < kPushBatchRows ? std::max(last, scanned_to) : last;
      if (mark > m->pushed) {
        Statement up(db, "UPDATE team_marks SET pushed = max(pushed, ?) WHERE server = ?");
        up.bind(1, mark).bind(2, key);
        if (up.step() != SQLITE_DONE) {
          return std::unexpected(LinkFailure{sqlite_error(db, "storing the push mark").message});
        }
        Statement drop(db, "DELETE FROM team_received WHERE server = ? AND cursor <= ?");
        drop.bind(1, key).bind(2, mark);
        (void)drop.step();
      }
      if (rows.size() < kPushBatchRows) {
        sent.store(std::max(sent.load(), covered));
        return total;
      }
    }
  }

  // Reads what the server has that this computer has not seen, verifies it and
  // stores it in the local room. Returns how many rows were stored.
  std::expected<std::size_t, LinkFailure> pull(PGconn* c) {
    auto m = marks();
    if (!m) return std::unexpected(LinkFailure{m.error().message, false});
    // One statement per batch, each with its own snapshot; the first one also
    // reports that snapshot's xmin. Rows a later batch's snapshot misses have
    // transaction ids at or above its xmin, which is not below the first's.
    std::string xmin;
    std::size_t stored = 0;
    std::int64_t after = m->read_cursor;
    bool first = true;
    for (;;) {
      // A batch holds at most kPullBatchRows rows and, past its first row,
      // at most kPullBatchBytes of change bytes: a member writing huge rows
      // cannot make a reader hold more at once.
      pg::Params p;
      p.text(server.workspace).text(std::to_string(after));
      if (first) {
        p.text(m->read_xmin);
      } else {
        p.null_text();
      }
      p.text(std::to_string(kPullBatchRows)).text(std::to_string(kPullBatchBytes));
      auto r = pg::exec(c,
                        // Two index ranges: the rows after the cursor, and the
                        // rows at or below it whose transaction was still open.
                        "WITH batch AS ((SELECT cursor, record, hash, bytes FROM velyn.changes WHERE workspace = $1 "
                        "AND cursor > $2::int8 ORDER BY cursor LIMIT $4::int8) UNION ALL "
                        "(SELECT cursor, record, hash, bytes FROM velyn.changes WHERE workspace = $1 "
                        "AND tx >= $3::text::xid8 AND cursor <= $2::int8) ORDER BY cursor LIMIT $4::int8), "
                        "sized AS (SELECT *, sum(octet_length(bytes)) OVER (ORDER BY cursor) AS running FROM batch) "
                        "SELECT s.xmin, (SELECT count(*) FROM batch), c.cursor, c.record, c.hash, c.bytes FROM "
                        "(SELECT pg_snapshot_xmin(pg_current_snapshot())::text AS xmin) s LEFT JOIN LATERAL "
                        "(SELECT cursor, record, hash, bytes FROM sized WHERE running - octet_length(bytes) < $5::int8) "
                        "c ON true ORDER BY c.cursor",
                        p, true);
      if (!r) return failed(c, r.error());
      const PGresult* res = r->get();
      int n = PQntuples(res);
      if (n < 1) return std::unexpected(LinkFailure{"the server answered no snapshot", false});
      if (first) xmin.assign(PQgetvalue(res, 0, 0), static_cast<std::size_t>(PQgetlength(res, 0, 0)));
      const std::int64_t listed = pg::int8_at(res, 0, 1);
      if (PQgetisnull(res, 0, 2)) n = 0;  // the snapshot alone: no rows
      std::vector<VerifiedRow> rows;
      for (int i = 0; i < n; ++i) {
        after = std::max(after, pg::int8_at(res, i, 2));
        const ServerRow row{pg::int8_at(res, i, 2), pg::bytes_at(res, i, 3), pg::bytes_at(res, i, 4),
                            pg::bytes_at(res, i, 5)};
        docstore::ChangeHash claimed{};
        if (row.hash.size() == claimed.bytes.size()) {
          std::memcpy(claimed.bytes.data(), row.hash.data(), claimed.bytes.size());
          if (handled.contains(claimed)) continue;
          handled.insert(claimed);
        }
        auto verified = verify_server_row(row);
        if (!verified) {
          ++rejected;
          log_once("skipped server row " + std::to_string(row.cursor) + " of workspace \"" + server.workspace +
                   "\": " + verified.error().message);
          continue;
        }
        rows.push_back(std::move(*verified));
      }
      if (!rows.empty() || after != m->read_cursor) {
        auto n_stored = store(rows, after);
        if (!n_stored) return std::unexpected(LinkFailure{n_stored.error().message, false});
        stored += *n_stored;
      }
      first = false;
      // More to read: the batch was full, or the byte budget cut it short.
      if (listed < static_cast<std::int64_t>(kPullBatchRows) && n >= listed) break;
    }
    // Everything up to `after` is read, and every row still being committed at
    // this snapshot has a transaction id at or above its xmin.
    if (xmin != m->read_xmin) {
      Statement up(db, "UPDATE team_marks SET read_xmin = ? WHERE server = ?");
      up.bind(1, xmin).bind(2, key);
      if (up.step() != SQLITE_DONE) {
        return std::unexpected(LinkFailure{sqlite_error(db, "storing the read mark").message});
      }
    }
    return stored;
  }

  // Stores verified rows in the local room (one transaction), marking the new
  // ones as received from this server, and moves the read cursor on.
  velyn::Result<std::size_t> store(const std::vector<VerifiedRow>& rows, std::int64_t read_cursor) {
    Transaction tx(db);
    if (!tx.ok()) return std::unexpected(sqlite_error(db, "storing received changes"));
    Statement insert(db, "INSERT OR IGNORE INTO changes(record_id, hash, actor, seq, bytes) VALUES(?,?,?,?,?)");
    Statement mark(db, "INSERT OR IGNORE INTO team_received(server, cursor) VALUES(?, ?)");
    std::size_t stored = 0;
    for (auto& row : rows) {
      insert.reset();
      insert.bind(1, row.record.bytes()).bind(2, row.change.hash.bytes).bind(3, row.change.actor.bytes);
      insert.bind(4, static_cast<std::int64_t>(row.change.seq)).bind(5, row.bytes);
      if (insert.step() != SQLITE_DONE) return std::unexpected(sqlite_error(db, "storing received changes"));
      if (sqlite3_changes(db) == 1) {
        mark.reset();
        mark.bind(1, key).bind(2, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db)));
        if (mark.step() != SQLITE_DONE) return std::unexpected(sqlite_error(db, "storing received changes"));
        ++stored;
      }
    }
    Statement up(db, "UPDATE team_marks SET read_cursor = max(read_cursor, ?) WHERE server = ?");
    up.bind(1, read_cursor).bind(2, key);
    if (up.step() != SQLITE_DONE) return std::unexpected(sqlite_error(db, "storing the read mark"));
    insert = {};
    mark = {};
    up = {};
    VELYN_TRY_VOID(tx.commit("storing received changes"));
    pulled += stored;
    return stored;
  }

  // Sends the wanted blobs this computer has and the server lacks; fetches
  // those it lacks and the server has. Returns how many were fetched.
  std::expected<std::size_t, LinkFailure> sync_blobs(PGconn* c) {
    if (server.blob_root.empty()) return 0;
    std::vector<std::string> wanted;
    {
      std::lock_guard lock(blobs_mutex);
      wanted = blobs_wanted;
    }
    std::vector<std::string> open;
    for (auto& h : wanted) {
      if (!blobs_in_step.contains(h)) open.push_back(h);
    }
    if (open.empty()) return 0;
    const blobstore::BlobStore store(server.blob_root);
    std::string list = "{";
    for (std::size_t i = 0; i < open.size(); ++i) list += (i ? "," : "") + open[i];
    list += "}";
    pg::Params p;
    p.text(server.workspace).text(list);
    auto have = pg::exec(c, "SELECT hash FROM velyn.blobs WHERE workspace = $1 AND hash = ANY($2::text[])", p);
    if (!have) return failed(c, have.error());
    std::set<std::string> on_server;
    for (int i = 0; i < PQntuples(have->get()); ++i) on_server.insert(PQgetvalue(have->get(), i, 0));
    std::size_t fetched = 0;
    for (const auto& h : open) {
      const bool here = store.state(h) == blobstore::BlobState::Present;
      if (here && on_server.contains(h)) {
        blobs_in_step.insert(h);
      } else if (here) {
        auto bytes = store.get(h);  // verified against its hash
        if (!bytes || bytes->empty()) continue;
        pg::Params up;
        up.text(server.workspace).text(h).binary(*bytes);
        auto r = pg::exec(c, "INSERT INTO velyn.blobs(workspace, hash, bytes) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                          up);
        if (!r) {
          if (PQstatus(c) != CONNECTION_OK || r.error().sqlstate == kInsufficientPrivilege) return failed(c, r.error());
          log_once("the server refused blob " + h + ": " + r.error().message);
          blobs_in_step.insert(h);  // not asked again this session
          continue;
        }
        ++blobs_sent;
        blobs_in_step.insert(h);
      } else if (on_server.contains(h)) {
        pg::Params q;
        q.text(server.workspace).text(h);
        auto r = pg::exec(c, "SELECT bytes FROM velyn.blobs WHERE workspace = $1 AND hash = $2", q, true);
        if (!r) return failed(c, r.error());
        if (PQntuples(r->get()) != 1) continue;
        const auto bytes = pg::bytes_at(r->get(), 0, 0);
        if (!blobstore::verify(h, bytes)) {
          log_once("skipped blob " + h + " from the server: its bytes do not match its hash");
          blobs_in_step.insert(h);  // not fetched again this session
          continue;
        }
        if (auto put = store.put(bytes); !put) {
          log_once("cannot store blob " + h + ": " + put.error().message);
          continue;
        }
        ++blobs_fetched;
        ++fetched;
        blobs_in_step.insert(h);
      }
    }
    return fetched;
  }

  // Takes the notifications libpq has read; true when there was any.
  static bool take_notifications(PGconn* c) {
    bool any = false;
    while (PGnotify* n = PQnotifies(c)) {
      PQfreemem(n);
      any = true;
    }
    return any;
  }

  // One connected session: until the connection breaks or the link stops.
  std::expected<void, LinkFailure> session(PGconn* c) {
    key = std::string(PQuser(c)) + "@" + PQhost(c) + ":" + PQport(c) + "/" + PQdb(c) + "#" + server.workspace;
    if (auto r = ensure_marks(); !r) return std::unexpected(LinkFailure{r.error().message, false});
    handled.clear();
    blobs_in_step.clear();
    if (auto r = pg::exec(c, (std::string("LISTEN ") + kChannel).c_str()); !r) return failed(c, r.error());
    if (auto ok = check_access(c); !ok) return std::unexpected(ok.error());
    set_state(SyncState::Syncing);
    bool first = true;
    while (!stopping) {
      (void)take_notifications(c);
      auto pushed_now = push(c);
      if (!pushed_now) return std::unexpected(pushed_now.error());
      auto got = pull(c);
      if (!got) return std::unexpected(got.error());
      auto blobs = sync_blobs(c);
      if (!blobs) return std::unexpected(blobs.error());
      if (*got > 0 || *blobs > 0 || first) tell_readers();
      first = false;
      set_state(SyncState::Synced);
      // A notification read during the pull may name rows committed after its
      // snapshot: read again before sleeping.
      if (PQconsumeInput(c) == 0) return std::unexpected(LinkFailure{pg::message_of(c, nullptr), false});
      if (take_notifications(c)) continue;
      wait_for(PQsocket(c), POLLIN, -1);
      if (stopping) break;
      if (PQconsumeInput(c) == 0) return std::unexpected(LinkFailure{pg::message_of(c, nullptr), false});
    }
    return {};
  }

  void run() {
    if (auto ok = open_local(); !ok) {
      log_once(ok.error().message);
      set_state(SyncState::Offline);
      return;
    }
    int delay = kReconnectFirstDelayMs;
    while (!stopping) {
      auto conn = connect();
      if (stopping) break;
      if (!conn) {
        log_once("cannot reach the server: " + conn.error());
        set_state(SyncState::Offline);
        sleep_ms(delay);
        delay = std::min(delay * 2, kReconnectMaxDelayMs);
        continue;
      }
      ++connects;
      auto ended = session(conn->get());
      if (stopping) break;
      if (ended) continue;
      log_once(ended.error().message);
      if (ended.error().no_access) {
        set_state(SyncState::NoAccess);
        sleep_ms(kNoAccessRetryMs);
        continue;
      }
      set_state(SyncState::Offline);
      delay = kReconnectFirstDelayMs;
      sleep_ms(delay);
    }
    sqlite3_close_v2(db);
    db = nullptr;
  }
};

velyn::Result<std::unique_ptr<TeamRoom>> TeamRoom::open(const std::filesystem::path& local_file, TeamServer server) {
  // A URL libpq cannot read is a mistake to show at launch, not a server to retry.
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(server.conninfo.c_str(), &parse_error);
  if (!options) {
    std::string why = parse_error ? parse_error : "out of memory";
    PQfreemem(parse_error);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return velyn::fail("VELYN_ROOM_URL is not a PostgreSQL connection string: " + why);
  }
  PQconninfoFree(options);
  auto local = VELYN_TRY(SqliteRoom::open(local_file));
  auto link = std::make_unique<Link>();
  link->server = std::move(server);
  link->local_file = local_file;
  link->event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (link->event_fd < 0) return velyn::fail("team room: creating its event fd: " + std::string(std::strerror(errno)));
  auto* l = link.get();
  link->thread = std::thread([l] { l->run(); });
  return std::unique_ptr<TeamRoom>(new TeamRoom(std::move(local), std::move(link)));
}

TeamRoom::TeamRoom(std::unique_ptr<Room> local, std::unique_ptr<Link> link)
    : local_(std::move(local)), link_(std::move(link)) {}

TeamRoom::~TeamRoom() {
  link_->stopping = true;
  link_->wake_link();
  if (link_->thread.joinable()) link_->thread.join();
}

velyn::Result<std::vector<record::Record>> TeamRoom::load_records() { return local_->load_records(); }

velyn::Result<record::Record> TeamRoom::ensure_record(const record::Record& record) {
  return local_->ensure_record(record);
}

velyn::Result<std::vector<RoomChange>> TeamRoom::load_changes(std::optional<record::RecordId> record,
                                                             std::int64_t after_cursor) {
  return local_->load_changes(record, after_cursor);
}

velyn::Result<void> TeamRoom::append_change(const record::RecordId& record, const docstore::Change& change,
                                            std::span<const std::uint8_t> encoded) {
  VELYN_TRY_VOID(local_->append_change(record, change, encoded));
  ++link_->appended;
  link_->wake_link();
  return {};
}

// The outbox is the local room: what it cannot store is not sent either.
std::optional<std::string> TeamRoom::append_fault() const { return local_->append_fault(); }

velyn::Result<bool> TeamRoom::watch() { return local_->watch(); }

std::optional<SyncState> TeamRoom::sync_state() const { return link_->state.load(); }

bool TeamRoom::has_unsent() const { return link_->sent.load() < link_->appended.load(); }

void TeamRoom::set_notifier(std::function<void()> notify) {
  std::lock_guard lock(link_->notify_mutex);
  link_->notify = std::move(notify);
}

void TeamRoom::use_blobs(std::vector<std::string> hashes) {
  for (auto& h : hashes) {
    if (auto canonical = blobstore::canonical_hash(h)) h = *canonical;
  }
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  std::erase_if(hashes, [](const std::string& h) { return !blobstore::canonical_hash(h); });
  {
    std::lock_guard lock(link_->blobs_mutex);
    if (hashes == link_->blobs_wanted) return;
    link_->blobs_wanted = std::move(hashes);
  }
  link_->wake_link();
}

TeamRoom::Stats TeamRoom::stats() const {
  return Stats{link_->pushed.load(),     link_->pulled.load(),     link_->rejected.load(),
               link_->connects.load(),   link_->blobs_sent.load(), link_->blobs_fetched.load()};
}

}  // namespace velyn_ui::persist
