#pragma once
// The PostgreSQL server of the team room tests (started by a ctest fixture):
// connection URLs of its roles, direct libpq access for what a test must do
// behind the viewer's back, and stopping and starting it mid-test.
#include <libpq-fe.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velyn_ui::testing {

struct PgClose {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgClose>;

class TeamServer {
 public:
  // Reads the fixture's directory; fails the test when the fixture did not run.
  static TeamServer from_fixture();

  // The member role's URL (a libpq URI with the fixture's password file).
  [[nodiscard]] std::string url(const std::string& role) const;
  // Makes `role` a member of `workspace` (both created when missing).
  void grant(const std::string& role, const std::string& workspace) const;
  void stop() const;
  void start() const;
  [[nodiscard]] PgConn connect(const std::string& role, const std::string& database = "velyn") const;

 private:
  void run(const std::string& args) const;
  std::filesystem::path dir_;
  int port_ = 0;
};

// Runs `sql` (no parameters); returns the SQLSTATE of a failure, "" on success.
std::string exec_sql(PGconn* conn, const std::string& sql);

// Polls `done` every few milliseconds until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace velyn_ui::testing
