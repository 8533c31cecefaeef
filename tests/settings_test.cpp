/*
 * Checks how app settings are loaded from, saved to and located in a JSON store file, through the
 * settings functions and the get_settings and save_settings commands. SettingsTest gives each test
 * an app whose data folder lies in a temporary directory. Tests write raw store files, run
 * commands or read settings, and compare exact JSON text, file contents and permissions. The store
 * stays open in memory between calls, so restart() and TearDown close it, and save_all_stores()
 * forces pending writes to disk before a file is inspected.
 */
#include "settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/kv_store.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

using test::call_command;

// The defaults exactly as to_json(...).dump() prints them; tests compare strings, so key order and
// spacing here must match the serializer's output.
constexpr const char* DEFAULTS_JSON =
    R"j({"tmdb_api_key":"","tmdb_image_limit":40,"naming_pattern":"{title} ({year})","generate_nfo":false,)j"
    R"j("media_server":null,"color_mode":"dark","crash_diagnostics_enabled":false})j";

class SettingsTest : public ::testing::Test {
 protected:
  // Closing the store here keeps one test's in-memory settings from answering the next test's
  // loads.
  void TearDown() override { close_store(file()); }

  // Dereferences the optional path, so this needs an app with a data folder, which test_app
  // provides.
  std::string file() const { return *store_path(app_.data_folder, SETTINGS_STORE_NAME); }
  // Relies on test_app putting the data folder at appdata under the temporary directory, the same
  // file that file() names.
  void put_file(const std::string& content) { dir_.write("appdata/settings.json", content); }
  // Dereferences the parse result, so the file must hold valid JSON when this is called.
  Json file_json() const { return *parse_body(test::read_file(file())); }
  // Forgets the open store so that the next load reads the file again.
  void restart() { close_store(file()); }

  // Declared before app_ because members are initialised in declaration order and app_ is built
  // from dir_.
  test::TempDir dir_;
  AppHandle app_ = test::test_app(dir_);
};

TEST_F(SettingsTest, StoredValuesLoadKeyByKey) {
  // Each stored file yields defaults except the keys in changed. Only integer literals count for
  // the limit, taken modulo 2^32 and raised to at least 1: 4294967303 becomes 7, 2^32 becomes 0
  // and then 1, while 7.0, 7e0, -0, -3 and 2^64 fall back to the default 40.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no store file
    const char* changed;              // fields that differ from the defaults
  } cases[] = {
      {"no store file", std::nullopt, "{}"},
      {"not JSON", R"j({"tmdb_api_key":"k")j", "{}"},
      {"not an object", R"j(["k",7])j", "{}"},
      {"limit 0", R"j({"tmdb_image_limit":0})j", R"j({"tmdb_image_limit":1})j"},
      {"limit 7", R"j({"tmdb_image_limit":7})j", R"j({"tmdb_image_limit":7})j"},
      {"limit as text", R"j({"tmdb_image_limit":"40"})j", "{}"},
      {"limit 40.5", R"j({"tmdb_image_limit":40.5})j", "{}"},
      {"limit 7.0", R"j({"tmdb_image_limit":7.0})j", "{}"},
      {"limit 7e0", R"j({"tmdb_image_limit":7e0})j", "{}"},
      {"limit -3", R"j({"tmdb_image_limit":-3})j", "{}"},
      {"limit -0", R"j({"tmdb_image_limit":-0})j", "{}"},
      {"limit 2^32", R"j({"tmdb_image_limit":4294967296})j", R"j({"tmdb_image_limit":1})j"},
      {"limit 2^32 + 7", R"j({"tmdb_image_limit":4294967303})j", R"j({"tmdb_image_limit":7})j"},
      {"limit 2^64 - 1", R"j({"tmdb_image_limit":18446744073709551615})j", R"j({"tmdb_image_limit":4294967295})j"},
      {"limit 2^64", R"j({"tmdb_image_limit":18446744073709551616})j", "{}"},
      {"texts as stored", R"j({"tmdb_api_key":" k ","naming_pattern":"","color_mode":"purple"})j",
       R"j({"tmdb_api_key":" k ","naming_pattern":"","color_mode":"purple"})j"},
      {"wrong types", R"j({"tmdb_api_key":5,"naming_pattern":null,"generate_nfo":"true","color_mode":[],)j"
                      R"j("crash_diagnostics_enabled":1})j",
       "{}"},
      {"booleans", R"j({"generate_nfo":true,"crash_diagnostics_enabled":true})j",
       R"j({"generate_nfo":true,"crash_diagnostics_enabled":true})j"},
      {"last of repeated keys", R"j({"color_mode":"light","color_mode":"system"})j", R"j({"color_mode":"system"})j"},
      {"media server with an extra key",
       R"j({"media_server":{"server_type":"plex","url":"http://h","token":"t","extra":1}})j",
       R"j({"media_server":{"server_type":"plex","url":"http://h","token":"t"}})j"},
      {"media server as array", R"j({"media_server":["emby","u","t"]})j",
       R"j({"media_server":{"server_type":"emby","url":"u","token":"t"}})j"},
      {"media server kind as map", R"j({"media_server":{"server_type":{"kodi":null},"url":"u","token":"t"}})j",
       R"j({"media_server":{"server_type":"kodi","url":"u","token":"t"}})j"},
      {"media server kind in capitals", R"j({"media_server":{"server_type":"PLEX","url":"u","token":"t"}})j", "{}"},
      {"media server without token", R"j({"media_server":{"server_type":"plex","url":"u"}})j", "{}"},
      {"media server null", R"j({"media_server":null})j", "{}"},
      {"media server as text", R"j({"media_server":"plex"})j", "{}"},
      {"unknown kind leaves the rest", R"j({"media_server":{"server_type":"roku","url":"u","token":"t"},)j"
                                       R"j("tmdb_api_key":"k","generate_nfo":true})j",
       R"j({"tmdb_api_key":"k","generate_nfo":true})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the store left open by the previous case; otherwise its cached values would answer
    // instead of this case's file.
    restart();
    // Removing the whole folder makes the no-file case truly file-less and clears the file from
    // the previous case.
    std::filesystem::remove_all(dir_.path() / "appdata");
    if (c.file) put_file(*c.file);
    Json expected = Json::parse(DEFAULTS_JSON);
    Json changed = Json::parse(c.changed);
    // Overlays the changed keys on the defaults; e.g. for limit 7 only tmdb_image_limit becomes 7,
    // and the other six keys keep their default values and order.
    for (auto& [key, value] : changed.items()) expected[key] = value;
    // Compared as dumped text, so both key order and values must match.
    EXPECT_EQ(to_json(get_settings(app_)).dump(), expected.dump());
    // Loading never writes back: a bad value stays in the file.
    if (c.file) {
      // Forces every pending write, so an unchanged file proves the load marked nothing for
      // saving.
      save_all_stores();
      EXPECT_EQ(test::read_file(file()), *c.file);
    }
  }
}

// An absolute XDG_DATA_HOME is used as given; a relative, empty or unset one falls back to
// HOME/.local/share.
TEST(SettingsLocation, DataFolderFromTheEnvironment) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::string expected;
  } cases[] = {
      {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data/org.zorvane.zorvane/settings.json"},
      {"relative XDG_DATA_HOME", "rel/data", dir.str() + "/.local/share/org.zorvane.zorvane/settings.json"},
      {"empty XDG_DATA_HOME", "", dir.str() + "/.local/share/org.zorvane.zorvane/settings.json"},
      {"no XDG_DATA_HOME", std::nullopt, dir.str() + "/.local/share/org.zorvane.zorvane/settings.json"},
  };
  // HOME stays set for every case, while each case's XDG_DATA_HOME value applies only for that
  // loop iteration.
  test::ScopedEnv home("HOME", dir.str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    // value_or("none") turns a missing path into a text that can never equal an expected path, so
    // a failed lookup is reported as a mismatch.
    EXPECT_EQ(store_path(make_app_handle().data_folder, SETTINGS_STORE_NAME).value_or("none"), c.expected);
  }
}

TEST(SettingsLocation, NoDataFolderGivesDefaultsAndASaveFails) {
  // Without a data folder, loading still yields the defaults, and the command answers with an
  // error instead of being left unanswered.
  AppHandle app;  // data folder none
  EXPECT_EQ(to_json(get_settings(app)).dump(), DEFAULTS_JSON);
  auto out = call_command("save_settings", std::string(R"j({"settings":)j") + DEFAULTS_JSON + "}", app);
  ASSERT_TRUE(out.answered);
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.text.empty());
}

TEST_F(SettingsTest, ArgumentRejectionsWriteNothing) {
  // Every rejection begins with this prefix naming the argument and the command, followed by the
  // reason.
  const std::string prefix = "invalid args `settings` for command `save_settings`: ";
  struct Case {
    const char* name;
    const char* args;
    std::string reason;
  } cases[] = {
      {"no settings key", "{}", "command save_settings missing required key settings"},
      {"null", R"j({"settings":null})j", "invalid type: null, expected struct AppSettings"},
      {"text", R"j({"settings":"x"})j", "invalid type: string \"x\", expected struct AppSettings"},
      {"first missing field in field order",
       R"j({"settings":{"tmdb_image_limit":1,"naming_pattern":"","generate_nfo":false,)j"
       R"j("crash_diagnostics_enabled":false}})j",
       "missing field `tmdb_api_key`"},
      {"keys read in byte order",
       R"j({"settings":{"tmdb_api_key":"","tmdb_image_limit":"40","naming_pattern":"","generate_nfo":"yes",)j"
       R"j("color_mode":"dark","crash_diagnostics_enabled":false}})j",
       "invalid type: string \"yes\", expected a boolean"},
      {"limit 2^32",
       R"j({"settings":{"tmdb_api_key":"","tmdb_image_limit":4294967296,"naming_pattern":"","generate_nfo":false,)j"
       R"j("color_mode":"dark","crash_diagnostics_enabled":false}})j",
       "invalid value: integer `4294967296`, expected u32"},
      {"limit -1",
       R"j({"settings":{"tmdb_api_key":"","tmdb_image_limit":-1,"naming_pattern":"","generate_nfo":false,)j"
       R"j("color_mode":"dark","crash_diagnostics_enabled":false}})j",
       "invalid value: integer `-1`, expected u32"},
      {"media server kind in capitals",
       R"j({"settings":{"tmdb_api_key":"","tmdb_image_limit":1,"naming_pattern":"","generate_nfo":false,)j"
       R"j("media_server":{"server_type":"Plex","url":"u","token":"t"},"color_mode":"dark",)j"
       R"j("crash_diagnostics_enabled":false}})j",
       "unknown variant `Plex`, expected one of `plex`, `jellyfin`, `emby`, `kodi`"},
      {"six elements", R"j({"settings":["",1,"",false,null,"dark"]})j",
       "invalid length 6, expected struct AppSettings with 7 elements"},
      {"eight elements", R"j({"settings":["",1,"",false,null,"dark",false,0]})j",
       "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = call_command("save_settings", c.args, app_);
    ASSERT_TRUE(out.answered);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, prefix + c.reason);
  }
  // After all the rejected saves, forcing writes still creates no file and memory still holds the
  // defaults.
  save_all_stores();
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(to_json(get_settings(app_)).dump(), DEFAULTS_JSON);
}

TEST_F(SettingsTest, SaveThenLoadRoundTripsAndKeepsOtherKeys) {
  // The stored file holds an unrelated key that must survive saves, and a bad limit that each save
  // replaces.
  put_file(R"j({"window":{"w":800},"tmdb_image_limit":"junk"})j");
  // Starting at 0644 lets the test show that a save narrows the mode to 0600.
  std::filesystem::permissions(file(), std::filesystem::perms(0644));
  struct Case {
    const char* name;
    const char* settings;
    const char* loaded;
  } cases[] = {
      {"object with media server, limit 0",
       R"j({"tmdb_api_key":"  key ","tmdb_image_limit":0,"naming_pattern":"","generate_nfo":true,)j"
       R"j("media_server":{"server_type":"jellyfin","url":"u","token":"t"},"color_mode":"purple",)j"
       R"j("crash_diagnostics_enabled":true,"unknown":1})j",
       R"j({"tmdb_api_key":"  key ","tmdb_image_limit":1,"naming_pattern":"","generate_nfo":true,)j"
       R"j("media_server":{"server_type":"jellyfin","url":"u","token":"t"},"color_mode":"purple",)j"
       R"j("crash_diagnostics_enabled":true})j"},
      {"without media server replaces the stored one",
       R"j({"tmdb_api_key":"k","tmdb_image_limit":4294967295,"naming_pattern":"{title}","generate_nfo":false,)j"
       R"j("color_mode":"light","crash_diagnostics_enabled":false})j",
       R"j({"tmdb_api_key":"k","tmdb_image_limit":4294967295,"naming_pattern":"{title}","generate_nfo":false,)j"
       R"j("media_server":null,"color_mode":"light","crash_diagnostics_enabled":false})j"},
      {"array form", R"j(["a",3,"p",true,["kodi","u","t"],"system",true])j",
       R"j({"tmdb_api_key":"a","tmdb_image_limit":3,"naming_pattern":"p","generate_nfo":true,)j"
       R"j("media_server":{"server_type":"kodi","url":"u","token":"t"},"color_mode":"system",)j"
       R"j("crash_diagnostics_enabled":true})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = call_command("save_settings", std::string(R"j({"settings":)j") + c.settings + "}", app_);
    ASSERT_TRUE(saved.answered);
    EXPECT_TRUE(saved.ok) << saved.text;
    // A successful save answers with the JSON text null.
    EXPECT_EQ(saved.text, "null");

    // Written before the answer: the file holds the seven keys and the
    // unrelated one, owner-only.
    Json on_disk = file_json();
    EXPECT_EQ(on_disk["window"], Json::parse(R"j({"w":800})j"));
    Json expected = Json::parse(c.loaded);
    for (auto& [key, value] : expected.items()) EXPECT_EQ(on_disk[key], value) << key;
    // Eight keys means the seven settings plus window, so unknown keys from the arguments are not
    // written.
    EXPECT_EQ(on_disk.size(), 8u);
    EXPECT_EQ(std::filesystem::status(file()).permissions(), std::filesystem::perms(0600));

    // The command's answer is the same dumped text as to_json, read from the values kept in
    // memory.
    auto loaded = call_command("get_settings", "{}", app_);
    EXPECT_EQ(loaded.text, expected.dump());
    restart();  // and from the file after a restart
    EXPECT_EQ(to_json(get_settings(app_)).dump(), expected.dump());
  }
}

TEST_F(SettingsTest, FailedWriteStillUpdatesMemory) {
  // A regular file at the data folder path makes creating the store fail with ENOTDIR.
  dir_.write("appdata", "a regular file where the data folder should be");
  const char* settings =
      R"j({"tmdb_api_key":"k2","tmdb_image_limit":0,"naming_pattern":"{title}","generate_nfo":true,)j"
      R"j("media_server":null,"color_mode":"light","crash_diagnostics_enabled":true})j";
  auto saved = call_command("save_settings", std::string(R"j({"settings":)j") + settings + "}", app_);
  ASSERT_TRUE(saved.answered);
  EXPECT_FALSE(saved.ok);
  // The answer carries the operating system's error text and code.
  EXPECT_EQ(saved.text, "Not a directory (os error 20)");
  Json expected = Json::parse(settings);
  // The in-memory copy applies the same limit rule as loading, turning 0 into 1.
  expected["tmdb_image_limit"] = 1;
  EXPECT_EQ(to_json(get_settings(app_)).dump(), expected.dump());

  // Once the folder can be written, the write at exit puts them into the file.
  std::filesystem::remove(dir_.path() / "appdata");
  // The values kept in memory after the failed save are written once the folder path is free.
  save_all_stores();
  EXPECT_EQ(file_json()["tmdb_api_key"], "k2");
}

// A folder at the store's path is not moved aside or changed: the save fails.
TEST_F(SettingsTest, AFolderAtTheStorePathIsLeftAndTheSaveFails) {
  // The store path becomes a directory with a file inside it, which must come through untouched.
  dir_.write("appdata/settings.json/notes.txt", "mine");
  std::filesystem::permissions(file(), std::filesystem::perms(0755));
  // A directory at the store path loads as defaults rather than as an error.
  EXPECT_EQ(call_command("get_settings", "{}", app_).text, DEFAULTS_JSON);
  const std::string settings = std::string(R"j({"settings":)j") + DEFAULTS_JSON + "}";
  auto saved = call_command("save_settings", settings, app_);
  ASSERT_TRUE(saved.answered);
  EXPECT_FALSE(saved.ok);
  // The save reports EISDIR and leaves the directory, its mode and its contents as they were, with
  // no .bak copy beside it.
  EXPECT_EQ(saved.text, "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  EXPECT_EQ(std::filesystem::status(file()).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(test::read_file(file() + "/notes.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(file() + ".bak"));
}

// Keeps only the printed text; each call is a separate run, so nothing cached in memory carries
// over between calls.
std::string run_invoke(const std::string& arguments) { return test::run_invoke(arguments).text; }

TEST(SettingsInvoke, DefaultsThenSavedValuesAcrossRuns) {
  test::TempDir dir;
  // The data folder is resolved from this variable, so all runs share the temporary directory.
  test::ScopedEnv xdg("XDG_DATA_HOME", dir.str());
  EXPECT_EQ(run_invoke("get_settings '{}'"), std::string("ok ") + DEFAULTS_JSON + "\n");
  // Reading settings alone never creates the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "org.zorvane.zorvane"));

  const std::string saved =
      R"j({"tmdb_api_key":" k ","tmdb_image_limit":9,"naming_pattern":"{year} {title}","generate_nfo":true,)j"
      R"j("media_server":{"server_type":"emby","url":"u","token":"t"},"color_mode":"system",)j"
      R"j("crash_diagnostics_enabled":false})j";
  EXPECT_EQ(run_invoke("save_settings '{\"settings\":" + saved + "}'"), "ok null\n");
  // The second run reads back exactly the saved text, including spaces in the key and the key
  // order.
  EXPECT_EQ(run_invoke("get_settings '{}'"), "ok " + saved + "\n");
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / "org.zorvane.zorvane/settings.json").c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits from st_mode, leaving only the permission bits to
  // compare with 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace zvn
