/*
 * Builds the random identifiers and the signing date that the viewer writes into its actions.
 * Page-entry ids are a fixed prefix followed by a fresh lower-case UUID.
 */
#include "actions/action_ids.h"

#include <uuid/uuid.h>

#include <cstdio>

namespace pdf_actions {

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 text characters plus the terminating NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

std::string new_duplicate_entry_id() { return std::string(kDuplicateEntryPrefix) + new_uuid(); }
std::string new_import_entry_id() { return std::string(kImportEntryPrefix) + new_uuid(); }

std::string signing_date(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto epoch = system_clock::time_point{};
  // An instant before the epoch is clamped to the epoch's day, so the year printed is never below
  // 1970. For example, one second before 1970 gives "1970-01-01".
  const auto days = now < epoch ? sys_days{} : floor<std::chrono::days>(now);
  const year_month_day ymd{days};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace pdf_actions
