// Child of the crash-safety tests, saving the crash-trial review of SOURCE.pdf
// to DESTINATION. Everything it writes goes unbuffered to standard output.
//   save_crash_child SOURCE.pdf DESTINATION
//     writes "ready", then saves again and again until it is killed, writing
//     "saved" after each commit;
//   save_crash_child --hold SOURCE.pdf DESTINATION
//     prepares one save, writes its private directory's path on one line,
//     waits for a line on standard input and then commits it (exit 0 when the
//     commit succeeds).
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "save_crash_review.h"
#include "save_fixtures.h"
#include "source/source_jobs.h"

namespace {

void say(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(6);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pdf::source;
  const bool hold = argc == 4 && std::strcmp(argv[1], "--hold") == 0;
  if (argc != 3 && !hold) return 2;
  const std::filesystem::path source = argv[hold ? 2 : 1];
  const std::filesystem::path destination = argv[hold ? 3 : 2];
  auto state = testing::open_state(source, destination.parent_path() / "blobs");
  if (!state) return 3;
  const auto review = testing::crash_trial_review();
  const auto prepare = [&](std::uint64_t id) -> std::optional<CommitSave> {
    SaveRequest request{review, destination, id, testing::kDocument};
    SourceReply prepared = run_prepare_save(*state, testing::kClient, PrepareSave{request});
    if (!std::holds_alternative<SavePrepared>(prepared)) return std::nullopt;
    return CommitSave{request, std::get<SavePrepared>(prepared).private_file};
  };
  const auto commit = [&](const CommitSave& request) {
    return std::holds_alternative<SaveCommitted>(run_commit_save(*state, testing::kClient, request));
  };

  if (hold) {
    auto prepared = prepare(getpid());
    if (!prepared) return 4;
    say(prepared->private_file.parent_path().string());
    std::string go;
    std::getline(std::cin, go);
    return commit(*prepared) ? 0 : 5;
  }
  say("ready");
  for (std::uint64_t id = 1;; ++id) {
    auto prepared = prepare(id);
    if (!prepared) return 4;
    if (!commit(*prepared)) return 5;
    say("saved");
  }
}
