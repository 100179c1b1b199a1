/*
 * Turns an application id and a workspace id into a room file path and opens the room there,
 * either as a plain SQLite room or as a team room kept in step with a server. room_path checks
 * both ids before data_home supplies the base directory. open_room picks the room kind from the
 * server URL and wraps it in a RecordSet. It then fills in the location's ids, which open leaves
 * empty.
 */
#include "velyn_ui/records/open_room.h"

#include <cstdlib>

#include "blobstore/blob_store.h"
#include "velyn/try.h"
#include "velyn_ui/records/sqlite_room.h"
#include "velyn_ui/records/team_room.h"

namespace velyn_ui::persist {
namespace {

// Refuses ids that could leave or change the directory: "a/b" or ".." would point outside rooms/.
bool safe_component(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

}  // namespace

std::filesystem::path data_home(std::string_view application_id) {
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to "/", giving "/.local/share".
    base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }
  return base / std::string(application_id);
}

velyn::Result<std::filesystem::path> room_path(std::string_view application_id, std::string_view workspace_id) {
  if (!safe_component(application_id)) {
    return velyn::fail("the application id \"" + std::string(application_id) + "\" cannot name a directory");
  }
  if (!safe_component(workspace_id)) {
    return velyn::fail("the workspace id \"" + std::string(workspace_id) + "\" cannot name a room file");
  }
  // Example: application "notes", workspace "w1" and XDG_DATA_HOME=/d give
  // /d/notes/rooms/w1.sqlite3.
  return data_home(application_id) / "rooms" / (std::string(workspace_id) + ".sqlite3");
}

velyn::Result<OpenedRoom> open(const std::filesystem::path& file) {
  auto room = VELYN_TRY(SqliteRoom::open(file));
  auto set = VELYN_TRY(record::RecordSet::with_room(std::move(room)));
  return OpenedRoom{std::move(set), RoomLocation{{}, {}, file}};
}

velyn::Result<OpenedRoom> open_room(std::string_view application_id, std::string_view workspace_id,
                                    std::optional<std::string> server_url) {
  const auto file = VELYN_TRY(room_path(application_id, workspace_id));
  velyn::Result<OpenedRoom> opened = std::unexpected(velyn::Error("no room"));
  // An empty URL counts as no server, so the plain SQLite room opens.
  if (server_url && !server_url->empty()) {
    auto room = VELYN_TRY(
        TeamRoom::open(file, TeamServer{*server_url, std::string(workspace_id), blobstore::default_root(application_id)}));
    auto set = VELYN_TRY(record::RecordSet::with_room(std::move(room)));
    opened = OpenedRoom{std::move(set), RoomLocation{{}, {}, file, true}};
  } else {
    opened = open(file);
  }
  // A failed plain open returns its error unchanged, before any ids are filled in.
  if (!opened) return opened;
  opened->companion.application_id = std::string(application_id);
  opened->companion.workspace_id = std::string(workspace_id);
  return opened;
}

}  // namespace velyn_ui::persist
