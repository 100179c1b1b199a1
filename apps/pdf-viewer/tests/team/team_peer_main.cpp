// team-peer: a headless reviewer process for the team room's tests.
//
//   team-peer NAME RECORD ACTIONS PEERS SEED
//
// Opens the workspace's room as the viewer does (XDG_DATA_HOME, VELYN_WORKSPACE_ID,
// VELYN_ROOM_URL), dispatches ACTIONS random actions on the record named RECORD,
// marks itself done, waits until PEERS peers are done and its own changes have
// reached the server, and prints the digest of what it holds and how many of
// its changes it made itself. Exit 1 on a
// failure or after kPeerTimeout.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/identity.h"
#include "app/launch.h"
#include "review_peer.h"
#include "velyn_ui/records/open_room.h"

namespace {

constexpr auto kPeerTimeout = std::chrono::seconds(240);

int fail(const std::string& why) {
  std::fprintf(stderr, "team-peer: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: team-peer NAME RECORD ACTIONS PEERS SEED");
  const std::string name = argv[1];
  const std::string record_name = argv[2];
  const int actions = std::atoi(argv[3]);
  const std::size_t peers = std::strtoull(argv[4], nullptr, 10);
  const std::uint64_t seed = std::strtoull(argv[5], nullptr, 10);

  const auto env = pdf_app::process_environment();
  const auto identity = pdf_app::resolve_identity(env, pdf_app::kApplicationId);
  auto room = velyn_ui::persist::open_room(pdf_app::kApplicationId, identity.workspace_id, env("VELYN_ROOM_URL"));
  if (!room) return fail(room.error().message);
  const velyn_ui::record::Record record{velyn_ui::record::RecordId::derived("annotations", record_name),
                                        "annotation-set", {}};
  auto peer = pdf_app::team_test::ReviewPeer::open(std::move(room->records), record, name, seed);
  if (!peer) return fail(peer.error().message);
  auto& p = **peer;
  for (int i = 0; i < actions; ++i) {
    if (auto done = p.act(); !done) return fail(done.error().message);
    (void)p.poll();
  }
  if (auto done = p.mark_done(); !done) return fail(done.error().message);
  const auto until = std::chrono::steady_clock::now() + kPeerTimeout;
  while (p.peers_done() < peers || p.records().has_unsent_changes()) {
    if (std::chrono::steady_clock::now() > until) {
      return fail("timed out with " + std::to_string(p.peers_done()) + " of " + std::to_string(peers) +
                  " peers done: " + p.digest());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (void)p.poll();
  }
  std::printf("%s\nmade=%zu\n", p.digest().c_str(), p.changes_made());
  return 0;
}
