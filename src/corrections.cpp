/*
 * Stores and looks up manual title corrections in an SQLite file, one row per raw filename stem
 * holding a TMDB id. Each save opens the database, creating its folder and table if needed, then
 * runs one prepared statement and closes the database again. Statement and CorrectionsDb finalize
 * and close their SQLite handles on every return path.
 */
#include "corrections.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"

namespace zvn {
namespace {

constexpr std::string_view CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS corrections (\n"
    "            raw_stem TEXT PRIMARY KEY,\n"
    "            tmdb_id  INTEGER NOT NULL\n"
    "        );";

constexpr std::string_view SELECT_CORRECTION = "SELECT tmdb_id FROM corrections WHERE raw_stem = ?1";
constexpr std::string_view UPSERT_CORRECTION =
    "INSERT OR REPLACE INTO corrections (raw_stem, tmdb_id) VALUES (?1, ?2)";

// Waits up to five seconds for a lock held by another connection before a statement fails as busy.
constexpr int BUSY_TIMEOUT_MS = 5000;

class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt** out() { return &stmt_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string error_text(sqlite3* db) { return sqlite3_errmsg(db); }

// A null pointer would bind SQL NULL; an empty stem is a valid key.
int bind_stem(sqlite3_stmt* stmt, std::string_view stem) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the bind.
  return sqlite3_bind_text64(stmt, 1, stem.empty() ? "" : stem.data(), stem.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Prepares and steps every statement of `sql` in turn.
Status run_script(sqlite3* db, std::string_view sql) {
  const char* next = sql.data();
  const char* end = sql.data() + sql.size();
  while (next < end) {
    Statement stmt;
    const char* tail = nullptr;
    // Prepares only the first statement of the remaining text; tail is left pointing just past it.
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), stmt.out(), &tail) != SQLITE_OK) {
      return fail(error_text(db));
    }
    // Blank or comment-only text prepares to a null statement, which is skipped.
    if (stmt.get()) {
      int rc;
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) return fail(error_text(db));
    }
    // Stops when the tail does not move forward, so the loop cannot repeat the same text.
    if (!tail || tail <= next) break;
    next = tail;
  }
  return {};
}

bool open_flag_for_extended_codes() {
#ifdef SQLITE_OPEN_EXRESCODE
  // Libraries at or above this version number take the extended-codes flag at open; older ones
  // have extended codes switched on after opening.
  return sqlite3_libversion_number() >= 3037000;
#else
  return false;
#endif
}

}  // namespace

CorrectionsDb::~CorrectionsDb() { sqlite3_close(db_); }

CorrectionsDb& CorrectionsDb::operator=(CorrectionsDb&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

std::string corrections_db_path(const std::optional<std::string>& user_data_folder) {
  return join_path(join_path(user_data_folder.value_or("."), CORRECTIONS_PRODUCT_FOLDER), CORRECTIONS_FILE_NAME);
}

Result<CorrectionsDb> open_corrections_db(const std::string& path) {
  // A failure shows up as the open's own error.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

  const bool flag_codes = open_flag_for_extended_codes();
  // The connection is opened without its own mutex, so one CorrectionsDb must not be used by two
  // threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
  if (flag_codes) flags |= SQLITE_OPEN_EXRESCODE;
#endif
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is checked, so a handle that SQLite returns on a failed open is still
  // closed.
  CorrectionsDb db(raw);
  if (rc != SQLITE_OK) {
    std::string message = raw ? error_text(raw) : sqlite3_errstr(rc);
    // Extended codes keep the primary code in the low byte, so every can't-open variant gets the
    // path appended to its message.
    if ((rc & 0xff) == SQLITE_CANTOPEN) return fail(message + ": " + path);
    return fail(message);
  }
  if (!flag_codes) sqlite3_extended_result_codes(raw, 1);
  if (sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS) != SQLITE_OK) return fail(error_text(raw));
  if (auto st = run_script(raw, CREATE_TABLE); !st) return fail(st.error());
  return db;
}

std::optional<std::uint64_t> lookup_correction(const CorrectionsDb& db, std::string_view stem) {
  sqlite3* raw = db.handle();
  Statement stmt;
  // Any failure, from prepare to a non-integer column, returns none, so a failed lookup looks the
  // same as a stem without a correction.
  if (sqlite3_prepare_v2(raw, SELECT_CORRECTION.data(), static_cast<int>(SELECT_CORRECTION.size()), stmt.out(),
                         nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  if (bind_stem(stmt.get(), stem) != SQLITE_OK) {
    return std::nullopt;
  }
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER) return std::nullopt;
  // Ids stored from above the signed 64-bit range come back as the same unsigned value, since both
  // casts keep the bits.
  return static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 0));
}

Status store_correction(const CorrectionsDb& db, std::string_view stem, std::uint64_t tmdb_id) {
  sqlite3* raw = db.handle();
  Statement stmt;
  // INSERT OR REPLACE on the primary key: saving a stem again overwrites its id.
  if (sqlite3_prepare_v2(raw, UPSERT_CORRECTION.data(), static_cast<int>(UPSERT_CORRECTION.size()), stmt.out(),
                         nullptr) != SQLITE_OK) {
    return fail(error_text(raw));
  }
  if (bind_stem(stmt.get(), stem) != SQLITE_OK ||
      sqlite3_bind_int64(stmt.get(), 2, static_cast<sqlite3_int64>(tmdb_id)) != SQLITE_OK) {
    return fail(error_text(raw));
  }
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) return fail(error_text(raw));
  return {};
}

Status save_correction(const std::string& file, std::string_view raw_stem, std::uint64_t tmdb_id) {
  auto db = open_corrections_db(file);
  if (!db) return fail(db.error());
  return store_correction(*db, raw_stem, tmdb_id);
}

}  // namespace zvn
