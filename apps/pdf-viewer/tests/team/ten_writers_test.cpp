// Ten reviewers on ten computers (ten processes, ten local rooms) write at once
// through one team room and end with the same review.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "team_server.h"
#include "temp_home.h"

namespace {

TEST(TeamRoomWriters, TenWritersConverge) {
  velyn_ui::testing::TempHome home;
  const auto server = velyn_ui::testing::TeamServer::from_fixture();
  // The process id in the workspace name keeps concurrent test runs out of each other's rooms.
  const std::string ws = "writers-" + std::to_string(::getpid());
  server.grant("member_writers", ws);
  constexpr int kPeers = 10;
  constexpr int kActions = 60;
  std::vector<FILE*> peers;
  for (int i = 0; i < kPeers; ++i) {
    const auto data = home.dir() / ("peer" + std::to_string(i));
    std::filesystem::create_directories(data);
    // Each peer gets its own XDG_DATA_HOME and so its own local room, while all ten share the
    // workspace, the record "content:shared" and the server URL; seeds 1000 to 1009 give each one
    // a different action sequence.
    const std::string cmd = "XDG_DATA_HOME='" + data.string() + "' VELYN_WORKSPACE_ID='" + ws +
                            "' VELYN_ROOM_URL='" + server.url("member_writers") + "' '" TEAM_PEER "' peer" +
                            std::to_string(i) + " content:shared " + std::to_string(kActions) + " " +
                            std::to_string(kPeers) + " " + std::to_string(1000 + i);
    peers.push_back(::popen(cmd.c_str(), "r"));
    ASSERT_NE(peers.back(), nullptr);
  }
  std::vector<std::string> digests;
  std::size_t made = 0;
  // Peers are read one after another; since each blocks until all ten are done, reading in order
  // does not stall the others.
  for (FILE* f : peers) {
    char line[4096] = {};
    std::string digest, all;
    while (std::fgets(line, sizeof line, f)) {
      all += line;
      const std::string text = line;
      // The "made=" line is summed; every other line builds that peer's digest.
      if (text.starts_with("made=")) {
        made += std::stoul(text.substr(5));
      } else {
        digest += text;
      }
    }
    // A nonzero exit status prints the peer's whole output, including any timeout digest.
    EXPECT_EQ(::pclose(f), 0) << all;
    digests.push_back(digest);
  }
  ASSERT_EQ(digests.size(), std::size_t(kPeers));
  for (const auto& d : digests) EXPECT_EQ(d, digests.front());
  // Every change any peer made is in every replica, and nothing else.
  const auto at = digests.front().find("changes=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stoul(digests.front().substr(at + 8)), made);
  // With ten peers and sixty actions this requires at least 300 changes.
  EXPECT_GE(made, std::size_t(kPeers * kActions / 2));
}

}  // namespace
