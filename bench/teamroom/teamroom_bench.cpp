// scripts/bench teamroom [ACTIONS]: how fast the team room carries changes.
//
// - propagate_p50_ms / propagate_p99_ms: an annotation dispatched by peer A
//   (through the executor, into A's local room) until it is in peer B's
//   document; A and B are two computers (two local rooms) sharing a PostgreSQL
//   server on loopback. ACTIONS times (default 1,000). B checks its room as
//   fast as it can (no frame pacing), the same for both rooms measured.
// - RATIO propagate_vs_sqlite_room: the same through the SQLite room two
//   processes of one computer share (p50 over p50).
// - sync_10_writers_s: ten peers (ten local rooms, threads of this process)
//   each dispatch 500 random actions at once until all ten hold the same review.
// - catch_up_10k_ms: a peer that was offline while 10,000 changes were made
//   elsewhere reopens its room until it holds all of them.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "review_peer.h"
#include "velyn_ui/records/sqlite_room.h"
#include "velyn_ui/records/team_room.h"

namespace {

using Clock = std::chrono::steady_clock;
using pdf_app::team_test::ReviewPeer;
using velyn_ui::record::Record;
using velyn_ui::record::RecordId;
using velyn_ui::record::RecordSet;

const Record kRecord{RecordId::derived("annotations", "content:bench"), "annotation-set", {}};
constexpr auto kWaitLimit = std::chrono::seconds(120);

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "teamroom bench: %s\n", why.c_str());
  std::exit(1);
}

class Server {
 public:
  Server() {
    char pattern[] = "/tmp/velyn-teamroom-bench.XXXXXX";
    if (!::mkdtemp(pattern)) die("no temporary directory");
    dir_ = pattern;
    run("start");
    std::ifstream port(dir_ / "port");
    port >> port_;
  }
  ~Server() {
    run("stop");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void grant(const std::string& role, const std::string& ws) { run("grant " + role + " " + ws); }
  [[nodiscard]] std::string url(const std::string& role) const {
    return "postgresql://" + role + "@127.0.0.1:" + std::to_string(port_) + "/velyn?passfile=" +
           (dir_ / "pgpass").string();
  }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  void run(const std::string& args) {
    const std::string cmd = "VELYN_TEAMROOM_DIR='" + dir_.string() + "' '" TEAMROOM_SCRIPT "' " + args + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) die("scripts/teamroom " + args + " failed");
  }
  std::filesystem::path dir_;
  int port_ = 0;
};

RecordSet team_set(const std::filesystem::path& file, const std::string& url, const std::string& ws) {
  auto room = velyn_ui::persist::TeamRoom::open(file, {url, ws, {}});
  if (!room) die(room.error().message);
  auto set = RecordSet::with_room(std::move(*room));
  if (!set) die(set.error().message);
  return std::move(*set);
}

RecordSet sqlite_set(const std::filesystem::path& file) {
  auto room = velyn_ui::persist::SqliteRoom::open(file);
  if (!room) die(room.error().message);
  auto set = RecordSet::with_room(std::move(*room));
  if (!set) die(set.error().message);
  return std::move(*set);
}

std::unique_ptr<ReviewPeer> peer_of(RecordSet set, const std::string& name, std::uint64_t seed) {
  auto peer = ReviewPeer::open(std::move(set), kRecord, name, seed);
  if (!peer) die(peer.error().message);
  return std::move(*peer);
}

template <class Done>
void wait_until(ReviewPeer& p, Done done, const char* what) {
  const auto limit = Clock::now() + kWaitLimit;
  while (!done()) {
    if (Clock::now() > limit) die(std::string("timed out waiting for ") + what);
    (void)p.poll();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Milliseconds from each dispatch in `a` until `b` holds it, sorted.
std::vector<double> propagate(ReviewPeer& a, ReviewPeer& b, int actions) {
  std::vector<double> times;
  for (int i = 0; i < actions; ++i) {
    const std::string id = "probe-" + std::to_string(i);
    const auto t = Clock::now();
    if (auto ok = a.add_marker(id); !ok) die(ok.error().message);
    const auto limit = t + kWaitLimit;
    for (;;) {
      auto changed = b.poll();
      if (changed && *changed && b.has_annotation(id)) break;
      if (Clock::now() > limit) die("a change never arrived");
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    times.push_back(ms_since(t));
    (void)a.poll();
  }
  std::sort(times.begin(), times.end());
  return times;
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * double(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int actions = argc > 1 ? std::atoi(argv[1]) : 1000;
  Server server;
  const auto work = server.dir() / "peers";
  std::filesystem::create_directories(work);

  // Propagation through the server.
  server.grant("bench_viewer", "propagate");
  auto a = peer_of(team_set(work / "a.sqlite3", server.url("bench_viewer"), "propagate"), "a", 1);
  auto b = peer_of(team_set(work / "b.sqlite3", server.url("bench_viewer"), "propagate"), "b", 2);
  wait_until(*b, [&] { return b->records().sync_state() == velyn_ui::persist::SyncState::Synced; }, "a connection");
  const auto team = propagate(*a, *b, actions);
  a.reset();
  b.reset();

  // The same through one SQLite room shared by two openers.
  auto sa = peer_of(sqlite_set(work / "shared.sqlite3"), "a", 1);
  auto sb = peer_of(sqlite_set(work / "shared.sqlite3"), "b", 2);
  const auto local = propagate(*sa, *sb, actions);
  sa.reset();
  sb.reset();

  std::printf("BENCH propagate_p50_ms %.2f ms\n", percentile(team, 0.5));
  std::printf("BENCH propagate_p99_ms %.2f ms\n", percentile(team, 0.99));
  std::printf("BENCH propagate_sqlite_room_p50_ms %.2f ms\n", percentile(local, 0.5));
  std::printf("RATIO propagate_vs_sqlite_room sqlite_room %.2f\n", percentile(team, 0.5) / percentile(local, 0.5));
  std::fflush(stdout);

  // Ten writers at once.
  {
    constexpr int kWriters = 10;
    constexpr int kActions = 500;
    server.grant("bench_viewer", "writers");
    std::vector<std::unique_ptr<ReviewPeer>> peers;
    for (int i = 0; i < kWriters; ++i) {
      peers.push_back(peer_of(team_set(work / ("w" + std::to_string(i) + ".sqlite3"), server.url("bench_viewer"),
                                       "writers"),
                              "w" + std::to_string(i), 100 + i));
    }
    for (auto& p : peers) {
      wait_until(*p, [&] { return p->records().sync_state() == velyn_ui::persist::SyncState::Synced; },
                 "a connection");
    }
    const auto t = Clock::now();
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    for (auto& p : peers) {
      threads.emplace_back([&, peer = p.get()] {
        for (int i = 0; i < kActions; ++i) {
          if (!peer->act()) failed = true;
          (void)peer->poll();
        }
        if (!peer->mark_done()) failed = true;
        const auto limit = Clock::now() + kWaitLimit;
        while (peer->peers_done() < std::size_t(kWriters) || peer->records().has_unsent_changes()) {
          if (Clock::now() > limit) {
            failed = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          (void)peer->poll();
        }
      });
    }
    for (auto& th : threads) th.join();
    const double seconds = ms_since(t) / 1000;
    if (failed) die("the ten writers did not converge");
    for (auto& p : peers) {
      if (p->digest() != peers.front()->digest()) die("the ten writers hold different reviews");
    }
    std::printf("BENCH sync_10_writers_s %.2f s\n", seconds);
    std::fflush(stdout);
  }

  // Catching up after 10,000 changes made elsewhere.
  {
    server.grant("bench_viewer", "catch-up");
    const auto file = work / "late.sqlite3";
    {
      auto late = peer_of(team_set(file, server.url("bench_viewer"), "catch-up"), "late", 7);
      wait_until(*late, [&] { return !late->records().has_unsent_changes() &&
                                     late->records().sync_state() == velyn_ui::persist::SyncState::Synced; },
                 "the first sync");
    }
    auto writer = peer_of(team_set(work / "busy.sqlite3", server.url("bench_viewer"), "catch-up"), "busy", 8);
    for (int i = 0; i < 10'000; ++i) {
      if (auto ok = writer->act(); !ok) die(ok.error().message);
    }
    wait_until(*writer, [&] { return !writer->records().has_unsent_changes(); }, "the writer's pushes");
    const auto expected = writer->document().change_count();
    const auto t = Clock::now();
    auto late = peer_of(team_set(file, server.url("bench_viewer"), "catch-up"), "late", 7);
    wait_until(*late, [&] { return late->document().change_count() >= expected; }, "the catch-up");
    std::printf("BENCH catch_up_10k_ms %.1f ms\n", ms_since(t));
  }
  return 0;
}
