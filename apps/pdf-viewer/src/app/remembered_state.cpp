/*
 * Finds, reads and rewrites the small JSON object that holds interface state between sessions.
 * read_remembered_state turns the file into a RememberedState and keeps the whole parsed object in
 * `stored`. write_remembered_state starts from that stored text, overlays the two known members
 * and writes the result through a per-process temporary file that is then renamed over the target.
 * Any read problem yields an empty state, while write problems come back as failures. Members the
 * code does not know pass through a read followed by a write unchanged.
 */
#include "app/remembered_state.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/launch.h"
#include "app/save_form.h"

namespace pdf_app {
namespace {

// Member names inside the JSON object; reading and writing both use these constants, so they
// always agree.
constexpr const char* kLastFolderMember = "last_folder";
constexpr const char* kSaveFormMember = "save_form";

// Parsing with exceptions off turns malformed text into a discarded value, which is not an object.
// That value, and any non-object JSON such as an array or a number, becomes an empty object, so
// callers only ever get an object.
nlohmann::json stored_object(const std::string& stored) {
  auto parsed = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

}  // namespace

// XDG_STATE_HOME is used only when it is absolute. Otherwise the base is $HOME/.local/state, or
// /.local/state when HOME is unset or empty. For example, XDG_STATE_HOME=state with HOME=/home/u
// gives /home/u/.local/state/<application id>/state.json.
std::filesystem::path remembered_state_path() {
  // XDG: a relative XDG_STATE_HOME is invalid and ignored.
  const char* xdg = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr && *home != '\0' ? home : "/") / ".local" / "state";
  }
  return base / std::string(kApplicationId) / "state.json";
}

RememberedState read_remembered_state(const std::filesystem::path& file) {
  std::error_code error;
  // Checking the size first means an oversized file is never loaded. A missing file also fails
  // here through the error code and reads as empty state.
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kRememberedStateLimit) return {};
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A stream that failed in any way other than reaching end of file is treated as unreadable.
  if (!in && !in.eof()) return {};
  const nlohmann::json object = stored_object(text.str());
  // Unparseable text and `{}` both end here, leaving `stored` empty.
  if (object.empty()) return {};
  RememberedState state;
  // Compact re-serialisation is what the write later starts from, which is how unknown members are
  // kept.
  state.stored = object.dump();
  const auto folder = object.find(kLastFolderMember);
  if (folder != object.end() && folder->is_string()) {
    std::filesystem::path path = folder->get<std::string>();
    // Relative paths are dropped, so last_folder is only ever absolute.
    if (path.is_absolute()) state.last_folder = std::move(path);
  }
  const auto form = object.find(kSaveFormMember);
  if (form != object.end() && form->is_string()) state.save_form = parse_save_form(form->get<std::string>());
  return state;
}

velyn::Result<void> write_remembered_state(const std::filesystem::path& file, const RememberedState& state) {
  // An empty or damaged `stored` string gives an empty object here, so a first write still works.
  nlohmann::json object = stored_object(state.stored);
  if (state.last_folder) {
    object[kLastFolderMember] = state.last_folder->string();
  } else {
    // An absent optional removes the member rather than writing null, and a later read then leaves
    // it unset.
    object.erase(kLastFolderMember);
  }
  if (state.save_form) {
    object[kSaveFormMember] = std::string(save_form_name(*state.save_form));
  } else {
    object.erase(kSaveFormMember);
  }
  // A path that is not UTF-8 cannot be written as JSON text: it is not remembered.
  const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::ignore) + "\n";
  std::error_code error;
  // Missing parent directories are created, and ones that already exist are not an error.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return velyn::fail(fmt::format("creating {}: {}", file.parent_path().string(), error.message()));
  // The process id in the name keeps two viewer processes from sharing one temporary, for example
  // state.json.4321.partial next to state.json.
  const std::filesystem::path temporary = file.string() + fmt::format(".{}.partial", ::getpid());
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the check makes buffered write errors show in the stream state.
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return velyn::fail(fmt::format("writing {}", temporary.string()));
    }
  }
  // The temporary sits in the target's directory, so on POSIX the rename replaces the old file in
  // one step and a reader sees the old or new text whole.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    // A cleanup error is ignored so that the rename error is the one reported.
    std::filesystem::remove(temporary, ignored);
    return velyn::fail(fmt::format("replacing {}: {}", file.string(), error.message()));
  }
  return {};
}

}  // namespace pdf_app
