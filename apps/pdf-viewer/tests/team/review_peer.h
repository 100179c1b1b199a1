#pragma once
// A headless reviewer: one record of a room, edited by random viewer actions
// dispatched through the same executor, registry and room sink as the window's
// (markup, notes and replies, comment edits, colour and position changes,
// deletes, page-plan duplicates, moves, deletes and imports).
//
// Convergence check: a peer that is done writes its name under the root key
// "peers-done" in its last change. That change depends on every change the
// peer made, so a replica that shows the names of all peers has every change
// of all of them.
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "actions/viewer_action.h"
#include "docstore/document.h"
#include "velyn/error.h"
#include "velyn_actions/registry.h"
#include "velyn_ui/action_host.h"
#include "velyn_ui/records/record_set.h"

namespace pdf_app::team_test {

// Pages of the document the peers pretend to review (the seeded plan).
inline constexpr std::uint64_t kPeerPages = 6;

class ReviewPeer {
 public:
  // Binds to `record` in `set` and seeds the page plan when nobody did yet.
  static velyn::Result<std::unique_ptr<ReviewPeer>> open(velyn_ui::record::RecordSet set,
                                                         const velyn_ui::record::Record& record, std::string name,
                                                         std::uint64_t seed);

  // One random action, dispatched and persisted.
  velyn::Result<void> act();
  // One annotation with a known id (for timing its arrival elsewhere).
  velyn::Result<void> add_marker(const std::string& id);
  [[nodiscard]] bool has_annotation(const std::string& id) const;
  // Merges what the room received; true when the document changed.
  velyn::Result<bool> poll();
  velyn::Result<void> mark_done();
  [[nodiscard]] std::size_t peers_done() const;
  // How many changes of the document this peer made.
  [[nodiscard]] std::size_t changes_made() const;
  // Heads and the review model read back, as one line of text.
  [[nodiscard]] std::string digest() const;

  docstore::Document& document() { return *doc_; }
  velyn_ui::record::RecordSet& records() { return set_; }

 private:
  ReviewPeer(velyn_ui::record::RecordSet set, std::string name, std::uint64_t seed);
  velyn::Result<void> dispatch(const pdf_actions::PdfViewerAction& action);

  velyn_ui::record::RecordSet set_;
  docstore::Document* doc_ = nullptr;
  std::shared_ptr<velyn_actions::ActionRegistry> registry_;
  std::unique_ptr<velyn_ui::action_host::ActionHost> host_;
  std::string name_;
  std::mt19937_64 rng_;
  std::uint64_t counter_ = 0;
};

}  // namespace pdf_app::team_test
