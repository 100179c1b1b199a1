#pragma once
// The set of records an instance works with, and their replicated documents.
//
// Invariants and states:
// - A record's document is created on first use (document_for) and lives, at a
//   stable address, as long as the set. Its history starts with every change the
//   room holds for it.
// - `persisted` holds the hashes the room is known to hold per record; local
//   changes are the document's changes not in it. persist_local_changes appends
//   them, one room transaction per change, in history order. A change the room
//   refuses (disk full) stays in its document and is the first one tried again
//   by the next call: nothing is lost, and nothing is written twice (the room
//   keys changes by hash). Until then `unstored` says how many wait and why.
// - poll merges changes other processes appended after the last cursor seen.
// - An in-memory set has no room: persisting and polling do nothing.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docstore/document.h"
#include "velyn/error.h"
#include "velyn_ui/records/record.h"
#include "velyn_ui/records/room.h"

namespace velyn_ui::record {

// Local changes the room could not store yet, and why.
struct UnstoredChanges {
  std::size_t count = 0;
  std::string cause;  // in the user's words: "disk full"
  friend bool operator==(const UnstoredChanges&, const UnstoredChanges&) = default;
};

class RecordSet {
 public:
  // A set that persists nothing (headless harness, screenshots).
  static RecordSet in_memory();
  // A set backed by a room; loads the room's records.
  static velyn::Result<RecordSet> with_room(std::unique_ptr<persist::Room> room);

  RecordSet(RecordSet&&) noexcept;
  RecordSet& operator=(RecordSet&&) noexcept;
  ~RecordSet();

  [[nodiscard]] bool is_in_memory() const;
  [[nodiscard]] std::vector<Record> records() const;
  [[nodiscard]] std::optional<Record> find_record(const RecordId& id) const;

  // The document of the record, creating the record (kind, links) in the room
  // when it does not exist and loading its stored changes on first use.
  velyn::Result<std::reference_wrapper<docstore::Document>> document_for(const Record& record);
  // A copy of a record's document as the room holds it, read without opening
  // the record (none when the room has no such record; an in-memory set has
  // only the documents it handed out).
  [[nodiscard]] velyn::Result<std::optional<docstore::Document>> read_document(const RecordId& id) const;
  // Which record a document handed out by this set belongs to.
  [[nodiscard]] std::optional<RecordId> identity(const docstore::Document& document) const;

  // Appends the local changes of every open document (or of one) to the room.
  // Returns how many changes were written.
  velyn::Result<std::size_t> persist_local_changes();
  velyn::Result<std::size_t> persist_local_changes(const docstore::Document& document);

  // The local changes the last persist could not store (none once a later
  // persist stored them all).
  [[nodiscard]] std::optional<UnstoredChanges> unstored() const;

  // Merges changes other processes appended; cheap when nothing changed.
  // Returns whether any document changed.
  velyn::Result<bool> poll();

  // How far a server-shared room is in step with its server (none for a room
  // on this computer alone, or no room).
  [[nodiscard]] std::optional<persist::SyncState> sync_state() const;
  // Whether local changes have not reached the room's server yet.
  [[nodiscard]] bool has_unsent_changes() const;
  // The content blobs the open records refer to (see Room::use_blobs).
  void use_blobs(std::vector<std::string> hashes) const;
  // Called from any thread when the room has news for poll() (see Room).
  void set_room_notifier(std::function<void()> notify);

 private:
  struct State;
  explicit RecordSet(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Free form of RecordSet::identity, as the viewer calls it.
std::optional<RecordId> identity(const RecordSet& set, const docstore::Document& document);

}  // namespace velyn_ui::record
