/*
 * Tests the learned-data file and the commands built on it. parse_learned_data accepts an object
 * with the known keys, or an array of up to five lists in fixed order, and load_learned_data turns
 * anything unusable into an empty record. A save writes learned_data_text atomically, keeps the
 * mode and any link, backs up an unreadable file once and never replaces a folder or FIFO.
 * Commands run through test::call_command with an AppHandle whose file lies in a temporary home.
 * run_command_cases checks each answer as JSON, then checks the file against learned_data_text, or
 * that it is unchanged or absent.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "learning_engine.hpp"
#include "platform/paths.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;

LearnedData record(std::string_view json) {
  // A parse failure is reported as a test failure, and an empty record is returned so the
  // comparison still runs.
  auto d = parse_learned_data(json);
  EXPECT_TRUE(d.has_value()) << json << ": " << (d ? "" : d.error());
  return d ? *d : LearnedData{};
}

// Answers compared as plain JSON: key order of maps does not matter.
nlohmann::json plain(std::string_view text) { return nlohmann::json::parse(text); }

// A handle whose learned-data file lies in `home`.
AppHandle learning_app(const test::TempDir& home) {
  AppHandle app;
  // Only the learned-data path is set; the handle's other fields keep their defaults.
  app.learned_data_file = (home.path() / ".zorvane_learned.json").string();
  return app;
}

class LearnedFile : public ::testing::Test {
 protected:
  fs::path file() const { return home_.path() / ".zorvane_learned.json"; }
  LearnedData load() const { return load_learned_data(file()); }
  void save(const LearnedData& d) const { save_learned_data(file(), d); }
  void write(const std::string& text) const { home_.write(".zorvane_learned.json", text); }
  std::string text() const { return test::read_file(file()); }
  test::CallOutcome call(const std::string& name, const std::string& args) const {
    return test::call_command(name, args, app_);
  }

  test::TempDir home_;
  AppHandle app_ = learning_app(home_);
};

TEST_F(LearnedFile, PathFollowsTheHomeFolder) {
  test::ScopedEnv env("HOME", home_.str());
  // With HOME set, the file lies under it.
  EXPECT_EQ(make_app_handle().learned_data_file, home_.str() + "/.zorvane_learned.json");
  EXPECT_EQ(make_app_handle().home, home_.str());
  test::ScopedEnv empty("HOME", "");
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // An empty HOME falls back to the password database's home folder for the user.
  EXPECT_EQ(make_app_handle().learned_data_file, join_path(pw->pw_dir, ".zorvane_learned.json"));
  // With no home at all, the path is relative to the working directory.
  EXPECT_EQ(learned_data_path(std::nullopt), "./.zorvane_learned.json");
  EXPECT_EQ(AppHandle{}.learned_data_file, learned_data_path(std::nullopt));
}

TEST_F(LearnedFile, ReadingShapes) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> expected;  // none: reads as the empty record
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", "{}"},
      {"empty array", "[]", "{}"},
      {"array with missing trailing elements", R"([{}, ["yify"]])", R"({"active":["yify"]})"},
      {"array with all five", R"([{"k":2},["a"],["p"],["q"],["d"]])",
       R"({"candidates":{"k":2},"active":["a"],"protected":["p"],"pending":["q"],"dismissed":["d"]})"},
      {"keys in any order, others skipped", R"({"dismissed":["d"],"x":{"y":[1,null]},"candidates":{"w":0}})",
       R"({"candidates":{"w":0},"dismissed":["d"]})"},
      {"keys are exact", R"({"Active":["a"]})", "{}"},
      {"largest count", R"({"candidates":{"a":4294967295}})", R"({"candidates":{"a":4294967295}})"},
      {"later repeated word wins", R"({"candidates":{"a":1,"b":5,"a":2}})", R"({"candidates":{"a":2,"b":5}})"},
      {"case variants are separate words", R"({"candidates":{"a":1,"A":2}})", R"({"candidates":{"a":1,"A":2}})"},
      {"JSON white space around", " \t\r\n{\"active\":[\"a\"]}\n ", R"({"active":["a"]})"},
      {"non-ASCII words", R"({"active":["Amélie","\u00e9"]})", R"({"active":["Amélie","é"]})"},
      {"key twice", R"({"active":["a"],"active":["b"]})", std::nullopt},
      {"six elements", R"([{},[],[],[],[],[]])", std::nullopt},
      {"negative count", R"({"candidates":{"a":-1}})", std::nullopt},
      {"fractional count", R"({"candidates":{"a":1.5}})", std::nullopt},
      {"count written with an exponent", R"({"candidates":{"a":1e3}})", std::nullopt},
      {"count too large", R"({"candidates":{"a":4294967296}})", std::nullopt},
      {"bad count hidden by a later one", R"({"candidates":{"a":-1,"a":2}})", std::nullopt},
      {"count as a string", R"({"candidates":{"a":"1"}})", std::nullopt},
      {"candidates null", R"({"candidates":null})", std::nullopt},
      {"list null", R"({"active":null})", std::nullopt},
      {"null element", R"({"active":["a",null]})", std::nullopt},
      {"number element", R"({"pending":[1]})", std::nullopt},
      {"trailing content", R"({"active":["a"]} x)", std::nullopt},
      {"NUL byte after the value", std::string("{\"active\":[\"a\"]}\0garbage", 24), std::nullopt},
      {"NUL byte after white space", std::string("{\"active\":[\"a\"]}\n\0", 18), std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"active\":[\"a\"]}", std::nullopt},
      {"bytes that are not UTF-8", "{\"active\":[\"\xFF\"]}", std::nullopt},
      {"scalar", "5", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    // load turns every rejection into the empty record, while parse_learned_data reports it as an
    // error.
    EXPECT_EQ(load(), c.expected ? record(*c.expected) : LearnedData{});
    EXPECT_EQ(parse_learned_data(c.text).has_value(), c.expected.has_value());
  }
}

TEST_F(LearnedFile, MissingOrNotAFileReadsEmpty) {
  EXPECT_EQ(load(), LearnedData{});
  // A folder at the path reads as empty.
  fs::create_directory(file());
  EXPECT_EQ(load(), LearnedData{});
  auto out = call("add_manual", R"({"word":"yify"})");
  // add_manual still answers true, but the folder is not replaced.
  EXPECT_EQ(out.text, "true");  // the failed save goes unnoticed
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(LearnedFile, ExactWrittenForm) {
  LearnedData d;
  d.candidates["yify"] = 3;
  d.active = {"yify"};
  // Two-space indentation, the five keys always in this order, empty lists written as [] and no
  // trailing newline.
  EXPECT_EQ(learned_data_text(d),
            "{\n"
            "  \"candidates\": {\n"
            "    \"yify\": 3\n"
            "  },\n"
            "  \"active\": [\n"
            "    \"yify\"\n"
            "  ],\n"
            "  \"protected\": [],\n"
            "  \"pending\": [],\n"
            "  \"dismissed\": []\n"
            "}");
  EXPECT_EQ(learned_data_text(LearnedData{}),
            "{\n  \"candidates\": {},\n  \"active\": [],\n  \"protected\": [],\n  \"pending\": [],\n"
            "  \"dismissed\": []\n}");

  LearnedData odd;
  odd.candidates["Straße"] = 4294967295u;
  // The explicit length 4 keeps the NUL byte; these words must survive save and load unchanged.
  odd.pending = {"Ωσ", "tab\there \"q\" \\", std::string("nul\0", 4), "\x7F"};
  save(odd);
  const std::string written = text();
  EXPECT_NE(written.find("\"Straße\": 4294967295"), std::string::npos);
  EXPECT_NE(written.find("\"Ωσ\""), std::string::npos);
  EXPECT_NE(written.find(R"("tab\there \"q\" \\")"), std::string::npos);
  EXPECT_NE(written.find(R"("nul\u0000")"), std::string::npos);
  EXPECT_EQ(written.back(), '}');
  EXPECT_EQ(load(), odd);
}

TEST_F(LearnedFile, ReplacedAtomicallyKeepingModeAndLinks) {
  write("{}");
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  LearnedData d;
  d.active = {"a"};
  save(d);
  // Owner-only read and write is kept, not widened to a default mode.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{".zorvane_learned.json"});  // no temporary file left

  // A linked file is written through the link.
  fs::remove(file());
  auto real = home_.write("dotfiles/learned.json", "{}");
  fs::create_symlink(real, file());
  save(d);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(test::read_file(real), learned_data_text(d));

  // A relative link to a file not there yet creates it; a loop is replaced.
  fs::remove(file());
  fs::remove(real);
  fs::create_symlink("dotfiles/learned.json", file());
  save(d);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(test::read_file(real), learned_data_text(d));
  fs::remove(file());
  // A link pointing to itself cannot be followed, so the save puts a regular file in its place.
  fs::create_symlink(".zorvane_learned.json", file());
  save(d);
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(test::read_file(file()), learned_data_text(d));
}

TEST_F(LearnedFile, UnreadableFileIsKeptAsideBeforeTheFirstSave) {
  write("{\"active\": [\"precious\",]");
  // The broken file reads as empty.
  EXPECT_EQ(call("get_active_filters", "{}").text, "[]");
  EXPECT_EQ(call("add_manual", R"({"word":"new"})").text, "true");
  // The first save after that keeps the broken text as ".bak" and writes a fresh file.
  EXPECT_EQ(test::read_file(home_.path() / ".zorvane_learned.json.bak"), "{\"active\": [\"precious\",]");
  EXPECT_EQ(load().active, std::vector<std::string>{"new"});

  // Readable now: further saves leave the backup alone.
  EXPECT_EQ(call("toggle_active", R"({"word":"x"})").text, "null");
  EXPECT_FALSE(fs::exists(home_.path() / ".zorvane_learned.json.bak.1"));

  // A second broken file does not replace the first backup.
  write("\xEF\xBB\xBF{}");
  // remove_protected of an unknown word still writes, so the second broken file is moved to
  // ".bak.1" and replaced by the empty record.
  EXPECT_EQ(call("remove_protected", R"({"word":"x"})").text, "null");
  EXPECT_EQ(test::read_file(home_.path() / ".zorvane_learned.json.bak"), "{\"active\": [\"precious\",]");
  EXPECT_EQ(test::read_file(home_.path() / ".zorvane_learned.json.bak.1"), "\xEF\xBB\xBF{}");
  EXPECT_EQ(text(), learned_data_text(LearnedData{}));
}

// A file once unreadable must not stay so: the new file is always readable
// and writable by its owner, and the old one is kept aside only once.
TEST_F(LearnedFile, AFileKeptAsideIsReplacedByAReadableOneOnce) {
  struct Case {
    const char* name;
    fs::perms before, after;
  } cases[] = {
      {"no access at all", fs::perms::none, fs::perms::owner_read | fs::perms::owner_write},
      {"read-only for everyone", fs::perms(0444), fs::perms(0644)},
      {"group bits kept", fs::perms(0040), fs::perms(0640)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove(entry.path());
    // The trailing comma makes the text unparsable, so the file counts as unreadable even when the
    // process can open it regardless of mode.
    write("{\"active\": [\"precious\",]");  // unreadable for root as well
    fs::permissions(file(), c.before);
    EXPECT_EQ(call("add_manual", R"({"word":"one"})").text, "true");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, c.after);
    EXPECT_EQ(call("add_manual", R"({"word":"two"})").text, "true");
    // The second add_manual reads the file the first one wrote, so the replacement really is
    // readable.
    EXPECT_EQ(load().active, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(fs::exists(home_.path() / ".zorvane_learned.json.bak"));
    EXPECT_FALSE(fs::exists(home_.path() / ".zorvane_learned.json.bak.1"));
  }

  // A save that keeps failing (here the temporary name is too long for the
  // file system, the backup name is not) keeps the file aside only once.
  for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove(entry.path());
  const std::string long_name(248, 'x');
  auto real = home_.write(long_name, "not JSON");
  fs::create_symlink(long_name, file());
  // None of the three saves succeeds, yet only the first one makes a backup.
  for (const char* word : {"a", "b", "c"}) call("add_manual", std::string(R"({"word":")") + word + R"("})");
  EXPECT_EQ(test::read_file(real), "not JSON");
  EXPECT_EQ(test::read_file(home_.path() / (long_name + ".bak")), "not JSON");
  EXPECT_FALSE(fs::exists(home_.path() / (long_name + ".bak.1")));
}

// The file is written only where nothing is or a regular file is: a folder or
// a FIFO (also behind a link) stays as it is.
TEST_F(LearnedFile, NonRegularFilesAreNeverReplaced) {
  const fs::path fifo = home_.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The first pass puts a FIFO at the path itself; the second makes the path a link to a FIFO
  // elsewhere.
  for (const fs::path& at : {file(), fifo}) {
    SCOPED_TRACE(at.string());
    if (at != file()) {
      fs::remove(file());
      fs::create_symlink(at, file());
    } else {
      ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    }
    // The command still answers true, and the next read is empty: nothing was written into the
    // FIFO, and reading it did not block.
    EXPECT_EQ(call("add_manual", R"({"word":"x"})").text, "true");
    EXPECT_EQ(call("get_active_filters", "{}").text, "[]");
    EXPECT_EQ(fs::status(at).type(), fs::file_type::fifo);
  }
}

TEST_F(LearnedFile, SaveFailureIsIgnored) {
  // The parent folders do not exist; the save fails without creating them.
  app_.learned_data_file = (home_.path() / "no" / "such" / "folder" / ".zorvane_learned.json").string();
  // The command answers true and the next read is empty, so the failure is neither reported nor
  // partly applied.
  EXPECT_EQ(call("add_protected", R"({"word":"x"})").text, "true");
  EXPECT_EQ(call("get_active_filters", "{}").text, "[]");
}

struct CommandCase {
  // One command against a fresh home: before is the starting file, answer is compared as JSON, and
  // after is parsed and rewritten through learned_data_text.
  const char* name;
  std::optional<std::string> before;  // file content; none: no file
  std::string command, args;
  std::string answer;
  std::optional<std::string> after;  // expected record once written; none: file untouched
};

void run_command_cases(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const fs::path file = home.path() / ".zorvane_learned.json";
    // Each case gets its own temporary home, so no file carries over between cases.
    if (c.before) home.write(".zorvane_learned.json", *c.before);
    auto out = test::call_command(c.command, c.args, learning_app(home));
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(plain(out.text), plain(c.answer)) << out.text;
    if (c.after) {
      EXPECT_EQ(test::read_file(file), learned_data_text(record(*c.after)));
    } else if (c.before) {
      // No expected record means the command must leave the file byte for byte as it was, or leave
      // no file.
      EXPECT_EQ(test::read_file(file), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

TEST(LearningCommands, ReadingCommands) {
  run_command_cases({
      {"protected words are left out, case-insensitively", R"({"active":["Yify","b"],"protected":["yify"]})",
       "get_active_filters", "{}", R"(["b"])", std::nullopt},
      {"no file", std::nullopt, "get_active_filters", "{}", "[]", std::nullopt},
      {"pending as stored", R"({"pending":["B","a","B"]})", "get_pending_filters", "{}", R"(["B","a","B"])",
       std::nullopt},
      {"dismissed as stored", R"({"dismissed":[" x "]})", "get_dismissed", "{}", R"([" x "])", std::nullopt},
      {"all_patterns merges the lists",
       R"({"candidates":{"yify":3},"active":["yify","EVO"],"protected":["evo"],"pending":["grp"]})",
       "all_patterns", "{}",
       R"({"yify":{"count":3,"active":true,"protected":false,"pending":false},
           "EVO":{"count":0,"active":true,"protected":false,"pending":false},
           "evo":{"count":0,"active":false,"protected":true,"pending":false},
           "grp":{"count":1,"active":false,"protected":false,"pending":true}})",
       std::nullopt},
      {"all_patterns: a candidate carries every flag, list words only their first",
       R"({"candidates":{"Yify":2},"active":["yify"],"protected":["YIFY"],"pending":["yify","Yify"],
           "dismissed":["gone"]})",
       "all_patterns", "{}",
       R"({"Yify":{"count":2,"active":true,"protected":true,"pending":true},
           "yify":{"count":0,"active":true,"protected":false,"pending":false},
           "YIFY":{"count":0,"active":false,"protected":true,"pending":false}})",
       std::nullopt},
  });
}

TEST(LearningCommands, ListMoves) {
  run_command_cases({
      {"confirm_promotion drops every case from pending", R"({"active":["yify"],"pending":["YIFY","Yify","x"]})",
       "confirm_promotion", R"({"word":"YIFY"})", "null", R"({"active":["yify"],"pending":["x"]})"},
      {"confirm_promotion appends as given", R"({"pending":["grp"]})", "confirm_promotion",
       R"({"word":"Grp"})", "null", R"({"active":["Grp"]})"},
      {"confirm_promotion of an empty word", std::nullopt, "confirm_promotion", R"({"word":""})", "null",
       R"({"active":[""]})"},
      {"reject_promotion forgets every case", R"({"candidates":{"grp":2,"GRP":1,"x":1},"pending":["grp"]})",
       "reject_promotion", R"({"word":"grp"})", "null", R"({"candidates":{"x":1},"dismissed":["grp"]})"},
      {"reject_promotion keeps a dismissed variant", R"({"dismissed":["Grp"]})", "reject_promotion",
       R"({"word":"grp"})", "null", R"({"dismissed":["Grp"]})"},
      {"remove_protected of an unknown word still writes", std::nullopt, "remove_protected", R"({"word":"x"})",
       "null", "{}"},
      {"remove_protected drops every case", R"({"protected":["X","y","x"]})", "remove_protected",
       R"({"word":"x"})", "null", R"({"protected":["y"]})"},
      {"undismiss moves back to pending", R"({"dismissed":["X"]})", "undismiss", R"({"word":"x"})", "null",
       R"({"pending":["x"]})"},
      {"undismiss keeps a pending variant", R"({"dismissed":["x"],"pending":["X"]})", "undismiss",
       R"({"word":"x"})", "null", R"({"pending":["X"]})"},
      {"remove_filter leaves protected and dismissed",
       R"({"candidates":{"yify":1,"Yify":2,"z":1},"active":["yify"],"pending":["Yify"],"protected":["yify"],
           "dismissed":["yify"]})",
       "remove_filter", R"({"word":"YIFY"})", "null",
       R"({"candidates":{"z":1},"protected":["yify"],"dismissed":["yify"]})"},
      {"toggle_active drops every case", R"({"active":["a","yify","Yify","b"]})", "toggle_active",
       R"({"word":"YIFY"})", "null", R"({"active":["a","b"]})"},
      {"toggle_active appends at the end", R"({"active":["a","b"]})", "toggle_active", R"({"word":"YIFY"})",
       "null", R"({"active":["a","b","YIFY"]})"},
      {"untrimmed commands keep spaces", R"({"active":["x"]})", "toggle_active", R"({"word":" x"})", "null",
       R"({"active":["x"," x"]})"},
      {"comparison uses the full lower-case mapping", R"({"active":["ΟΔΟΣ"]})", "toggle_active",
       R"({"word":"οδος"})", "null", "{}"},
      {"record_confirmed counts both cases, files the first", std::nullopt, "record_confirmed",
       R"({"tokens":["A","a"],"autoPromote":false})", "null", R"({"candidates":{"A":1,"a":1},"pending":["A"]})"},
      {"record_confirmed to active", R"({"candidates":{"a":2}})", "record_confirmed",
       R"({"tokens":["a","b"],"autoPromote":true})", "null", R"({"candidates":{"a":3,"b":1},"active":["a","b"]})"},
      {"record_confirmed counts known words but files nothing", R"({"protected":["x"],"dismissed":["Y"]})",
       "record_confirmed", R"({"tokens":["X","y"],"autoPromote":true})", "null",
       R"({"candidates":{"X":1,"y":1},"protected":["x"],"dismissed":["Y"]})"},
      {"counts stop at the largest value", R"({"candidates":{"a":4294967295},"active":["a"]})",
       "record_confirmed", R"({"tokens":["a"],"autoPromote":false})", "null",
       R"({"candidates":{"a":4294967295},"active":["a"]})"},
      {"an unreadable file reads as empty", "{oops", "record_confirmed",
       R"({"tokens":["a"],"autoPromote":false})", "null", R"({"candidates":{"a":1},"pending":["a"]})"},
  });
}

TEST(LearningCommands, AddProtectedAndAddManual) {
  run_command_cases({
      {"add_protected trims and clears the other lists",
       R"({"candidates":{"yify":3,"Yify":1,"b":1},"active":["yify","b"],"pending":["YIFY"],"dismissed":["yify"]})",
       "add_protected", R"({"word":"  Yify  "})", "true",
       R"({"candidates":{"b":1},"active":["b"],"protected":["Yify"],"dismissed":["yify"]})"},
      {"add_protected of a protected word writes nothing", R"({"protected":["Yify"],"active":["yify"]})",
       "add_protected", R"({"word":"yify"})", "false", std::nullopt},
      {"add_protected of white space reads and writes nothing", std::nullopt, "add_protected",
       R"({"word":" \u00a0\t\u3000"})", "false", std::nullopt},
      {"add_manual moves a pending word, keeping its count", R"({"candidates":{"GRP":4},"pending":["grp"]})",
       "add_manual", R"({"word":" GRP "})", "true", R"({"candidates":{"GRP":4},"active":["GRP"]})"},
      {"add_manual sets a missing count to 1 (exact key)", R"({"candidates":{"grp":4},"protected":["Grp"]})",
       "add_manual", R"({"word":"GRP"})", "true", R"({"candidates":{"grp":4,"GRP":1},"active":["GRP"]})"},
      {"add_manual of an active word in another case", R"({"active":["yify"]})", "add_manual",
       R"({"word":"YIFY"})", "false", std::nullopt},
      {"add_manual of an empty word", R"({"active":[]})", "add_manual", R"({"word":""})", "false", std::nullopt},
      {"add_manual leaves dismissed alone", R"({"dismissed":["x"]})", "add_manual", R"({"word":"x"})", "true",
       R"({"candidates":{"x":1},"active":["x"],"dismissed":["x"]})"},
  });
}

TEST(QualityMarkerScan, FilesGroupNames) {
  const std::string three_evo =
      R"(["A.1080p-EVO","B.x264-EVO","C.HDTV-EVO"])";
  run_command_cases({
      {"release name", std::nullopt, "batch_scan",
       R"({"filenameStems":["Movie.2019.1080p.BluRay.x264-SPARKS"],"autoPromote":false})", R"(["SPARKS"])",
       R"({"candidates":{"SPARKS":1},"pending":["SPARKS"]})"},
      {"no marker, nothing filed, file still written", std::nullopt, "batch_scan",
       R"({"filenameStems":["Movie.2019-SPARKS"],"autoPromote":false})", "[]", "{}"},
      {"text after the last hyphen", std::nullopt, "batch_scan",
       R"({"filenameStems":["Movie.1080p.WEB-DL"],"autoPromote":true})", R"(["DL"])",
       R"({"candidates":{"DL":1},"active":["DL"]})"},
      {"suffix must start with a letter and end the stem", std::nullopt, "batch_scan",
       R"({"filenameStems":["Movie.720p.x264-4K","Movie.1080p.x264-GRP.2","Film.1080p-Grüße"],"autoPromote":false})",
       "[]", "{}"},
      {"three stems, one name", std::nullopt, "batch_scan",
       R"({"filenameStems":)" + three_evo + R"(,"autoPromote":true})", R"(["EVO"])",
       R"({"candidates":{"EVO":3},"active":["EVO"]})"},
      {"a known name is neither counted nor filed", R"({"dismissed":["evo"]})", "batch_scan",
       R"({"filenameStems":)" + three_evo + R"(,"autoPromote":true})", "[]", R"({"dismissed":["evo"]})"},
      {"empty list still writes", std::nullopt, "batch_scan", R"({"filenameStems":[],"autoPromote":false})", "[]",
       "{}"},
      {"markers in any case, as whole words", std::nullopt, "batch_scan",
       R"({"filenameStems":["A.X.264-Aa","B.hdtv-Bb","C.1080px-Cc","D.DirectorsCut-Dd","E.1080pé-Ee"],
           "autoPromote":false})",
       R"(["Aa","Bb","Dd"])", R"({"candidates":{"Aa":1,"Bb":1,"Dd":1},"pending":["Aa","Bb","Dd"]})"},
      {"case variants: the first is filed with its own count", std::nullopt, "batch_scan",
       R"({"filenameStems":["x.720p-Evo","y.720p-EVO","z.720p-EVO"],"autoPromote":false})", R"(["EVO"])",
       R"({"candidates":{"EVO":2},"pending":["EVO"]})"},
      {"counts saturate", R"({"candidates":{"EVO":4294967294}})", "batch_scan",
       R"({"filenameStems":)" + three_evo + R"(,"autoPromote":false})", R"(["EVO"])",
       R"({"candidates":{"EVO":4294967295},"pending":["EVO"]})"},
  });
}

TEST(QualityMarkerScan, ConcurrentFirstUse) {
  // A fresh process, so that the marker pattern is not compiled yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process does the first compile of the marker pattern while eight threads call
  // batch_scan at once; the threadsafe death-test style re-executes the test binary for the child.
  EXPECT_EXIT(
      {
        int code = 1;
        {
          test::TempDir home;
          const std::string file = learning_app(home).learned_data_file;
          std::atomic<int> bad{0};
          std::vector<std::thread> threads;
          for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
              auto out = batch_scan(file, {"Movie.1080p-GRP", "Movie-NOPE"}, false);
              // "Movie-NOPE" has no marker, so more than one returned name means a thread matched
              // wrongly.
              if (out.size() > 1) ++bad;
            });
          }
          for (auto& t : threads) t.join();
          if (bad == 0 && load_learned_data(file).pending == std::vector<std::string>{"GRP"}) code = 0;
        }
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zvn
