/*
 * Implements the command-line client of a running viewer. parse splits the arguments into a verb,
 * positional words and options. run_remote answers "list" itself; for any other verb it checks a
 * table of endpoint methods and word counts, builds the call arguments, picks one running viewer
 * by bus name and prints the reply. Viewers are told apart by bus names made of a shared prefix
 * followed by the process id. Every failure goes through fail, which writes to standard error and
 * yields exit status 1.
 */
#include "app/remote_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <expected>
#include <optional>
#include <vector>

#include "app/automation_interface.h"
#include "velyn_ui/automation/client.h"

namespace pdf_app {

namespace ui_automation = velyn_ui::automation;

namespace {

// A parsed command line: the verb, its positional words and its options.
struct Command {
  // The first argument that is not an option; every later non-option argument goes to words.
  std::string verb;
  std::vector<std::string> words;
  // Options that take the argument after their flag as value; if a flag is repeated, the last
  // value wins.
  std::optional<std::string> text, path, form, pid;
  bool whole_word = false, case_sensitive = false;
};

// Options may come before or after the verb: ["search", "--case", "needle"] gives verb "search",
// words ["needle"] and case_sensitive true. A value flag as the last argument fails. A following
// flag-like argument is taken as the value, so "--text --case" sets text to "--case".
std::expected<Command, std::string> parse(std::span<const std::string> args) {
  Command c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The lambda advances i past the value it takes, so the loop never sees that value as an
    // argument of its own.
    const auto value = [&](std::optional<std::string>& into) -> std::expected<void, std::string> {
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", a));
      into = args[++i];
      return {};
    };
    // A default-constructed expected<void> holds success, so switches and plain words pass the
    // check below.
    std::expected<void, std::string> ok;
    if (a == "--text") {
      ok = value(c.text);
    } else if (a == "--path") {
      ok = value(c.path);
    } else if (a == "--form") {
      ok = value(c.form);
    } else if (a == "--pid") {
      ok = value(c.pid);
    } else if (a == "--whole-word") {
      c.whole_word = true;
    } else if (a == "--case") {
      c.case_sensitive = true;
    } else if (c.verb.empty()) {
      c.verb = a;
    } else {
      c.words.push_back(a);
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Reached with no arguments at all or with only options.
  if (c.verb.empty()) return std::unexpected("a verb is needed");
  return c;
}

// Strips the prefix and leaves the pid digits; callers only pass names that came from
// names_with_prefix.
std::string_view pid_of(std::string_view name) { return name.substr(automation::kBusNamePrefix.size()); }

// The bus name of the viewer to talk to: the one named by --pid, else the
// only one running.
std::expected<std::string, std::string> pick_viewer(const ui_automation::Client& client,
                                                    const std::optional<std::string>& pid) {
  // The names are fetched even when --pid is given, so a pid is accepted only if that viewer is on
  // the bus.
  auto names = client.names_with_prefix(automation::kBusNamePrefix);
  if (!names) return std::unexpected(names.error().message);
  if (pid) {
    unsigned long long n = 0;
    const auto* end = pid->data() + pid->size();
    // from_chars must consume the whole text, so "12x", " 12" and "-3" are all rejected.
    if (pid->empty() || std::from_chars(pid->data(), end, n).ptr != end) {
      return std::unexpected(fmt::format("--pid takes a process id, not \"{}\"", *pid));
    }
    // The name is rebuilt from the parsed number, so --pid 007 looks up the prefix followed by
    // "7".
    std::string name = fmt::format("{}{}", automation::kBusNamePrefix, n);
    if (std::ranges::find(*names, name) == names->end()) {
      return std::unexpected(fmt::format("no PDF viewer with pid {} is running on this session bus", n));
    }
    return name;
  }
  if (names->empty()) return std::unexpected("no PDF viewer is running on this session bus");
  // Several running viewers are refused rather than guessed among, e.g. "2 PDF viewers are running
  // (pids 101, 202); choose one with --pid".
  if (names->size() > 1) {
    std::string pids;
    for (const auto& n : *names) pids += fmt::format("{}{}", pids.empty() ? "" : ", ", pid_of(n));
    return std::unexpected(fmt::format("{} PDF viewers are running (pids {}); choose one with --pid", names->size(), pids));
  }
  return names->front();
}

int fail(std::string_view text) {
  std::fprintf(stderr, "pdf-viewer --remote: %.*s\n", int(text.size()), text.data());
  return 1;
}

// Quotes s as a JSON string by putting a backslash before each '"' and '\\'; all other characters
// are copied as they are.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string remote_usage() {
  return "pdf-viewer --remote VERB [--pid N]\n"
         "  state                              the viewer's state\n"
         "  tree                               its resource tree\n"
         "  resolve ADDRESS                    one resource\n"
         "  invoke ADDRESS ACTION [--text T] [--path P] [--form editable|flattened]\n"
         "  operation JSON                     run an operation, e.g. '{\"GoToPage\":{\"page\":3}}'\n"
         "  search QUERY [--whole-word] [--case]\n"
         "  a11y                               its accessibility tree\n"
         "  act ID KIND [VALUE]                a semantic action on a node, e.g. 'act pdf.next-page click'\n"
         "                                     or 'act pdf.search.input set-value needle'\n"
         "  list                               the running viewers\n";
}

int run_remote(std::span<const std::string> args) {
  const auto command = parse(args);
  if (!command) return fail(fmt::format("{}\n{}", command.error(), remote_usage()));
  auto client = ui_automation::Client::connect();
  if (!client) return fail(client.error().message);

  // "list" ignores --pid and any words and needs no viewer to be running. It prints e.g.
  // [{"pid":101,"bus_name":"<prefix>101"}] with the pid unquoted, or [] when none is running.
  if (command->verb == "list") {
    auto names = client->names_with_prefix(automation::kBusNamePrefix);
    if (!names) return fail(names.error().message);
    std::string out = "[";
    for (const auto& n : *names) {
      // out holds only "[" before the first entry, so the comma starts from the second entry on.
      out += fmt::format("{}{{\"pid\":{},\"bus_name\":{}}}", out.size() > 1 ? "," : "", pid_of(n), json_string(n));
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }

  struct Call {
    std::string_view method;
    std::size_t words;
    std::size_t optional_words = 0;  // further words that may follow
  };
  // Each verb maps to the endpoint method and the number of words it needs. Only act accepts one
  // further optional word.
  static constexpr std::pair<std::string_view, Call> kVerbs[] = {
      {"state", {"State", 0}},   {"tree", {"ResourceTree", 0}},      {"resolve", {"Resolve", 1}},
      {"invoke", {"Invoke", 2}}, {"operation", {"Operation", 1}}, {"search", {"Search", 1}},
      {"a11y", {"AccessibilityTree", 0}}, {"act", {"PerformSemanticAction", 2, 1}},
  };
  const auto* verb = std::ranges::find_if(kVerbs, [&](const auto& v) { return v.first == command->verb; });
  if (verb == std::end(kVerbs)) return fail(fmt::format("unknown verb \"{}\"\n{}", command->verb, remote_usage()));
  const Call& call = verb->second;
  // For example, act with one word fails with "act takes 2 to 3 argument(s)", and resolve with two
  // words fails with "resolve takes 1 argument(s)".
  if (command->words.size() < call.words || command->words.size() > call.words + call.optional_words) {
    const std::string count = call.optional_words
                                  ? fmt::format("{} to {}", call.words, call.words + call.optional_words)
                                  : fmt::format("{}", call.words);
    return fail(fmt::format("{} takes {} argument(s)\n{}", command->verb, count, remote_usage()));
  }
  std::vector<ui_automation::Value> call_args(command->words.begin(), command->words.end());
  // act always sends three strings, with an empty value when none was given, so the method sees a
  // fixed arity.
  if (command->verb == "act" && call_args.size() == 2) call_args.emplace_back(std::string());  // no value
  // invoke appends one map that holds only the options that were given, and search appends two
  // booleans. Every other verb ignores the options.
  if (command->verb == "invoke") {
    ui_automation::TextMap named;
    if (command->text) named["text"] = *command->text;
    if (command->path) named["path"] = *command->path;
    if (command->form) named["form"] = *command->form;
    call_args.emplace_back(std::move(named));
  } else if (command->verb == "search") {
    call_args.emplace_back(command->whole_word);
    call_args.emplace_back(command->case_sensitive);
  }

  // The viewer is picked only after the arguments are validated, so usage errors never depend on
  // which viewers are running.
  const auto viewer = pick_viewer(*client, command->pid);
  if (!viewer) return fail(viewer.error());
  const auto answer = client->call(*viewer, automation::kObjectPath, automation::kInterface, call.method,
                                   call_args, automation::kCallTimeout);
  if (!answer) {
    const auto& e = answer.error();
    // The D-Bus error name is added in parentheses when the reply carries one.
    return fail(e.error_name.empty() ? e.message : fmt::format("{} ({})", e.message, e.error_name));
  }
  // The reply is printed as it came, even when act then reports a failure.
  std::printf("%s\n", answer->c_str());
  // A semantic action the viewer did not carry out is a failure for a script
  // (no such node now, or the node does not take that kind).
  if (command->verb == "act" && *answer == "false") {
    return fail(fmt::format("the viewer did not carry out {} on {}", command->words[1], command->words[0]));
  }
  return 0;
}

}  // namespace pdf_app
