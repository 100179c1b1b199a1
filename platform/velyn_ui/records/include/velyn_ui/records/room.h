#pragma once
// The room: where records and their change logs are kept and shared.
//
// The record set talks to a room only through this interface (load, append,
// watch), so a server-backed room can stand beside the SQLite one.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docstore/change.h"
#include "velyn/error.h"
#include "velyn_ui/records/record.h"

namespace velyn_ui::persist {

// One stored change. `cursor` increases in append order across the whole room,
// so "everything after cursor c" names what a reader has not seen yet.
struct RoomChange {
  std::int64_t cursor = 0;
  record::RecordId record;
  std::vector<std::uint8_t> bytes;  // docstore::encode_change form
};

// Where a server-shared room stands with its server.
enum class SyncState {
  Connecting,  // not yet reached since the room opened
  Offline,     // unreachable: local changes wait in the room on this computer
  Syncing,     // connected, sending or receiving
  Synced,      // connected, nothing left to send, everything received
  NoAccess,    // the server refuses this role the workspace
};

// The words the viewer shows for a sync state.
std::string_view sync_state_text(SyncState state);

class Room {
 public:
  virtual ~Room() = default;

  virtual velyn::Result<std::vector<record::Record>> load_records() = 0;
  // Stores the record unless one with its id exists; returns the stored record.
  virtual velyn::Result<record::Record> ensure_record(const record::Record& record) = 0;
  // Changes after `after_cursor`, for one record or (nullopt) for all, in order.
  virtual velyn::Result<std::vector<RoomChange>> load_changes(std::optional<record::RecordId> record,
                                                             std::int64_t after_cursor) = 0;
  // Appends one change atomically (its own transaction). Appending a change the
  // room already holds for that record is a no-op success.
  virtual velyn::Result<void> append_change(const record::RecordId& record, const docstore::Change& change,
                                            std::span<const std::uint8_t> encoded) = 0;
  // Why the last append failed, in the few words the user is shown ("disk
  // full": velyn/storage_fault.h); none when the last append succeeded.
  [[nodiscard]] virtual std::optional<std::string> append_fault() const = 0;
  // True when someone else may have appended since the last call. Cheap.
  virtual velyn::Result<bool> watch() = 0;

  // Rooms shared through a server say how far they are in step with it; a
  // room on this computer alone has no such state.
  [[nodiscard]] virtual std::optional<SyncState> sync_state() const { return std::nullopt; }
  // Whether changes appended here have not reached the server yet (always
  // false for a room on this computer alone).
  [[nodiscard]] virtual bool has_unsent() const { return false; }
  // The content blobs (64-hex-digit hashes) the room's records refer to: a
  // room shared through a server sends those this computer has to the server
  // and fetches those it lacks into the local blob store. The last call wins.
  virtual void use_blobs(std::vector<std::string> hashes) { (void)hashes; }
  // Called from any thread when the room has something new for its readers
  // (changes arrived, the sync state moved). The callee must not block.
  virtual void set_notifier(std::function<void()> notify) { (void)notify; }
};

}  // namespace velyn_ui::persist
