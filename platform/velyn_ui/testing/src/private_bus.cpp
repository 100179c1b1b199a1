/*
 * Runs a private dbus-daemon for a test. The constructor makes a temporary directory, writes a
 * session-bus config there that listens in that directory and allows everything, forks the daemon,
 * and takes the first line it prints as the bus address. The destructor sends SIGTERM, reaps the
 * child and removes the directory. Any failure leaves the address empty.
 */
#include "velyn_ui/testing/private_bus.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace velyn_ui::testing {

PrivateBus::PrivateBus() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bus-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. On failure nothing is set, so running() stays false and
  // the destructor has nothing to clean up.
  if (!::mkdtemp(pattern.data())) return;
  dir_ = pattern;
  const auto config = dir_ / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir_.string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  int out[2];
  if (pipe(out) != 0) return;
  daemon_ = fork();
  if (daemon_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    const std::string arg = "--config-file=" + config.string();
    execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--print-address", "--nofork", static_cast<char*>(nullptr));
    // If exec fails, this exit closes the pipe's write end, the parent's read loop hits end of
    // file, and the address stays empty.
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  address_ = line;
}

PrivateBus::~PrivateBus() {
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace velyn_ui::testing
