#pragma once
// The team room: the workspace's SQLite room on this computer, kept in step with
// a PostgreSQL server that every machine of the team reaches.
//
// Invariants and states:
// - Readers and writers on the UI thread only ever touch the local room: a
//   local commit lands there first (shown at once, kept across crashes), so no
//   frame waits for the network. The local room is the cache that opens
//   instantly and the outbox.
// - One link thread owns the libpq connection and a second connection to the
//   local file. It pushes local changes the server does not have yet (a
//   per-server "pushed" mark in the local file) and pulls the server's changes
//   into the local file, after checking each row as any peer's input (hash
//   recomputed, change decoded within the decoder's bounds); a bad row is
//   skipped, logged once, and never stops the rest. Changes are keyed by their
//   hash on both sides, so a push or pull repeated after a fault is harmless.
// - Pulls read everything after the last cursor seen, plus every row whose
//   transaction was still open at the last read (cursors commit out of order
//   under concurrent writers), so no row is ever skipped.
// - The link sleeps in poll() on the connection's socket (LISTEN wakes it on
//   a server notification, which carries no payload) and on its own event fd
//   (local commits, shutdown): an idle room costs no CPU. Unreachable servers
//   are retried with a growing delay; whatever arrives wakes the notifier.
// - Blobs the records refer to (use_blobs) travel too: the link sends those
//   the local blob store holds and the server lacks, and fetches the others
//   when the server has them (checked again on every notification), verifying
//   each by its hash before storing it.
// - Sync state: Connecting → (Syncing ↔ Synced) | Offline | NoAccess.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velyn_ui/records/room.h"

namespace velyn_ui::persist {

// Rows read from the server per round trip (and, past the first row of a
// batch, bytes), and local rows sent per statement.
inline constexpr std::size_t kPullBatchRows = 2000;
inline constexpr std::size_t kPullBatchBytes = 32u * 1024 * 1024;
inline constexpr std::size_t kPushBatchRows = 200;
// Delays between attempts to reach an unreachable server: doubled from the
// first up to the last.
inline constexpr int kReconnectFirstDelayMs = 250;
inline constexpr int kReconnectMaxDelayMs = 8000;
// How long one connection attempt may take before it counts as failed.
inline constexpr int kConnectTimeoutMs = 10'000;
// How often a role refused the workspace asks again (memberships are granted
// without a notification).
inline constexpr int kNoAccessRetryMs = 15'000;

// Where the team room of a workspace is, from VELYN_ROOM_URL: a libpq
// connection URI (postgresql://…) or key=value connection string.
struct TeamServer {
  std::string conninfo;
  std::string workspace;
  // The local content blob store whose blobs travel through the server (none:
  // blobs stay on this computer).
  std::filesystem::path blob_root;
};

// A row as the server hands it out, before anything trusts it.
struct ServerRow {
  std::int64_t cursor = 0;
  std::span<const std::uint8_t> record;
  std::span<const std::uint8_t> hash;
  std::span<const std::uint8_t> bytes;
};

// A row that passed the checks, ready for the local room.
struct VerifiedRow {
  record::RecordId record;
  docstore::Change change;
  std::vector<std::uint8_t> bytes;
};

// Checks one server row as input from any peer: a 16-byte record id, a 32-byte
// hash equal to the SHA-256 of the bytes, and bytes that decode as a change.
velyn::Result<VerifiedRow> verify_server_row(const ServerRow& row);

class TeamRoom final : public Room {
 public:
  // Opens the local room file and starts the link to the server. Never waits
  // for the server: an unreachable one leaves the room Offline.
  static velyn::Result<std::unique_ptr<TeamRoom>> open(const std::filesystem::path& local_file, TeamServer server);
  ~TeamRoom() override;  // stops and joins the link

  velyn::Result<std::vector<record::Record>> load_records() override;
  velyn::Result<record::Record> ensure_record(const record::Record& record) override;
  velyn::Result<std::vector<RoomChange>> load_changes(std::optional<record::RecordId> record,
                                                     std::int64_t after_cursor) override;
  velyn::Result<void> append_change(const record::RecordId& record, const docstore::Change& change,
                                    std::span<const std::uint8_t> encoded) override;
  [[nodiscard]] std::optional<std::string> append_fault() const override;
  velyn::Result<bool> watch() override;
  [[nodiscard]] std::optional<SyncState> sync_state() const override;
  [[nodiscard]] bool has_unsent() const override;
  void set_notifier(std::function<void()> notify) override;
  void use_blobs(std::vector<std::string> hashes) override;

  // Counters of the link, for tests and benchmarks.
  struct Stats {
    std::uint64_t pushed = 0;    // changes the server accepted from here
    std::uint64_t pulled = 0;    // server changes stored in the local room
    std::uint64_t rejected = 0;  // server rows that failed verification
    std::uint64_t connects = 0;  // connections made
    std::uint64_t blobs_sent = 0;     // blobs the server took from here
    std::uint64_t blobs_fetched = 0;  // blobs stored here from the server
  };
  [[nodiscard]] Stats stats() const;

 private:
  struct Link;
  TeamRoom(std::unique_ptr<Room> local, std::unique_ptr<Link> link);
  std::unique_ptr<Room> local_;
  std::unique_ptr<Link> link_;
};

}  // namespace velyn_ui::persist
