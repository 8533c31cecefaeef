/*
 * Tests for the rename_files command and the .nfo writer behind it. Most tests build an app over a
 * TempDir and call the command through call_command_value, as the front end would, then compare
 * the per-job results with the files left on disk. Settings are saved through the same dispatcher
 * first, because generate_nfo decides whether metadata leads to an .nfo. Further tests check how
 * the job list is read, that answer_text matches the tree form, and that the NFO XML text is
 * escaped, has its rating formatted, and is written in place.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/record_trees.hpp"
#include "answers.hpp"
#include "nfo.hpp"
#include "platform/paths.hpp"
#include "renamer.hpp"
#include "settings.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;
using test::call_command_value;
using test::read_file;
using test::TempDir;

// Folder of expected .nfo texts that build_nfo_xml output is compared with byte for byte.
const std::string FIXTURES = std::string(ZVN_FIXTURES_DIR) + "/nfo/";

// Metadata that exercises escaping: XML special characters, an already escaped entity, a quote and
// a newline, multi-byte UTF-8, a rating needing rounding, seven cast members and a URL containing
// '&'.
NfoMeta full_meta() {
  NfoMeta m;
  m.title = "Tom & Jerry's <Big> &amp; Day";
  m.year = "1992";
  m.plot = "A \"quoted\" line.\nAnd a second line \xE2\x80\x94 with \xC3\x9Cn\xC3\xAF" "code.";
  m.rating = 6.66;
  m.runtime = 170;
  m.genres = {"Action", "Crime & Drama"};
  m.director = "Michael Mann";
  m.cast = {"Al Pacino", "Robert De Niro", "Val Kilmer", "Jon Voight", "Tom Sizemore", "Ashley Judd", "Amy Brenneman"};
  m.tmdb_id = 949;
  m.poster_url = "https://image.example/t/p/w500/heat.jpg?a=1&b=2";
  return m;
}

// Every field left at its default except the year, so the empty.nfo fixture shows how blank fields
// are written.
NfoMeta empty_meta() {
  NfoMeta m;
  m.year = "UNKNOWN";
  return m;
}

// The app's settings with generate_nfo switched as asked, saved through the
// dispatcher like the settings dialog does.
void set_generate_nfo(const AppHandle& app, bool on) {
  // All other settings stay at their defaults; only generate_nfo is varied.
  AppSettings s;
  s.generate_nfo = on;
  auto out = call_command_value("save_settings", Json{{"settings", to_json(s)}}, app);
  ASSERT_TRUE(out.ok) << out.text;
}

// A job in object form; a null nfo_meta means the job carries no metadata.
Json job(const std::string& source, const std::string& target, const std::optional<NfoMeta>& meta = std::nullopt) {
  return Json{{"source_path", source}, {"target_name", target}, {"nfo_meta", meta ? to_json(*meta) : Json(nullptr)}};
}

test::CallOutcome call_rename(const AppHandle& app, const Json& jobs) {
  return call_command_value("rename_files", Json{{"jobs", jobs}}, app);
}

// On failure this records the error and returns an empty array, so the caller's size ASSERT stops
// the test instead of indexing out of range.
Json rename_ok(const AppHandle& app, const Json& jobs) {
  auto out = call_rename(app, jobs);
  EXPECT_TRUE(out.ok) << out.text;
  return out.ok ? out.json() : Json::array();
}

// Names in a folder, to see that nothing was added or left behind.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RenameFiles, JobsRunInOrderAndAMissingSourceFailsOnlyItsJob) {
  TempDir dir;
  auto app = test::test_app(dir);
  auto a = dir.write("films/a.mkv", "A"), c = dir.write("films/c.mkv", "C");
  // Never written, so the middle job finds no source.
  const std::string missing = (dir.path() / "films/b.mkv").string();
  auto results = rename_ok(app, Json::array({job(a.string(), "Alpha (2001).mkv"), job(missing, "Beta.mkv"),
                                             job(c.string(), "Gamma.mkv")}));
  ASSERT_EQ(results.size(), 3u);
  // Comparing dump() texts checks every field at once, including the nulls and false values.
  EXPECT_EQ(results[0].dump(), Json({{"source_path", a.string()},
                                     {"success", true},
                                     {"error", nullptr},
                                     {"new_path", (dir.path() / "films/Alpha (2001).mkv").string()},
                                     {"nfo_written", false}})
                                   .dump());
  EXPECT_EQ(results[1].dump(), Json({{"source_path", missing},
                                     {"success", false},
                                     {"error", "Source file not found"},
                                     {"new_path", nullptr},
                                     {"nfo_written", false}})
                                   .dump());
  EXPECT_EQ(results[2]["new_path"], (dir.path() / "films/Gamma.mkv").string());
  EXPECT_EQ(listing(dir.path() / "films"), (std::vector<std::string>{"Alpha (2001).mkv", "Gamma.mkv"}));
  EXPECT_EQ(read_file(dir.path() / "films/Alpha (2001).mkv"), "A");

  // An empty job list is accepted and answers with an empty array.
  EXPECT_EQ(rename_ok(app, Json::array()), Json::array());
}

TEST(RenameFiles, NewPathJoinRules) {
  TempDir dir;
  TempDir other;
  auto app = test::test_app(dir);
  auto a = dir.write("a.mkv", "A"), b = dir.write("b.mkv", "B");
  // A source written with a doubled separator is echoed byte for byte; the
  // parent drops the separators; an absolute target stands alone.
  const std::string odd_source = dir.str() + "//a.mkv";
  const std::string absolute = (other.path() / "moved.mkv").string();
  auto results = rename_ok(app, Json::array({job(odd_source, "A.mkv"), job(b.string(), absolute)}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["source_path"], odd_source);
  EXPECT_EQ(results[0]["new_path"], dir.str() + "/A.mkv");
  EXPECT_EQ(results[1]["new_path"], absolute);
  EXPECT_EQ(read_file(absolute), "B");

  // A bare file name stays bare, relative to the working folder.
  struct Cwd {
    fs::path old = fs::current_path();
    ~Cwd() { fs::current_path(old); }
  } cwd;
  fs::current_path(dir.path());
  results = rename_ok(app, Json::array({job("A.mkv", "Bare.mkv")}));
  EXPECT_EQ(results[0]["new_path"], "Bare.mkv");
  EXPECT_TRUE(fs::exists(dir.path() / "Bare.mkv"));
}

// System errors carry the system's message and number. A NUL in the target gets its own message,
// while a NUL in the source or a link to nothing counts as a missing source.
TEST(RenameFiles, SystemFailuresAndNulBytes) {
  TempDir dir;
  auto app = test::test_app(dir);
  auto a = dir.write("a.mkv", "A");
  // The link points at gone.mkv, which never exists.
  fs::create_symlink(dir.path() / "gone.mkv", dir.path() / "dangling.mkv");
  struct Case {
    const char* name;
    std::string source, target, error;
  };
  const Case cases[] = {
      {"target folder missing", a.string(), "no/such/x.mkv", "No such file or directory (os error 2)"},
      {"name too long", a.string(), std::string(300, 'x') + ".mkv", "File name too long (os error 36)"},
      {"NUL in the target", a.string(), std::string("x\0y.mkv", 7), "file name contained an unexpected NUL byte"},
      {"NUL in the source", a.string() + std::string("\0z", 2), "x.mkv", "Source file not found"},
      {"link to nothing", (dir.path() / "dangling.mkv").string(), "x.mkv", "Source file not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = rename_ok(app, Json::array({job(c.source, c.target)}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["source_path"], c.source);
    EXPECT_EQ(results[0]["success"], false);
    EXPECT_EQ(results[0]["error"], c.error);
    EXPECT_TRUE(results[0]["new_path"].is_null());
  }
  // No case created a file.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mkv", "dangling.mkv"}));
}

// A target whose stem is empty or only blanks is refused before any rename. A leading-dot stem
// such as "..mkv" is still a stem.
TEST(RenameFiles, ANameWithNothingBeforeItsExtensionIsRefused) {
  TempDir dir;
  auto app = test::test_app(dir);
  auto a = dir.write("a.mkv", "A");
  struct Case {
    const char* name;
    std::string target;
    bool refused;
  };
  const Case cases[] = {
      {"a dot and the extension", ".mkv", true},
      {"a blank before the extension", " .mkv", true},
      {"a tab before the extension", "\t.mkv", true},
      {"wide blanks before the extension", "\u3000 \u00A0.mkv", true},
      {"a dot alone", ".", false},  // no file name: the system refuses it
      {"in a sub-folder", "sub/.mkv", true},
      {"trailing separator", ".avi/", true},
      {"a hidden stem is a stem", "..mkv", false},
      {"a stem before the extension", "x.mkv", false},
      {"no extension at all", "x", false},
  };
  fs::create_directory(dir.path() / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = rename_ok(app, Json::array({job(a.string(), c.target)}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["source_path"], a.string());
    if (c.refused) {
      EXPECT_EQ(results[0]["success"], false);
      EXPECT_EQ(results[0]["error"], "Target name has nothing before its extension: " + c.target);
      EXPECT_TRUE(results[0]["new_path"].is_null());
      EXPECT_EQ(results[0]["nfo_written"], false);
      EXPECT_TRUE(fs::exists(a));
    } else if (results[0]["success"] == true) {
      // Back to the old name for the next case.
      ASSERT_TRUE(rename_ok(app, Json::array({job(results[0]["new_path"], "a.mkv")}))[0]["success"]);
    }
  }
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mkv", "sub"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
}

TEST(RenameFiles, NeverReplacesAnExistingFile) {
  TempDir dir;
  auto app = test::test_app(dir);
  auto a = dir.write("a.mkv", "A"), b = dir.write("b.mkv", "B"), c = dir.write("c.mkv", "C");
  fs::create_directory(dir.path() / "Folder");
  // A link to b.mkv renamed onto b.mkv would replace the real file by the link.
  fs::create_symlink(b, dir.path() / "link.mkv");
  // The jobs are: a onto b, the link onto b, c onto a folder, and c to a free name. The first
  // three must fail, and the fourth must still run.
  auto results = rename_ok(app, Json::array({job(a.string(), "b.mkv"), job((dir.path() / "link.mkv").string(), "b.mkv"),
                                             job(c.string(), "Folder"), job(c.string(), "d.mkv")}));
  ASSERT_EQ(results.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i]["success"], false);
    EXPECT_TRUE(results[i]["new_path"].is_null());
  }
  EXPECT_EQ(results[0]["error"], "Target already exists: " + b.string());
  EXPECT_EQ(results[2]["error"], "Target already exists: " + (dir.path() / "Folder").string());
  EXPECT_EQ(results[3]["success"], true);  // later jobs run as usual
  EXPECT_EQ(read_file(a), "A");
  EXPECT_EQ(read_file(b), "B");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.mkv"));
  EXPECT_FALSE(fs::is_symlink(b));
  EXPECT_EQ(read_file(dir.path() / "d.mkv"), "C");

  // Another hard link of the file is an existing target: the system would
  // report the rename done and change nothing.
  auto e = dir.write("e.mkv", "E");
  auto f = dir.path() / "f.mkv";
  fs::create_hard_link(e, f);
  fs::create_directory(dir.path() / "linked");
  // e.mkv, f.mkv and linked/g.mkv are now three names of one file.
  fs::create_hard_link(e, dir.path() / "linked" / "g.mkv");
  // The first two targets are other names of the same file and are refused. "./e.mkv" and "e.mkv"
  // are its own name and succeed. h.mkv is a real move.
  results = rename_ok(app, Json::array({job(e.string(), "f.mkv"), job(e.string(), "linked/g.mkv"),
                                        job(e.string(), "./e.mkv"), job(e.string(), "e.mkv"),
                                        job(e.string(), "h.mkv")}));
  ASSERT_EQ(results.size(), 5u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i]["success"], false);
    EXPECT_TRUE(results[i]["new_path"].is_null());
  }
  EXPECT_EQ(results[0]["error"], "Target already exists: " + f.string());
  EXPECT_EQ(results[1]["error"], "Target already exists: " + (dir.path() / "linked/g.mkv").string());
  // Its own name, however spelt, is no other file.
  EXPECT_EQ(results[2]["success"], true);
  EXPECT_EQ(results[3]["success"], true);
  EXPECT_EQ(results[3]["new_path"], e.string());
  // The file keeps its three names until a real rename moves one of them.
  EXPECT_EQ(results[4]["success"], true);
  EXPECT_FALSE(fs::exists(e));
  EXPECT_EQ(read_file(f), "E");
  EXPECT_EQ(read_file(dir.path() / "h.mkv"), "E");
  // Three names remain: f.mkv, linked/g.mkv and h.mkv, since e.mkv was moved to h.mkv.
  EXPECT_EQ(fs::hard_link_count(f), 3u);
}

// An .nfo is written only when the setting is on and the job has metadata.
TEST(RenameFiles, NfoFollowsTheSettingAndTheMetadata) {
  struct Case {
    const char* name;
    bool generate_nfo;
    bool with_meta;
    bool written;
  };
  const Case cases[] = {
      {"on with metadata", true, true, true},
      {"on without metadata", true, false, false},
      {"off with metadata", false, true, false},
      {"off without metadata", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto app = test::test_app(dir);
    set_generate_nfo(app, c.generate_nfo);
    auto a = dir.write("films/a.mkv", "A");
    // nullopt becomes a null nfo_meta in the job.
    auto meta = c.with_meta ? std::optional<NfoMeta>(full_meta()) : std::nullopt;
    auto results = rename_ok(app, Json::array({job(a.string(), "Heat (1995).mkv", meta)}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["success"], true);
    EXPECT_EQ(results[0]["nfo_written"], c.written);
    const auto nfo = dir.path() / "films/Heat (1995).nfo";
    EXPECT_EQ(fs::exists(nfo), c.written);
    if (c.written) {
      EXPECT_EQ(read_file(nfo), build_nfo_xml(full_meta()));
    }
  }
}

TEST(RenameFiles, SameNameChangesNothingAndStillWritesTheNfo) {
  TempDir dir;
  auto app = test::test_app(dir);
  set_generate_nfo(app, true);
  auto a = dir.write("films/Heat.mkv", "A");
  // The "." component names the same file, so the job is a same-name rename and must not be
  // refused as an existing target.
  const std::string odd = dir.str() + "/films/./Heat.mkv";  // the same file written another way
  // The first job carries empty_meta, which is still metadata, so it writes the .nfo. The second
  // job has none.
  auto results = rename_ok(app, Json::array({job(a.string(), "Heat.mkv", empty_meta()), job(odd, "Heat.mkv")}));
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    EXPECT_EQ(r["success"], true) << r.dump();
    EXPECT_TRUE(r["error"].is_null());
  }
  EXPECT_EQ(results[0]["new_path"], a.string());
  EXPECT_EQ(results[0]["nfo_written"], true);
  EXPECT_EQ(read_file(a), "A");
  EXPECT_EQ(listing(dir.path() / "films"), (std::vector<std::string>{"Heat.mkv", "Heat.nfo"}));
}

TEST(RenameFiles, NfoWriteFailureKeepsTheRename) {
  TempDir dir;
  auto app = test::test_app(dir);
  set_generate_nfo(app, true);
  auto a = dir.write("films/a.mkv", "A");
  // A folder at the .nfo name makes the .nfo write fail.
  fs::create_directory(dir.path() / "films/Heat.nfo");  // cannot be replaced by a file
  auto results = rename_ok(app, Json::array({job(a.string(), "Heat.mkv", full_meta())}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["success"], true);
  EXPECT_TRUE(results[0]["error"].is_null());
  EXPECT_EQ(results[0]["nfo_written"], false);
  // Neither a temporary file nor anything else is left behind after the failed write.
  EXPECT_EQ(listing(dir.path() / "films"), (std::vector<std::string>{"Heat.mkv", "Heat.nfo"}));  // no temp left
}

// The video's own new name is where its .nfo would go, so the .nfo must not be written over it.
TEST(RenameFiles, AVideoNamedLikeItsNfoIsNotOverwritten) {
  TempDir dir;
  auto app = test::test_app(dir);
  set_generate_nfo(app, true);
  auto a = dir.write("films/a.mkv", "VIDEO");
  auto results = rename_ok(app, Json::array({job(a.string(), "Heat.nfo", full_meta())}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["success"], true);
  EXPECT_EQ(results[0]["nfo_written"], false);
  EXPECT_EQ(read_file(dir.path() / "films/Heat.nfo"), "VIDEO");
}

// A video that an earlier job of the same call renamed to "X.nfo" is never
// replaced by the .nfo of a later job's "X.mkv"; an .nfo left by an earlier
// job, or there before the call, is still replaced.
TEST(RenameFiles, AnNfoNeverReplacesAVideoRenamedInTheSameCall) {
  TempDir dir;
  auto app = test::test_app(dir);
  set_generate_nfo(app, true);
  auto a = dir.write("films/a.mkv", "VIDEO A");
  auto b = dir.write("films/b.mkv", "VIDEO B");
  auto c = dir.write("films/c.avi", "VIDEO C");
  auto d = dir.write("films/d.mkv", "VIDEO D");
  dir.write("films/Y.nfo", "old nfo");
  // Job 1 renames a video to X.nfo, so job 2's .nfo must not replace it. Y.nfo existed before the
  // call: job 3 replaces it, then job 4 replaces job 3's output.
  auto results = rename_ok(app, Json::array({job(a.string(), "X.nfo"), job(b.string(), "X.mkv", full_meta()),
                                             job(c.string(), "Y.avi", empty_meta()),
                                             job(d.string(), "Y.mkv", full_meta())}));
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(results[1]["nfo_written"], false);
  EXPECT_EQ(read_file(dir.path() / "films/X.nfo"), "VIDEO A");
  EXPECT_EQ(results[2]["nfo_written"], true);
  EXPECT_EQ(results[3]["nfo_written"], true);
  // The last writer wins: job 4's full metadata.
  EXPECT_EQ(read_file(dir.path() / "films/Y.nfo"), build_nfo_xml(full_meta()));
  EXPECT_EQ(listing(dir.path() / "films"),
            (std::vector<std::string>{"X.mkv", "X.nfo", "Y.avi", "Y.mkv", "Y.nfo"}));
}

// Only a regular file is replaced: a link, a FIFO or a folder at the .nfo
// name is left as it is and the .nfo is not written.
TEST(RenameFiles, AnNfoReplacesOnlyARegularFile) {
  // Each case places a different non-regular entry at the .nfo name.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  } cases[] = {
      {"link to a file", [](const fs::path& p) { fs::create_symlink("elsewhere.txt", p); }, fs::file_type::symlink},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("gone", p); }, fs::file_type::symlink},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto app = test::test_app(dir);
    set_generate_nfo(app, true);
    auto a = dir.write("films/a.mkv", "A");
    auto other = dir.write("films/elsewhere.txt", "not an nfo");
    const fs::path nfo = dir.path() / "films/Heat.nfo";
    c.make(nfo);
    auto results = rename_ok(app, Json::array({job(a.string(), "Heat.mkv", full_meta())}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["success"], true);
    EXPECT_EQ(results[0]["nfo_written"], false);
    // symlink_status does not follow links, so this checks that the entry itself is unchanged.
    EXPECT_EQ(fs::symlink_status(nfo).type(), c.type);
    // The link's target is not written through either.
    EXPECT_EQ(read_file(other), "not an nfo");
    EXPECT_EQ(listing(dir.path() / "films"), (std::vector<std::string>{"Heat.mkv", "Heat.nfo", "elsewhere.txt"}));
  }
}

// A malformed job anywhere rejects the whole call with one error and runs no job. Objects and
// positional arrays are both accepted, for jobs and for metadata.
TEST(RenameFiles, JobListReading) {
  TempDir dir;
  auto app = test::test_app(dir);
  auto a = dir.write("a.mkv", "A");
  // One job whose metadata has `key` set to `value` (or removed, for null).
  auto with_meta = [&](const char* key, const Json& value) {
    Json meta = to_json(full_meta());
    if (value.is_null()) {
      meta.erase(key);
    } else {
      meta[key] = value;
    }
    return Json::array({Json{{"source_path", a.string()}, {"target_name", "b.mkv"}, {"nfo_meta", meta}}});
  };
  // Every reading error starts with this prefix.
  const std::string frame = "invalid args `jobs` for command `rename_files`: ";
  struct Case {
    const char* name;
    Json jobs;
    std::string error;
  };
  const Case cases[] = {
      {"array job of two", Json::array({Json::array({a.string(), "b.mkv"})}),
       "invalid length 2, expected struct RenameJob with 3 elements"},
      {"not a list", Json::object(), "invalid type: map, expected a sequence"},
      {"job of a wrong kind", Json::array({"a.mkv"}), "invalid type: string \"a.mkv\", expected struct RenameJob"},
      {"second job broken", Json::array({job(a.string(), "b.mkv"), Json{{"source_path", a.string()}}}),
       "missing field `target_name`"},
      {"metadata array of nine",
       Json::array({Json::array(
           {a.string(), "b.mkv", Json::array({"T", "1995", "", 7, 90, Json::array(), "", Json::array(), 1})})}),
       "invalid length 9, expected struct NfoMeta with 10 elements"},
      {"metadata field missing", with_meta("director", nullptr), "missing field `director`"},
      {"negative runtime", with_meta("runtime", -1), "invalid value: integer `-1`, expected u32"},
      {"fractional tmdb_id", with_meta("tmdb_id", 1.5), "invalid type: floating point `1.5`, expected u64"},
      {"genres not strings", with_meta("genres", Json::array({1})), "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = call_rename(app, c.jobs);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, frame + c.error);
  }
  // The second job's error also stopped the valid first job, so a.mkv is untouched.
  EXPECT_TRUE(fs::exists(a));  // nothing ran

  // Array form of three; an object with a key that is no field; metadata as
  // an array of ten with an integer rating and no poster.
  const Json meta_array = Json::array({"T", "1995", "", 7, 90, Json::array(), "", Json::array(), 1, nullptr});
  // The three jobs chain a→b→c→d. The middle job's key "selected" is not a field and is ignored.
  auto results = rename_ok(app, Json::array({Json::array({a.string(), "b.mkv", nullptr}),
                                             Json{{"source_path", (dir.path() / "b.mkv").string()},
                                                  {"target_name", "c.mkv"},
                                                  {"selected", true}},
                                             Json::array({(dir.path() / "c.mkv").string(), "d.mkv", meta_array})}));
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_TRUE(fs::exists(dir.path() / "d.mkv"));
}

// The tree the answer was built as.
Json result_tree(const RenameResult& r) {
  Json j = Json::object();
  j["source_path"] = r.source_path;
  j["success"] = r.success;
  j["error"] = optional_json(r.error);
  j["new_path"] = optional_json(r.new_path);
  j["nfo_written"] = r.nfo_written;
  return j;
}

TEST(RenameFiles, AnswerTextEqualsItsTreeForm) {
  // Cases: no results, one success, and a mix with escaping-heavy text and an empty source path.
  const std::vector<std::vector<RenameResult>> cases = {
      {},
      {{"/m/Heat.1995.mkv", true, std::nullopt, "/m/Heat (1995).mkv", true}},
      {{"/m/a \"q\".mkv", false, "Target already exists: /m/\xc3\xa9\t.mkv", std::nullopt, false},
       {"", false, std::string(SOURCE_NOT_FOUND), std::nullopt, false},
       {"/m/b.mkv", true, std::nullopt, "/m/b.mkv", false}},
  };
  for (const auto& results : cases) {
    auto text = answer_text(results);
    ASSERT_TRUE(text) << text.error();
    Json tree = Json::array();
    for (const auto& r : results) tree.push_back(result_tree(r));
    EXPECT_EQ(*text, write_compact(tree));
  }
  // Literal text that fixes key order, compact spacing and null for an absent new_path.
  EXPECT_EQ(*answer_text(std::vector<RenameResult>{{"/a", false, "x", std::nullopt, false}}),
            R"([{"source_path":"/a","success":false,"error":"x","new_path":null,"nfo_written":false}])");
}

TEST(Nfo, TextMatchesTheFixtures) {
  EXPECT_EQ(build_nfo_xml(full_meta()), read_file(FIXTURES + "full.nfo"));
  EXPECT_EQ(build_nfo_xml(empty_meta()), read_file(FIXTURES + "empty.nfo"));
}

// '&' is escaped even inside an existing entity. Bytes not allowed in XML 1.0 are dropped while
// tab, newline, carriage return and DEL stay, and malformed UTF-8 is dropped with its allowed
// neighbours kept.
TEST(Nfo, EscapeXml) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp;", "&amp;amp;"},
      {"<a href=\"x\">'y'</a>", "&lt;a href=&quot;x&quot;&gt;&apos;y&apos;&lt;/a&gt;"},
      {"Am\xC3\xA9lie\n\t", "Am\xC3\xA9lie\n\t"},
      {"", ""},
      // Characters XML 1.0 does not allow are left out; their neighbours stay.
      {"a\x01" "b\x0B" "c\x1F" "d\x7F", "abcd\x7F"},
      {"\r\x0C<\x08>", "\r&lt;&gt;"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD"},
      {"\xED\x9F\xBF\xEE\x80\x80\xF0\x9F\x8E\xAC\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF0\x9F\x8E\xAC\xF4\x8F\xBF\xBF"},
      {"bad\xFF\xED\xA0\x80&", "bad&amp;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_xml(c.in), c.out);
  }
}

// The C library's "%.1f" in the C locale, for comparison.
std::string c_library_rating(double v) {
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t old = uselocale(c);
  // 400 bytes holds the longest %.1f output of any finite double, whose integer part has about 309
  // digits.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  uselocale(old);
  freelocale(c);
  return buf;
}

TEST(Nfo, RatingHasOneDigitRoundedLikeTheCLibrary) {
  struct Case {
    double value;
    const char* text;
  };
  // Worked numbers: 0.25 and 0.75 are exact binary ties and round to even (0.2 and 0.8). 0.35 and
  // 9.95 are stored slightly below the tie and round down, while 2.45 is stored slightly above and
  // rounds up. -0.04 keeps its sign as "-0.0".
  const Case cases[] = {{7, "7.0"},    {0, "0.0"},    {6.66, "6.7"},  {0.25, "0.2"},  {0.75, "0.8"},
                        {0.35, "0.3"}, {2.45, "2.5"}, {9.95, "9.9"},  {9.96, "10.0"}, {-0.04, "-0.0"},
                        {1e20, "100000000000000000000.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_rating(c.value), c.text);
  }
  // Exact ties and arbitrary values agree with printf.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> any(0, 10);
  for (int i = 0; i < 4000; ++i) {
    // i/20.0 steps by 0.05, so the first 2000 values sit on or near ties at one decimal, up to
    // 99.95.
    double v = i < 2000 ? i / 20.0 : any(rng);
    ASSERT_EQ(format_rating(v), c_library_rating(v)) << v;
  }
}

TEST(Nfo, RatingIgnoresTheLocale) {
  // A locale whose decimal point is a comma, built for this test only.
  TempDir dir;
  // A locale source for LC_NUMERIC only, whose decimal point is a comma.
  dir.write("comma.src", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
  std::string build = "localedef -c -i '" + dir.str() + "/comma.src' -f ANSI_X3.4-1968 '" + dir.str() +
                      "/comma' >/dev/null 2>&1";
  // localedef returns non-zero because of the missing categories, so success is judged by
  // newlocale below instead.
  int built = std::system(build.c_str());  // non-zero: it warns about the categories it lacks
  (void)built;
  // LOCPATH lets newlocale find "comma" in the temporary folder.
  test::ScopedEnv locpath("LOCPATH", dir.str());
  locale_t comma = newlocale(LC_NUMERIC_MASK, "comma", static_cast<locale_t>(0));
  if (!comma) GTEST_SKIP() << "no comma locale could be built";
  locale_t old = uselocale(comma);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 6.66);
  // Both are computed while the comma locale is in force on this thread.
  const std::string rating = format_rating(6.66), text = build_nfo_xml(full_meta());
  uselocale(old);
  freelocale(comma);
  // Proves the locale really changed printf, so the rating checks mean something.
  ASSERT_STREQ(printed, "6,7");  // the locale is in force
  EXPECT_EQ(rating, "6.7");
  EXPECT_NE(text.find("<rating>6.7</rating>"), std::string::npos);
}

TEST(Nfo, FilePlaceAndReplacement) {
  TempDir dir;
  auto video = dir.write("Heat.mkv", "V");
  // The old file is longer than the new text, so any leftover tail would show. Its 0640 mode must
  // survive the replacement.
  auto old = dir.write("Heat.nfo", std::string(5000, 'o'));
  chmod(old.c_str(), 0640);
  ASSERT_TRUE(write_nfo_file(video.string(), empty_meta()));
  EXPECT_EQ(read_file(old), read_file(FIXTURES + "empty.nfo"));
  struct stat st {};
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"Heat.mkv", "Heat.nfo"}));
  // A video in a missing folder fails instead of creating the folder.
  EXPECT_FALSE(write_nfo_file((dir.path() / "missing/Heat.mkv").string(), empty_meta()));
}

TEST(Nfo, WrittenFilesAreWellFormedXml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
  TempDir dir;
  for (const auto& [name, meta] : {std::pair{"Full.mkv", full_meta()}, std::pair{"Empty.mkv", empty_meta()}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_nfo_file((dir.path() / name).string(), meta));
    auto nfo = nfo_path_for_video((dir.path() / name).string());
    // The path is single-quoted for the shell; TempDir names contain no quote.
    std::string command = "xmllint --noout '" + *nfo + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

TEST(Nfo, HostileFieldsStillGiveWellFormedXml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(NfoMeta&, const std::string&)> set;
  };
  const Case cases[] = {
      {"title", [](NfoMeta& m, const std::string& v) { m.title = v; }},
      {"year", [](NfoMeta& m, const std::string& v) { m.year = v; }},
      {"plot", [](NfoMeta& m, const std::string& v) { m.plot = v; }},
      {"genre", [](NfoMeta& m, const std::string& v) { m.genres.push_back(v); }},
      {"director", [](NfoMeta& m, const std::string& v) { m.director = v; }},
      {"cast", [](NfoMeta& m, const std::string& v) { m.cast.insert(m.cast.begin(), v); }},
      {"poster", [](NfoMeta& m, const std::string& v) { m.poster_url = v; }},
  };
  // Control bytes, an embedded NUL, an escape sequence, bytes XML forbids, and "]]>" with markup
  // characters.
  const std::string hostile[] = {"A\x01" "B", "A\x0B" "B", std::string("A\0B", 3), "A\x1B[31mB",
                                 "A\xEF\xBF\xBE" "B", "A\xEF\xBF\xBF" "B", "A]]>\x02<B&"};
  int n = 0;
  for (const auto& c : cases) {
    for (const auto& value : hostile) {
      SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(value));
      NfoMeta meta = full_meta();
      c.set(meta, value);
      // A distinct video name per case, so each .nfo is checked on its own.
      const std::string video = (dir.path() / ("Film " + std::to_string(n++) + ".mkv")).string();
      ASSERT_TRUE(write_nfo_file(video, meta));
      const std::string command = "xmllint --noout '" + *nfo_path_for_video(video) + "' 2>/dev/null";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
  }
}

}  // namespace
}  // namespace zvn
