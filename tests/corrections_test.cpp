/*
 * Tests the corrections store, an SQLite file that maps an exact raw filename stem to a TMDB id.
 * Saves go both through save_correction and through the command of the same name, and lookups open
 * a fresh connection each time. run_sql inspects and alters the file directly, as an outside tool
 * would. Other tests fix where the file lives under XDG_DATA_HOME or HOME, and check that an
 * unopenable file is left untouched while smart matching falls back to its regex source.
 */
#include "corrections.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <limits>

#include "smart_match.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

using test::call_command;
using test::ScopedEnv;
using test::TempDir;

// Runs one statement on the file directly, as an outside tool would.
std::string run_sql(const std::string& path, const std::string& sql) {
  // The file is opened read-write without SQLITE_OPEN_CREATE, so a missing file makes the
  // statement fail rather than creating an empty database.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::string out;
  char* error = nullptr;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* user, int n, char** values, char**) {
        auto* s = static_cast<std::string*>(user);
        // Joins each row's columns with "|" and writes SQL NULL as the text NULL, giving one line
        // per row.
        for (int i = 0; i < n; ++i) *s += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        *s += "\n";
        return 0;
      },
      &out, &error);
  if (error) {
    out += std::string("error: ") + error;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return out;
}

class CorrectionsTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv disable{"ZVN_DISABLE_OLLAMA", ""};
  // Members are initialised in declaration order, so dir exists before test_app uses it to build
  // app.
  AppHandle app = test::test_app(dir);
  std::string db_path = (dir.path() / "zorvane" / "corrections.db").string();

  // Opens the file anew on every call, so each lookup sees what is on disk at that moment.
  std::optional<std::uint64_t> lookup(std::string_view stem) {
    auto db = open_corrections_db(db_path);
    EXPECT_TRUE(db) << db.error();
    if (!db) return std::nullopt;
    return lookup_correction(*db, stem);
  }
  // Writes the same pair twice, once directly and once through the command, so the rule that the
  // latest save wins still holds.
  void save(const std::string& stem, std::uint64_t id) {
    EXPECT_EQ(app.corrections_file, db_path);
    auto saved = save_correction(db_path, stem, id);
    ASSERT_TRUE(saved) << saved.error();
    // Through the command the answer is null.
    auto out = test::call_command_value("save_correction", Json{{"rawStem", stem}, {"tmdbId", id}}, app);
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_TRUE(out.json().is_null());
  }
};

// Keys are compared exactly, so case and trailing spaces matter, and the empty stem is a valid
// key. The largest u64 is stored as the signed INTEGER -1 and reads back as the largest u64.
TEST_F(CorrectionsTest, SavesAreExactKeysAndTheLatestWins) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  save("Movie.2010", 603);
  save("Movie.2010", 604);
  save("movie.2010", 7);
  save("", 0);
  save("Big [2019] x", max);
  struct Case {
    const char* stem;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {{"Movie.2010", 604}, {"movie.2010", 7},   {"MOVIE.2010", std::nullopt},
                        {"Movie.2010 ", std::nullopt},          {"", 0},
                        {"Big [2019] x", max},                  {"Big.2019", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(lookup(c.stem), c.id);
  }
  EXPECT_EQ(run_sql(db_path, "SELECT raw_stem, tmdb_id FROM corrections ORDER BY raw_stem"),
            "|0\nBig [2019] x|-1\nMovie.2010|604\nmovie.2010|7\n");
  EXPECT_EQ(run_sql(db_path, "SELECT sql FROM sqlite_master WHERE type = 'table'"),
            "CREATE TABLE corrections (\n"
            "            raw_stem TEXT PRIMARY KEY,\n"
            "            tmdb_id  INTEGER NOT NULL\n"
            "        )\n");
}

// Each case overwrites the id column for key "a" and looks it up again. Text, real and blob values
// read as absent. Quoted '605' becomes an integer through the column affinity, and -2 reads back
// as 2^64-2.
TEST_F(CorrectionsTest, OnlyIntegerValuesCount) {
  save("a", 1);
  struct Case {
    const char* name;
    const char* value;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"text that is not a number", "'abc'", std::nullopt},
      {"real", "603.5", std::nullopt},
      {"blob", "x'0102'", std::nullopt},
      {"numeric text takes the column's integer affinity", "'605'", 605},
      {"negative integer reads as the same 64 bits", "-2", std::numeric_limits<std::uint64_t>::max() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty output means the update raised no error; an UPDATE returns no rows.
    EXPECT_EQ(run_sql(db_path, std::string("UPDATE corrections SET tmdb_id = ") + c.value), "");
    EXPECT_EQ(lookup("a"), c.id);
  }
}

// The stem contains quote and statement syntax, and it is stored as plain data. The lookup
// afterwards still finds the table and the row.
TEST_F(CorrectionsTest, StemsAreBoundNotSpliced) {
  const std::string stem = "x'); DROP TABLE corrections; --";
  save(stem, 9);
  EXPECT_EQ(lookup(stem), 9u);
  EXPECT_EQ(lookup("x"), std::nullopt);
}

// Once the file is gone a lookup yields "not found" rather than an error, and the next save
// creates the file again.
TEST_F(CorrectionsTest, DeletedFileStartsEmpty) {
  save("a", 1);
  std::filesystem::remove(db_path);
  EXPECT_EQ(lookup("a"), std::nullopt);
  save("a", 2);
  EXPECT_EQ(lookup("a"), 2u);
}

// An absolute XDG_DATA_HOME is used as the base, with a trailing slash not doubled. An unset,
// empty or relative value falls back to HOME/.local/share.
TEST(CorrectionsLocation, DataFolderRule) {
  TempDir dir;
  const std::string home = (dir.path() / "home").string();
  ScopedEnv home_env{"HOME", home};
  const std::string under_home = home + "/.local/share/zorvane/corrections.db";
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {"absolute XDG_DATA_HOME", dir.str() + "/xdg/deep", dir.str() + "/xdg/deep/zorvane/corrections.db"},
      {"trailing slash kept single", dir.str() + "/xdg2/", dir.str() + "/xdg2/zorvane/corrections.db"},
      {"unset", std::nullopt, under_home},
      {"empty is ignored", "", under_home},
      {"relative is ignored", "data/files", under_home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg{"XDG_DATA_HOME", c.xdg};
    const AppHandle app = make_app_handle();
    EXPECT_EQ(app.corrections_file, c.expected);
    auto out = call_command("save_correction", R"({"rawStem":"Heat.1995","tmdbId":949})", app);
    EXPECT_TRUE(out.ok) << out.text;
    EXPECT_TRUE(std::filesystem::is_regular_file(c.expected));
  }
  // The relative XDG value was never used, so no "data" folder appears.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
  // With no base folder the path is relative to the working directory, and a default AppHandle
  // uses that same path.
  EXPECT_EQ(corrections_db_path(std::nullopt), "./zorvane/corrections.db");
  EXPECT_EQ(AppHandle{}.corrections_file, corrections_db_path(std::nullopt));
}

// When "zorvane" is a file, the save fails with SQLite's open error plus the path. The smart match
// still succeeds from its regex, and the file keeps its contents.
TEST_F(CorrectionsTest, ProductFolderThatIsAFileCannotBeOpened) {
  dir.write("zorvane", "not a folder");
  auto out = call_command("save_correction", R"({"rawStem":"a","tmdbId":1})", app);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "unable to open database file: " + db_path);
  // The smart match goes on without corrections.
  auto match = call_command("smart_match_filename", R"({"stem":"a"})", app);
  ASSERT_TRUE(match.ok) << match.text;
  EXPECT_EQ(match.json()["source"], "regex");
  EXPECT_EQ(test::read_file(dir.path() / "zorvane"), "not a folder");
}

// 600 bytes that are not a database give SQLite's "file is not a database", and the file is left
// byte for byte.
TEST_F(CorrectionsTest, FileThatIsNotADatabaseIsLeftAlone) {
  const std::string junk(600, 'j');
  dir.write("zorvane/corrections.db", junk);
  auto out = call_command("save_correction", R"({"rawStem":"a","tmdbId":1})", app);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "file is not a database");
  EXPECT_EQ(test::read_file(db_path), junk);
  auto match = call_command("smart_match_filename", R"({"stem":"a"})", app);
  ASSERT_TRUE(match.ok) << match.text;
  EXPECT_EQ(match.json()["source"], "regex");
}

// Each bad id or missing rawStem fails while the arguments are read, before anything is opened, so
// the product folder is never created.
TEST_F(CorrectionsTest, BadIdsTouchNothing) {
  for (const char* args : {R"({"rawStem":"a","tmdbId":-1})", R"({"rawStem":"a","tmdbId":12.5})",
                           R"({"rawStem":"a","tmdbId":12.0})", R"({"rawStem":"a","tmdbId":"1"})",
                           R"({"tmdbId":1})"}) {
    SCOPED_TRACE(args);
    auto out = call_command("save_correction", args, app);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "zorvane"));
  }
}

}  // namespace
}  // namespace zvn
