/*
 * Implements the test helpers against the fixture's PostgreSQL server: from_fixture reads the
 * server directory from the fixture's info file and the port from a file in that directory, url
 * and connect build libpq URIs from those two values, and run drives the team room tool with the
 * same directory in its environment.
 */
#include "team_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace velyn_ui::testing {

TeamServer TeamServer::from_fixture() {
  TeamServer s;
  std::ifstream info(VELYN_TEST_TEAM_INFO);
  std::string dir;
  std::getline(info, dir);
  // EXPECT rather than ASSERT, so the test goes on with an empty directory and port 0, and its
  // later connections fail as well.
  EXPECT_FALSE(dir.empty()) << "the team server fixture did not run (" << VELYN_TEST_TEAM_INFO << ")";
  s.dir_ = dir;
  std::ifstream port(s.dir_ / "port");
  port >> s.port_;
  return s;
}

std::string TeamServer::url(const std::string& role) const {
  return "postgresql://" + role + "@127.0.0.1:" + std::to_string(port_) + "/velyn?passfile=" +
         (dir_ / "pgpass").string() + "&connect_timeout=5";
}

void TeamServer::run(const std::string& args) const {
  const std::string cmd =
      "VELYN_TEAMROOM_DIR='" + dir_.string() + "' VELYN_TEAMROOM_FSYNC=off '" VELYN_TEST_TEAMROOM "' " + args +
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void TeamServer::grant(const std::string& role, const std::string& workspace) const {
  run("grant " + role + " '" + workspace + "'");
}
void TeamServer::stop() const { run("stop"); }
void TeamServer::start() const { run("start"); }

PgConn TeamServer::connect(const std::string& role, const std::string& database) const {
  std::string u = url(role);
  // The URI holds "/velyn?" just before its query part; replacing those 7 characters swaps the
  // database, e.g. "/velyn?" becomes "/other?".
  if (database != "velyn") u.replace(u.find("/velyn?"), 7, "/" + database + "?");
  PgConn c(PQconnectdb(u.c_str()));
  EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
  return c;
}

std::string exec_sql(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(r);
  std::string state;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    // A failure without a SQLSTATE still yields a non-empty state, so callers never mistake it for
    // success.
    state = s ? s : "?????";
  }
  PQclear(r);
  return state;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return done();
}

}  // namespace velyn_ui::testing
