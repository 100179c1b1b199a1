// Record sets: documents per record, kept in step with their room.
// Invariants and states are listed in velyn_ui/records/record_set.h.
#include "velyn_ui/records/record_set.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "velyn/try.h"

namespace velyn_ui::record {

// Shared state behind every RecordSet method: the room if any, known records by id, and one Entry
// per opened record. Both maps are std::map, so an Entry's address stays fixed while others are
// added, which persist and identity rely on when comparing addresses.
struct RecordSet::State {
  // An opened document and its history: a hash in persisted is already in the room (loaded from it
  // or appended), and every change below index scanned was stored or found stored.
  struct Entry {
    std::unique_ptr<docstore::Document> doc;
    std::unordered_set<docstore::ChangeHash, docstore::ChangeHashHash> persisted;
    std::size_t scanned = 0;    // history entries already checked for persisting
    std::int64_t cursor = 0;    // room changes of this record seen up to here
  };

  std::unique_ptr<persist::Room> room;  // null for an in-memory set
  std::map<RecordId, Record> records;
  std::map<RecordId, Entry> open;
  // Why the last persist stopped short (the room's words); none after one
  // that stored everything.
  std::optional<std::string> unstored_cause;

  // Merges room changes into an entry; the ones it refuses are skipped.
  std::optional<velyn::Error> merge(Entry& entry, std::vector<persist::RoomChange>& changes) {
    // Cursor and hashes are taken before the batch is applied, so even a refused change counts as
    // persisted and is never written back. Cursors 5, 9 and 7 leave the entry's cursor at 9, or
    // higher if it already was.
    std::vector<std::vector<std::uint8_t>> encoded;
    encoded.reserve(changes.size());
    for (auto& c : changes) {
      entry.cursor = std::max(entry.cursor, c.cursor);
      entry.persisted.insert(docstore::hash_bytes(c.bytes));
      encoded.push_back(std::move(c.bytes));
    }
    auto applied = entry.doc->apply_encoded(encoded);
    if (!applied) return applied.error();
    return std::nullopt;
  }

  // Appends each change from scanned to the end whose hash is not yet persisted. A failed append
  // returns at once with scanned on that change; an in-memory set writes nothing and only marks
  // changes, so the count is the newly local changes.
  velyn::Result<std::size_t> persist(Entry& entry) {
    std::size_t written = 0;
    const auto& doc = *entry.doc;
    for (; entry.scanned < doc.change_count(); ++entry.scanned) {
      const auto& change = doc.change_at(entry.scanned);
      if (entry.persisted.contains(change.hash)) continue;
      if (room) {
        // Recovers the record id by comparing entry addresses: one linear pass over the open
        // documents per change appended.
        const auto id = std::find_if(open.begin(), open.end(), [&](const auto& e) { return &e.second == &entry; });
        // Retried from here on the next call.
        if (auto appended = room->append_change(id->first, change, doc.encoded_change_at(entry.scanned));
            !appended) {
          // The room's own wording wins; the error message is used only when the room has none.
          unstored_cause = room->append_fault().value_or(appended.error().message);
          return std::unexpected(appended.error());
        }
      }
      entry.persisted.insert(change.hash);
      ++written;
    }
    return written;
  }
};

RecordSet::RecordSet(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, since moving into or destroying the unique_ptr needs its
// full type.
RecordSet::RecordSet(RecordSet&&) noexcept = default;
RecordSet& RecordSet::operator=(RecordSet&&) noexcept = default;
RecordSet::~RecordSet() = default;

RecordSet RecordSet::in_memory() { return RecordSet(std::make_unique<State>()); }

// Records are loaded before the set takes the room; a failed load ends the call and the room is
// dropped.
velyn::Result<RecordSet> RecordSet::with_room(std::unique_ptr<persist::Room> room) {
  auto state = std::make_unique<State>();
  for (auto& r : VELYN_TRY(room->load_records())) state->records.emplace(r.id, std::move(r));
  state->room = std::move(room);
  return RecordSet(std::move(state));
}

bool RecordSet::is_in_memory() const { return !state_->room; }

std::vector<Record> RecordSet::records() const {
  std::vector<Record> out;
  for (const auto& [id, r] : state_->records) out.push_back(r);
  return out;
}

std::optional<Record> RecordSet::find_record(const RecordId& id) const {
  auto it = state_->records.find(id);
  if (it == state_->records.end()) return std::nullopt;
  return it->second;
}

// Opening twice gives the same document. A first open registers the record with the room, which
// returns the stored record so an earlier writer's kind and links win, then rebuilds the document
// from all the record's changes.
velyn::Result<std::reference_wrapper<docstore::Document>> RecordSet::document_for(const Record& record) {
  auto& s = *state_;
  if (auto it = s.open.find(record.id); it != s.open.end()) return std::ref(*it->second.doc);
  State::Entry entry;
  entry.doc = std::make_unique<docstore::Document>();
  Record stored = record;
  if (s.room) {
    stored = VELYN_TRY(s.room->ensure_record(record));  // the first writer's kind and links stay
    auto changes = VELYN_TRY(s.room->load_changes(record.id, 0));
    // A change the document refuses (written by a faulty peer) is skipped so
    // the rest of the record stays usable.
    (void)s.merge(entry, changes);
    // Everything now in the document came from the room, so persist starts after it.
    entry.scanned = entry.doc->change_count();
  }
  // The room's version replaces the map's; an in-memory set keeps the caller's record as given.
  s.records.insert_or_assign(stored.id, stored);
  auto [it, inserted] = s.open.emplace(record.id, std::move(entry));
  return std::ref(*it->second.doc);
}

// Builds a separate document from the room alone, so unpersisted changes of an open document are
// not in it; an unknown id or an in-memory set gives nullopt, not an error.
velyn::Result<std::optional<docstore::Document>> RecordSet::read_document(const RecordId& id) const {
  const auto& s = *state_;
  if (!s.records.contains(id) || !s.room) return std::nullopt;
  auto changes = VELYN_TRY(s.room->load_changes(id, 0));
  std::vector<std::vector<std::uint8_t>> encoded;
  encoded.reserve(changes.size());
  for (auto& c : changes) encoded.push_back(std::move(c.bytes));
  docstore::Document doc;
  (void)doc.apply_encoded(encoded);  // refused changes are skipped, as when opening
  return doc;
}

// Matches by address: only documents handed out by document_for are recognised, not copies or
// read_document results.
std::optional<RecordId> RecordSet::identity(const docstore::Document& document) const {
  for (const auto& [id, entry] : state_->open) {
    if (entry.doc.get() == &document) return id;
  }
  return std::nullopt;
}

// Stops at the first document whose append fails, leaving later ones unvisited and unstored_cause
// set; the cause is cleared only when every open document stored everything.
velyn::Result<std::size_t> RecordSet::persist_local_changes() {
  std::size_t total = 0;
  for (auto& [id, entry] : state_->open) {
    auto n = state_->persist(entry);
    if (!n) return n;
    total += *n;
  }
  state_->unstored_cause.reset();
  return total;
}

velyn::Result<std::size_t> RecordSet::persist_local_changes(const docstore::Document& document) {
  for (auto& [id, entry] : state_->open) {
    if (entry.doc.get() != &document) continue;
    auto n = state_->persist(entry);
    // Stored up to date: whatever another document still holds back is
    // counted by unstored() and said again by the next full persist.
    if (n && state_->unstored_cause && !unstored()) state_->unstored_cause.reset();
    return n;
  }
  return velyn::fail("the document does not belong to this record set");
}

// Reports nothing until a persist has failed. Scanned 3, change_count 5 and one of those two
// already persisted gives a count of 1.
std::optional<UnstoredChanges> RecordSet::unstored() const {
  const auto& s = *state_;
  if (!s.unstored_cause) return std::nullopt;
  std::size_t count = 0;
  for (const auto& [id, entry] : s.open) {
    for (std::size_t i = entry.scanned; i < entry.doc->change_count(); ++i) {
      if (!entry.persisted.contains(entry.doc->change_at(i).hash)) ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return UnstoredChanges{count, *s.unstored_cause};
}

// Reads the room once, after the smallest cursor of all open entries, and hands each record only
// rows newer than its own cursor; an in-memory set, no open documents or an unchanged room return
// false without reading.
velyn::Result<bool> RecordSet::poll() {
  auto& s = *state_;
  if (!s.room || s.open.empty()) return false;
  const bool changed = VELYN_TRY(s.room->watch());
  if (!changed) return false;
  // With cursors 4 and 10 the query reads after 4, and rows 5 to 10 of the second record are
  // dropped below.
  std::int64_t after = INT64_MAX;
  for (const auto& [id, entry] : s.open) after = std::min(after, entry.cursor);
  auto rows = VELYN_TRY(s.room->load_changes(std::nullopt, after));
  std::map<RecordId, std::vector<persist::RoomChange>> by_record;
  for (auto& row : rows) {
    auto it = s.open.find(row.record);
    if (it == s.open.end() || row.cursor <= it->second.cursor) continue;
    by_record[row.record].push_back(std::move(row));
  }
  bool any = false;
  std::optional<velyn::Error> first_error;
  for (auto& [id, changes] : by_record) {
    auto& entry = s.open.at(id);
    const auto before = entry.doc->change_count();
    // Every record is still merged after a failure; only the first error is kept.
    if (auto e = s.merge(entry, changes); e && !first_error) first_error = e;
    // Merged changes came from the room: nothing to write back.
    if (entry.scanned == before) entry.scanned = entry.doc->change_count();
    any = any || entry.doc->change_count() != before;
  }
  // On error the caller does not learn whether documents changed, though merged changes stay
  // applied.
  if (first_error) return std::unexpected(first_error->prefixed("merging room changes"));
  return any;
}

// These room accessors give nullopt, false or nothing for an in-memory set.
std::optional<persist::SyncState> RecordSet::sync_state() const {
  return state_->room ? state_->room->sync_state() : std::nullopt;
}

bool RecordSet::has_unsent_changes() const { return state_->room && state_->room->has_unsent(); }

void RecordSet::use_blobs(std::vector<std::string> hashes) const {
  if (state_->room) state_->room->use_blobs(std::move(hashes));
}

void RecordSet::set_room_notifier(std::function<void()> notify) {
  if (state_->room) state_->room->set_notifier(std::move(notify));
}

std::optional<RecordId> identity(const RecordSet& set, const docstore::Document& document) {
  return set.identity(document);
}

}  // namespace velyn_ui::record
