#pragma once
// `pdf-viewer --remote VERB …`: the command-line client of a running
// viewer's automation endpoint. It never starts a window (GTK is not
// initialised): it calls the endpoint, prints the JSON answer on standard
// output and exits 0, or prints the error text on standard error and exits 1.
#include <span>
#include <string>
#include <string_view>

namespace pdf_app {

inline constexpr std::string_view kRemoteFlag = "--remote";

// The usage text of the client's verbs.
std::string remote_usage();

// Runs the client with the arguments after "--remote"; returns the exit status.
int run_remote(std::span<const std::string> args);

}  // namespace pdf_app
