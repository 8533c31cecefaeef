/*
 * Exercises the scan_folder and preview_renames commands through call_command_value, each call on
 * a fresh AppHandle, along with the extension helpers is_video_extension and video_extension_of.
 * The scan tests build real folders in a TempDir and compare the JSON records that come back:
 * which files are listed, their order, and the path, stem, extension and size of each. The preview
 * tests pass path lists, patterns and learned words, and check the eight-key record made for each
 * eligible path. When a command reports an error, the scan and preview helpers fail the test and
 * return an empty array, so the caller's size assertion stops it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_scan.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;
using test::call_command_value;
using test::TempDir;

// Records a failed call as a test failure that shows the command's error text. It then returns an
// empty array, so the callers' ASSERT_EQ on the size ends the test instead of indexing into
// nothing.
Json scan(const std::string& path) {
  AppHandle app;
  auto out = call_command_value("scan_folder", Json{{"path", path}}, app);
  EXPECT_TRUE(out.ok) << out.text;
  return out.ok ? out.json() : Json::array();
}

// Keeps only the filename of each record, in the order given, so the ordering tests compare names
// alone.
std::vector<std::string> names_of(const Json& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f["filename"].get<std::string>());
  return names;
}

TEST(ScanFolder, RejectsWhatIsNotAFolder) {
  TempDir dir;
  auto file = dir.write("Heat.mkv", "x");
  AppHandle app;
  // Three non-folders are tried: a regular file, a missing path and the empty string. Each must
  // fail and echo its path unchanged after "not a directory: ".
  for (const std::string& path : {file.string(), (dir.path() / "missing").string(), std::string()}) {
    SCOPED_TRACE(path);
    auto out = call_command_value("scan_folder", Json{{"path", path}}, app);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "not a directory: " + path);
  }
  // A NUL byte names nothing; the path is quoted unchanged.
  std::string with_nul = dir.str() + std::string("\0x", 2);
  // The two-argument constructor keeps the NUL and the byte after it, which a plain literal would
  // cut off at the NUL.
  auto out = call_command_value("scan_folder", Json{{"path", with_nul}}, app);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "not a directory: " + with_nul);
}

// Only two of the eight names are listed. A .part suffix, a bare ".mkv", an empty extension and a
// non-video extension are skipped. So is anything below a subfolder, including a file inside a
// folder that is itself named Extras.mkv.
TEST(ScanFolder, ListsOnlyVideoFilesDirectlyInside) {
  TempDir dir;
  for (const char* name : {"Heat.MKV", "Heat.mkv.part", ".mkv", "Heat.", "notes.txt", "Alien.m2ts", "Extras.mkv/x.mkv",
                           "Sub/Inner.mp4"}) {
    dir.write(name, "12345");
  }
  auto files = scan(dir.str());
  // Alien.m2ts sorts before Heat.MKV byte-wise. Every file holds the five bytes "12345", so
  // size_bytes is 5.
  ASSERT_EQ(files.size(), 2u) << files.dump();
  // The record is compared through dump(), which also fixes the key order: path, filename, stem,
  // ext, size_bytes.
  EXPECT_EQ(files[0].dump(), Json({{"path", (dir.path() / "Alien.m2ts").string()},
                                   {"filename", "Alien.m2ts"},
                                   {"stem", "Alien"},
                                   {"ext", "m2ts"},
                                   {"size_bytes", 5}})
                                 .dump());
  // Only ext is lower-cased; filename and stem keep the case they had on disk.
  EXPECT_EQ(files[1]["filename"], "Heat.MKV");
  EXPECT_EQ(files[1]["stem"], "Heat");
  EXPECT_EQ(files[1]["ext"], "mkv");

  // The full lower-case mapping: KELVIN SIGN lower-cases to "k".
  dir.write("Kelvin.M\xE2\x84\xAAV");
  // The Kelvin file sorts after the two Heat files because 'K' is above 'H', so it lands at index
  // 2.
  files = scan(dir.str());
  ASSERT_EQ(files.size(), 3u) << files.dump();
  EXPECT_EQ(files[2]["ext"], "mkv");
}

// Plain byte order applies. Upper case comes before lower case, "Film 10" comes before "Film 9"
// because '1' < '9', and the name whose first byte is above 0x7F comes last.
TEST(ScanFolder, SortsByteWise) {
  TempDir dir;
  for (const char* name : {"b.mkv", "Zulu.mkv", "Film 9.mkv", "\xC3\x89lan.mkv", "B.mkv", "Film 10.mkv", "a.mp4"}) {
    dir.write(name);
  }
  EXPECT_EQ(names_of(scan(dir.str())), (std::vector<std::string>{"B.mkv", "Film 10.mkv", "Film 9.mkv", "Zulu.mkv",
                                                                 "a.mp4", "b.mkv", "\xC3\x89lan.mkv"}));
}

// Links are followed when the type is checked. A link to a file is listed, while a dangling link
// and a link to a folder are not.
TEST(ScanFolder, SymbolicLinks) {
  TempDir dir;
  TempDir elsewhere;
  auto big = elsewhere.write("big.bin");
  // Growing the target to 1 << 20 bytes makes its size differ from the link's, so the size check
  // below shows which of the two is reported.
  fs::resize_file(big, 1 << 20);
  fs::create_symlink(big, dir.path() / "Heat.mkv");
  fs::create_symlink(elsewhere.path() / "gone.mkv", dir.path() / "Dangling.mkv");
  fs::create_directory(elsewhere.path() / "Folder.mkv");
  fs::create_symlink(elsewhere.path() / "Folder.mkv", dir.path() / "ToFolder.mkv");
  auto files = scan(dir.str());
  ASSERT_EQ(files.size(), 1u) << files.dump();
  EXPECT_EQ(files[0]["filename"], "Heat.mkv");
  // The size of the link itself: the length of its target text.
  EXPECT_EQ(files[0]["size_bytes"], big.string().size());
}

// The folder text is joined as given and not canonicalised. A trailing slash is not doubled, and a
// relative folder gives relative paths.
TEST(ScanFolder, PathsKeepTheFolderAsGiven) {
  TempDir dir;
  dir.write("Heat.mkv");
  const std::string expected = (dir.path() / "Heat.mkv").string();
  EXPECT_EQ(scan(dir.str())[0]["path"], expected);
  EXPECT_EQ(scan(dir.str() + "/")[0]["path"], expected);

  auto relative = fs::relative(dir.path(), fs::current_path()).string();
  // This guards that fs::relative really returned a relative path; otherwise the last check would
  // only repeat the first.
  ASSERT_NE(relative.front(), '/');
  EXPECT_EQ(scan(relative)[0]["path"], relative + "/Heat.mkv");
}

// Names with bytes that are not valid UTF-8 are dropped rather than repaired, whether the bad
// bytes sit at the start, in the extension or in the middle.
TEST(ScanFolder, NamesThatAreNotUtf8AreLeftOut) {
  TempDir dir;
  dir.write("\xFF" "Heat.mkv", "abc");
  dir.write("Heat.\xFFmkv");
  dir.write("Heat\xC3.1995.mkv");
  // A real U+FFFD where the other name has a byte that is not UTF-8: only
  // this one is listed, so no card stands for two files.
  dir.write("\xEF\xBF\xBDHeat.mkv", "real");
  dir.write("Alien.mkv");
  auto files = scan(dir.str());
  // Alien.mkv comes first because 'A' is below the other name's first byte, 0xEF.
  EXPECT_EQ(names_of(files), (std::vector<std::string>{"Alien.mkv", "\xEF\xBF\xBDHeat.mkv"})) << files.dump();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1]["stem"], "\xEF\xBF\xBDHeat");
  EXPECT_EQ(files[1]["path"], dir.str() + "/\xEF\xBF\xBDHeat.mkv");
  // A size of 4 is the length of "real". That shows the listed entry is the U+FFFD file and not
  // the "\xFF" one, which holds 3 bytes.
  EXPECT_EQ(files[1]["size_bytes"], 4);
}

// An empty folder and a folder that cannot be read both give an empty array, not an error.
TEST(ScanFolder, EmptyAndUnreadableFolders) {
  TempDir dir;
  EXPECT_EQ(scan(dir.str()), Json::array());
  // Root ignores mode 0 and would list the file, so on root the test is skipped after the
  // empty-folder check.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::create_directory(dir.path() / "locked");
  dir.write("locked/Heat.mkv");
  chmod((dir.path() / "locked").c_str(), 0);
  EXPECT_EQ(scan((dir.path() / "locked").string()), Json::array());
}

// Membership is exact. Every entry of VIDEO_EXTENSIONS passes, while upper case, a trailing space,
// a prefix, the empty string, an unlisted word and a leading dot all fail.
TEST(VideoExtensions, ExactLowerCaseMembership) {
  for (auto e : VIDEO_EXTENSIONS) EXPECT_TRUE(is_video_extension(e));
  for (const char* e : {"MKV", "mkv ", "mk", "", "part", ".mkv"}) {
    SCOPED_TRACE(e);
    EXPECT_FALSE(is_video_extension(e));
  }
}

// Sends paths, learnedFilters and pattern to preview_renames. As with scan, a failed call fails
// the test and yields an empty array.
Json preview(const Json& paths, const std::string& pattern = "{title} ({year})",
             const Json& learned = Json::array()) {
  AppHandle app;
  auto out = call_command_value("preview_renames", Json{{"paths", paths}, {"learnedFilters", learned},
                                                        {"pattern", pattern}}, app);
  EXPECT_TRUE(out.ok) << out.text;
  return out.ok ? out.json() : Json::array();
}

TEST(PreviewRenames, EligibilityKeepsOrderAndSkipsSilently) {
  EXPECT_EQ(preview(Json::array()), Json::array());
  // No extension, only a leading dot, no file name: skipped. No existence or
  // video test: a missing file and notes.txt are previewed.
  auto out = preview({"/nowhere/Heat.1995.mkv", "/films/Heat", "/films/.hidden", "/films/..", "/", "",
                      "/films/notes.txt", "/films/Heat."});
  std::vector<std::string> sources;
  for (const auto& p : out) sources.push_back(p["source_path"]);
  // Output keeps input order. Three of the eight inputs survive: the missing file, notes.txt and
  // "Heat.", whose extension is empty.
  EXPECT_EQ(sources, (std::vector<std::string>{"/nowhere/Heat.1995.mkv", "/films/notes.txt", "/films/Heat."}));
}

TEST(PreviewRenames, SuggestedNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* pattern;
    const char* suggested;
    const char* query;
    Json year;
  };
  // For example, /f/Heat.1995.MKV gives the title Heat and the year 1995; the pattern turns them
  // into "Heat (1995)" and the extension becomes "mkv". Without a year the pattern is not applied
  // and the sanitised title is used, so "AC\DC?" becomes "ACDC". A title or formatted name that is
  // empty after sanitising keeps the original name, extension case included.
  const Case cases[] = {
      {"year: pattern applied, extension lower-cased", "/f/Heat.1995.MKV", "{title} ({year})", "Heat (1995).mkv",
       "Heat", "1995"},
      {"no year: pattern ignored", "/f/Movie.Name.720p.WEB-DL.mkv", "{year} - {title}", "Movie Name.mkv",
       "Movie Name", nullptr},
      {"tags only: empty title, no new name", "/f/1080p.BluRay.x264.mkv", "{title} ({year})", "1080p.BluRay.x264.mkv",
       "", nullptr},
      {"empty extension", "/f/Heat.", "{title} ({year})", "Heat.", "Heat", nullptr},
      {"query is not sanitised", "/f/AC\\DC?.mkv", "{title} ({year})", "ACDC.mkv", "AC\\DC?", nullptr},
      {"pattern sanitised", "/f/Alien.1979.avi", "{title}: {year}?", "Alien 1979.avi", "Alien", "1979"},
      // An empty title after sanitising proposes the original name.
      {"year at the start", "/f/2001.A.Space.Odyssey.1968.1080p.mkv", "{title} ({year})",
       "2001.A.Space.Odyssey.1968.1080p.mkv", "", "2001"},
      {"year-like title", "/f/1917.2019.1080p.BluRay.x264.mkv", "{title} ({year})",
       "1917.2019.1080p.BluRay.x264.mkv", "", "1917"},
      {"another year-like title", "/f/2012.2009.720p.mkv", "{year} - {title}", "2012.2009.720p.mkv", "", "2012"},
      {"release tags only", "/f/1080p.BluRay.mkv", "{title} ({year})", "1080p.BluRay.mkv", "", nullptr},
      {"extension kept as it is", "/f/1080p.BluRay.MKV", "{title} ({year})", "1080p.BluRay.MKV", "", nullptr},
      {"a title of forbidden characters only", "/f/??.1999.mkv", "{title} ({year})", "??.1999.mkv", "??",
       "1999"},
      {"a title is still used", "/f/Heat.1995.1080p.mkv", "{title} ({year})", "Heat (1995).mkv", "Heat", "1995"},
      // So does a pattern that leaves nothing before the extension.
      {"a pattern of forbidden characters", "/f/Heat.1995.mkv", "???", "Heat.1995.mkv", "Heat", "1995"},
      {"a pattern of blanks", "/f/Heat.1995.mkv", " \t\u3000", "Heat.1995.mkv", "Heat", "1995"},
      {"an empty pattern and no extension", "/f/Heat.1995.", "", "Heat.1995.", "Heat", "1995"},
      {"a pattern without tokens", "/f/Heat.1995.mkv", "Film", "Film.mkv", "Heat", "1995"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = preview({c.path}, c.pattern);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["suggested_name"], c.suggested);
    EXPECT_EQ(out[0]["clean_query"], c.query);
    // detected_year is JSON null when no year is found and a string otherwise.
    EXPECT_EQ(out[0]["detected_year"], c.year);
  }
}

// The nine bidirectional embedding, override and isolate characters are stripped from suggested
// names but kept in clean_query.
TEST(PreviewRenames, ProposedNamesCarryNoBidirectionalControls) {
  const std::string controls[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                  "\u2066", "\u2067", "\u2068", "\u2069"};
  for (const auto& control : controls) {
    SCOPED_TRACE(testing::PrintToString(control));
    auto with_year = preview({"/f/Invoice" + control + "fdp.2001.mkv"})[0];
    EXPECT_EQ(with_year["suggested_name"], "Invoicefdp (2001).mkv");
    EXPECT_EQ(with_year["clean_query"], "Invoice" + control + "fdp");
    auto without_year = preview({"/f/" + control + "Heat" + control + ".mkv"})[0];
    EXPECT_EQ(without_year["suggested_name"], "Heat.mkv");
    // Nothing but a control is no title.
    auto only = preview({"/f/" + control + ".1999.mkv"})[0];
    EXPECT_EQ(only["suggested_name"], only["original_name"]);
  }
  // Other format characters stay.
  EXPECT_EQ(preview({"/f/A\u200Db.1999.mkv"})[0]["suggested_name"], "A\u200Db (1999).mkv");
}

TEST(PreviewRenames, LearnedWordsAndTheWholeRecord) {
  // The learned word "Sparkle" is removed from the title, leaving "Heat".
  auto out = preview({"/films/Heat.Sparkle.1995.mkv"}, "{title} ({year})", {"Sparkle"});
  ASSERT_EQ(out.size(), 1u);
  // Compact, all eight keys in order, the TMDB fields null and confidence 0.
  EXPECT_EQ(out[0].dump(),
            R"({"source_path":"/films/Heat.Sparkle.1995.mkv","original_name":"Heat.Sparkle.1995.mkv",)"
            R"("suggested_name":"Heat (1995).mkv","clean_query":"Heat","detected_year":"1995","tmdb_id":null,)"
            R"("confidence":0,"nfo_meta":null})");
  // A bare file name with no folder is accepted, and original_name is that name itself.
  auto no_year = preview({"Heat.mkv"})[0];
  EXPECT_EQ(no_year.size(), 8u);
  EXPECT_TRUE(no_year["detected_year"].is_null());
  EXPECT_EQ(no_year["original_name"], "Heat.mkv");
}

TEST(PreviewRenames, EachRecordIsItsOwnInOneCall) {
  // One call reuses its working record: a path's answer must not carry
  // anything of the one before (a year, a longer name, wide text).
  const std::vector<std::string> paths = {"/f/Heat.1995.mkv", "/f/A.mkv",          "/f/Amélie.2001.1080p.mkv",
                                          "/f/B.mp4",         "/f/Crème.Brûlée.avi", "/f/Long.Title.Here.1999.MKV",
                                          "/f/x.",            "/f/Heat.1995.mkv"};
  Json each = Json::array();
  for (const auto& path : paths) each.push_back(preview(Json::array({path}))[0]);
  // The batch answer must equal the single-path answers joined in order, byte for byte through
  // dump().
  EXPECT_EQ(preview(paths).dump(), each.dump());
}

}  // namespace
}  // namespace zvn

namespace zvn {
namespace {

// Only the last extension counts, lower-cased, and only when it is a video one. No extension, an
// empty one, a dot-only name, a non-UTF-8 byte or a non-video extension all give nullopt.
TEST(VideoExtension, OfEntryNames) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"Heat.1995.mkv", "mkv"},   {"HEAT.MKV", "mkv"},     {"a.Ts", "ts"},  {"a.m2ts", "m2ts"},
      {"a.mkv.txt", std::nullopt}, {"noext", std::nullopt}, {"a.", std::nullopt},
      {".mkv", std::nullopt},     {"a.\xff", std::nullopt}, {"a.nfo", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(video_extension_of(c.name), c.expected);
  }
}

}  // namespace
}  // namespace zvn
