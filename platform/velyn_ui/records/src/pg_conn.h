#pragma once
// Thin owners of libpq handles for the team room's link thread, and parameter
// lists that keep their values alive. Worker (link) thread only.
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velyn/error.h"

namespace velyn_ui::persist::pg {

struct ConnClose {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnClose>;
using Result = std::unique_ptr<PGresult, ResultClear>;

// Parameters of one statement: text for text values, binary for bytea.
class Params {
 public:
  Params& text(std::string value) {
    values_.emplace_back(value.begin(), value.end());
    values_.back().push_back('\0');
    formats_.push_back(0);
    return *this;
  }
  // SQL NULL.
  Params& null_text() {
    values_.emplace_back();
    formats_.push_back(-1);
    return *this;
  }
  Params& binary(std::span<const std::uint8_t> value) {
    values_.emplace_back(value.begin(), value.end());
    formats_.push_back(1);
    return *this;
  }
  [[nodiscard]] int size() const { return static_cast<int>(values_.size()); }

  // Pointers into the stored values; valid until the next change of the list.
  struct View {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
  };
  [[nodiscard]] View view() const {
    View v;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const bool null = formats_[i] < 0;
      v.values.push_back(null ? nullptr : reinterpret_cast<const char*>(values_[i].data()));
      v.lengths.push_back(null ? 0 : static_cast<int>(values_[i].size()) - (formats_[i] == 0 ? 1 : 0));
      v.formats.push_back(null ? 0 : formats_[i]);
    }
    return v;
  }

 private:
  std::vector<std::vector<std::uint8_t>> values_;
  std::vector<int> formats_;
};

// The server's message for a failed result, one line.
inline std::string message_of(PGconn* conn, const PGresult* result) {
  std::string text = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  return text.empty() ? "the server connection failed" : text;
}

// SQLSTATE of a failed result ("" when there is none).
inline std::string_view sqlstate_of(const PGresult* result) {
  const char* s = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return s ? std::string_view(s) : std::string_view();
}

struct Failure {
  std::string message;
  std::string sqlstate;
};

// Runs one statement; rows come back binary when `binary_rows`.
inline std::expected<Result, Failure> exec(PGconn* conn, const char* sql, const Params& params = {},
                                           bool binary_rows = false) {
  const auto v = params.view();
  Result r(PQexecParams(conn, sql, params.size(), nullptr, v.values.data(), v.lengths.data(), v.formats.data(),
                        binary_rows ? 1 : 0));
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return std::unexpected(Failure{message_of(conn, r.get()), std::string(sqlstate_of(r.get()))});
  }
  return r;
}

// A binary int8 column.
inline std::int64_t int8_at(const PGresult* r, int row, int col) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, row, col));
  if (PQgetlength(r, row, col) != 8) return 0;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

inline std::span<const std::uint8_t> bytes_at(const PGresult* r, int row, int col) {
  return {reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, row, col)),
          static_cast<std::size_t>(PQgetlength(r, row, col))};
}

}  // namespace velyn_ui::persist::pg
