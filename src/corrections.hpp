// The corrections database: file stems the user matched by hand, each with
// the TMDB id chosen for it. Opened per command, closed before it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

struct sqlite3;

namespace zvn {

inline constexpr std::string_view CORRECTIONS_PRODUCT_FOLDER = "zorvane";
inline constexpr std::string_view CORRECTIONS_FILE_NAME = "corrections.db";

// One open connection; closed when the object goes.
class CorrectionsDb {
 public:
  explicit CorrectionsDb(sqlite3* db) : db_(db) {}
  ~CorrectionsDb();
  CorrectionsDb(CorrectionsDb&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  CorrectionsDb& operator=(CorrectionsDb&& other) noexcept;
  CorrectionsDb(const CorrectionsDb&) = delete;
  CorrectionsDb& operator=(const CorrectionsDb&) = delete;

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_;
};

// <data folder>/zorvane/corrections.db, or ./zorvane/corrections.db without
// a user data folder.
std::string corrections_db_path(const std::optional<std::string>& user_data_folder);

// Creates the file's folder, opens (or creates) the file and makes sure the
// table exists. The error is the database's message text.
Result<CorrectionsDb> open_corrections_db(const std::string& file);

// The id stored for exactly this stem; none for no row, a value that is not
// an INTEGER, or any database error.
std::optional<std::uint64_t> lookup_correction(const CorrectionsDb& db, std::string_view stem);

// Inserts or replaces the row of this stem.
Status store_correction(const CorrectionsDb& db, std::string_view stem, std::uint64_t tmdb_id);

// Opens the database, stores the row and closes it again.
Status save_correction(const std::string& file, std::string_view raw_stem, std::uint64_t tmdb_id);

}  // namespace zvn
